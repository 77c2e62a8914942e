#include "platform/Application.h"

#include "platform/Exception.h"
#include "platform/Process.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

std::function<void(const QString&, const QString&)> TApplication::ShowExceptionHook;

namespace {
// Runs before Qt starts: starting, Qt may already write a warning to standard error, which
// may be a file under a size limit.
int& IgnoringFileSizeSignal(int& argc)
{
    platform::IgnoreFileSizeSignal();
    return argc;
}
} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(IgnoringFileSizeSignal(argc), argv) {}

TApplication::~TApplication() = default;

void TApplication::Initialize()
{
    setApplicationName(QStringLiteral("Velmora"));
    setApplicationVersion(QStringLiteral("1.0"));
    setWindowIcon(ApplicationIcon());
    // The file-open and printer-setup dialogs and the message boxes' buttons are Qt's own;
    // they take the language of the user's locale (LANG, LC_MESSAGES, LC_ALL, LANGUAGE).
    LoadQtTranslation(QLocale::system());
}

bool TApplication::LoadQtTranslation(const QLocale& locale)
{
    if (FQtTranslation) {
        removeTranslator(FQtTranslation.get());
        FQtTranslation.reset();
    }
    auto translation = std::make_unique<QTranslator>();
    if (!translation->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    if (!installTranslator(translation.get())) return false;
    FQtTranslation = std::move(translation);
    return true;
}

QIcon TApplication::ApplicationIcon()
{
    // The resources live in the program's library; a static library registers them only
    // when asked to.
    Q_INIT_RESOURCE(velmora);
    // One envelope drawn at every size the desktop asks for, so none is scaled.
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/velmora/icon/velmora-%1.png").arg(size), QSize(size, size));
    return icon;
}

void TApplication::SetTitle(const QString& title)
{
    // The title captions the error boxes. It is not Qt's display name, which the desktop
    // would append to every window's caption.
    FTitle = title;
}

int TApplication::Run()
{
    return exec();
}

void TApplication::ShowException(const QString& message)
{
    if (ShowExceptionHook) {
        ShowExceptionHook(FTitle, message);
        return;
    }
    QMessageBox box(QMessageBox::Critical, FTitle, message, QMessageBox::Ok, activeWindow());
    box.exec();
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const Exception& e) {
        ShowException(e.Message());
    } catch (const std::exception& e) {
        ShowException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowException(QStringLiteral("Unbekannter Programmfehler."));
    }
    return false;
}
