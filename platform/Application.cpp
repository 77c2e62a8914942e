#include "platform/Application.h"

#include "platform/Exception.h"

#include <QIcon>
#include <QMessageBox>

std::function<void(const QString&, const QString&)> TApplication::ShowExceptionHook;

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void TApplication::Initialize()
{
    setApplicationName(QStringLiteral("Velmora"));
    setApplicationVersion(QStringLiteral("1.0"));
    setWindowIcon(QIcon(QStringLiteral(":/velmora/icon.png")));
}

void TApplication::SetTitle(const QString& title)
{
    FTitle = title;
    setApplicationDisplayName(title);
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
