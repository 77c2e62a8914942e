// The platform's own dialogs as a German user meets them: the file-open dialog and the
// printer-setup dialog, shown modally through the real code path and answered by a timer
// in place of a person. The whole executable runs under a German locale, set before the
// application object exists, as a German desktop session starts the program.
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Printer.h"
#include "support/ModalDialogs.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

// Texts in a failure message as text.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

QString Plain(QString text)
{
    return text.remove(QLatin1Char('&'));
}

TEST(PlatformDialogs, OpenDialogSpeaksTheUsersLanguage)
{
    QTemporaryDir folder;
    const QString pdf = folder.filePath(QStringLiteral("porto.pdf"));
    QFile(pdf).open(QIODevice::WriteOnly);

    TOpenDialog open(nullptr);
    const bool cancelled = AnswerModal<QFileDialog>([&] { return open.Execute(); }, [](QFileDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Öffnen"));
        EXPECT_EQ(Plain(ButtonOfRole(d, QDialogButtonBox::AcceptRole)->text()), QStringLiteral("Öffnen"));
        EXPECT_EQ(Plain(ButtonOfRole(d, QDialogButtonBox::RejectRole)->text()), QStringLiteral("Abbrechen"));
        EXPECT_EQ(Plain(d.findChild<QLabel*>(QStringLiteral("fileNameLabel"))->text()), QStringLiteral("Dateiname:"));
        EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("lookInLabel"))->text(), QStringLiteral("Suchen in:"));
        d.reject();
    });
    EXPECT_FALSE(cancelled);

    // The same dialog object confirms an existing file.
    const bool confirmed = AnswerModal<QFileDialog>([&] { return open.Execute(); }, [&](QFileDialog& d) {
        d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(pdf);
        QAbstractButton* openButton = ButtonOfRole(d, QDialogButtonBox::AcceptRole);
        EXPECT_TRUE(openButton->isEnabled());
        openButton->click();
    });
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(open.FileName(), pdf);
}

// A path typed into "Dateiname" opens the completion list; Enter confirms the file and
// closes the dialog with the list, so that the next click in the window acts at once.
TEST(PlatformDialogs, TypedPathConfirmedWithEnterLeavesNoPopupBehind)
{
    QTemporaryDir folder;
    const QString pdf = folder.filePath(QStringLiteral("porto.pdf"));
    for (const QString& name : {pdf, folder.filePath(QStringLiteral("portrait.pdf"))}) QFile(name).open(QIODevice::WriteOnly);

    QWidget window;
    window.resize(400, 300);
    QPushButton target(QStringLiteral("Ziel"), &window);
    target.setGeometry(150, 120, 100, 30);
    bool clicked = false;
    QObject::connect(&target, &QPushButton::clicked, [&] { clicked = true; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    TOpenDialog open(&window);
    bool listShown = false;
    const bool confirmed = AnswerModal<QFileDialog>([&] { return open.Execute(); }, [&](QFileDialog& d) {
        auto* edit = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        // A person types into the dialog once it has come up and has the focus.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
        edit->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, 4000));
        // Keys go where a person's go: to the completion list while it is open, which hands
        // them to the field, and to the field otherwise. The list opens and fills as the
        // folder is read.
        const auto type = [&](const QString& text) {
            for (const QChar ch : text) {
                QWidget* popup = QApplication::activePopupWidget();
                QTest::keyClick(popup ? popup : edit, ch.toLatin1());
            }
        };
        const auto listOpen = [] { return QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 4000); };
        type(folder.path() + QStringLiteral("/port"));
        listShown = listOpen();
        type(QStringLiteral("o.pdf"));
        listShown = listShown && listOpen();
        QWidget* popup = QApplication::activePopupWidget();
        QTest::keyClick(popup ? popup : edit, Qt::Key_Return);
    });
    EXPECT_TRUE(listShown) << "the completion list never opened";
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(open.FileName(), pdf);

    QApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the completion list is still open";
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, target.geometry().center());
    EXPECT_TRUE(clicked) << "the first click after the dialog did not reach the window";
}

// The language follows the locale; where Qt has no translation for it, English stays.
TEST(PlatformDialogs, QtTranslationFollowsTheLocaleWithEnglishAsFallback)
{
    auto& app = *static_cast<TApplication*>(qApp);
    const struct {
        const char* Locale;
        bool Translated;
        QString Title;
    } cases[] = {
        {"fr_FR", true, QStringLiteral("Ouvrir")},
        {"eo", false, QStringLiteral("Open")},
        {"de_DE", true, QStringLiteral("Öffnen")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app.LoadQtTranslation(QLocale(QString::fromLatin1(c.Locale))), c.Translated) << c.Locale;
        TOpenDialog open(nullptr);
        EXPECT_EQ(open.Dialog()->windowTitle(), c.Title) << c.Locale;
    }
}

// The printer-setup dialog chooses a printer and its properties and nothing else; the
// printer and properties confirmed in it become the printer object's current ones, a
// cancelled one changes nothing.
TEST(PlatformDialogs, PrinterSetupOffersPrinterAndPropertiesOnly)
{
    TPrinter& printer = TPrinter::Global();
    printer.Reset();
    const QStringList printers = printer.Printers();
    const QString first = QStringLiteral("Velmora-PDF");
    for (const QString& queue : {first, QStringLiteral("Velmora-PDF-2"), QStringLiteral("Velmora-PDF-Margin")})
        if (!printers.contains(queue)) GTEST_SKIP() << "needs the CUPS test queues";

    struct TCase {
        QString Chosen;
        bool Confirm;
    };
    const TCase cases[] = {{QStringLiteral("Velmora-PDF-2"), true}, {QStringLiteral("Velmora-PDF-Margin"), false}};
    for (const TCase& c : cases) {
        printer.SetPrinterIndex(static_cast<int>(printers.indexOf(first)));
        TPrinterSetupDialog setup(nullptr);
        const bool confirmed = AnswerModal<QPrintDialog>([&] { return setup.Execute(); }, [&](QPrintDialog& d) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral("Druckeinrichtung"));
            QAbstractButton* ok = ButtonOfRole(d, QDialogButtonBox::AcceptRole);
            ASSERT_NE(ok, nullptr);
            EXPECT_EQ(Plain(ok->text()), QStringLiteral("OK"));
            EXPECT_EQ(Plain(ButtonOfRole(d, QDialogButtonBox::RejectRole)->text()), QStringLiteral("Abbrechen"));

            // The printer choice, opened on the current printer, and its properties.
            auto* list = d.findChild<QComboBox*>(QStringLiteral("printers"));
            ASSERT_NE(list, nullptr);
            EXPECT_TRUE(list->isVisible());
            // Only printers, no file output.
            for (int i = 0; i < list->count(); ++i)
                EXPECT_FALSE(QPrinterInfo::printerInfo(list->itemText(i)).isNull()) << list->itemText(i).toStdString();
            EXPECT_EQ(list->currentText(), first);
            auto* properties = d.findChild<QAbstractButton*>(QStringLiteral("properties"));
            ASSERT_NE(properties, nullptr);
            EXPECT_TRUE(properties->isVisible());
            EXPECT_EQ(Plain(properties->text()), QStringLiteral("Eigenschaften"));

            // Copies and page range are not offered, nor any way to bring them up: the only
            // buttons are the properties, OK and Abbrechen.
            for (const char* name : {"copies", "from", "to", "printRange", "pageSetCombo", "collate", "filename"})
                if (auto* w = d.findChild<QWidget*>(QString::fromLatin1(name)))
                    EXPECT_FALSE(w->isVisible()) << name;
            int buttons = 0;
            for (QAbstractButton* b : d.findChildren<QAbstractButton*>())
                if (b->isVisible()) {
                    ++buttons;
                    EXPECT_TRUE(b == ok || b == properties || b == ButtonOfRole(d, QDialogButtonBox::RejectRole))
                        << Plain(b->text()).toStdString();
                }
            EXPECT_EQ(buttons, 3);

            list->setCurrentIndex(list->findText(c.Chosen));
            ASSERT_EQ(list->currentText(), c.Chosen);
            // Choosing another printer leaves the dialog a setup dialog.
            EXPECT_EQ(Plain(ok->text()), QStringLiteral("OK"));
            if (!c.Confirm) {
                d.reject();
                return;
            }
            // The printer's properties: a job priority of 70, confirmed there, then here.
            AnswerNestedModal(d, *properties, [](QDialog& shown) {
                EXPECT_TRUE(shown.inherits("QPrintPropertiesDialog"));
                auto* priority = shown.findChild<QSpinBox*>(QStringLiteral("jobPrioritySpinBox"));
                EXPECT_NE(priority, nullptr);
                if (priority) priority->setValue(70);
                if (auto* box = shown.findChild<QDialogButtonBox*>()) box->button(QDialogButtonBox::Ok)->click();
            });
            ok->click();
        });
        EXPECT_EQ(confirmed, c.Confirm);
        EXPECT_EQ(printer.CurrentName(), c.Confirm ? c.Chosen : first);
        if (!c.Confirm) continue;
        // What was chosen in the properties stays with the printer object's record.
        QString device, driver, port;
        TDevModeHandle handle = 0;
        printer.GetPrinter(device, driver, port, handle);
        const TDevMode* record = printer.LockDevMode(handle);
        ASSERT_NE(record, nullptr);
        const QStringList options = record->dmDriverOptions;
        printer.UnlockDevMode(handle);
        const qsizetype at = options.indexOf(QStringLiteral("job-priority"));
        ASSERT_GE(at, 0) << options.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(options.value(at + 1), QStringLiteral("70"));
    }
    printer.Reset();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A German session: the language comes from LANG when nothing overrides it.
    qputenv("LANG", "de_DE.UTF-8");
    for (const char* other : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) qunsetenv(other);
    ::testing::InitGoogleTest(&argc, argv);
    TApplication app(argc, argv);
    app.Initialize();
    return RUN_ALL_TESTS();
}
