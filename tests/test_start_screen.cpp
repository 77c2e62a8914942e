// The start screen, the program entry and the application object's last-resort handling
// of exceptions. This executable brings its own main: the program runs on TApplication,
// so the tests need that application object rather than the plain one of the shared main.
#include "app/FormStart.h"
#include "app/Program.h"
#include "mainform/MainForm.h"
#include "pdf/PdfiumLibrary.h"
#include "platform/Application.h"
#include "platform/Exception.h"
#include "platform/Dialogs.h"
#include "support/PdfFixtures.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

#include <csignal>
#include <sys/resource.h>

namespace {

struct TShown {
    QString Caption, Message;
};

// Every error box of the application object, in the order shown.
class StartScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TApplication::ShowExceptionHook = [this](const QString& caption, const QString& message) {
            FShown.push_back({caption, message});
        };
    }
    void TearDown() override { TApplication::ShowExceptionHook = nullptr; }

    std::vector<TShown> FShown;
};

// Shows a start screen modally and lets `action` act on it once it is up, as a person
// would. A dialog still open after ten seconds is ended with -1, so a test never hangs.
int ShowModalWith(const std::function<void(TStart&)>& action)
{
    TStart start;
    QTimer::singleShot(0, &start, [&] { action(start); });
    QTimer::singleShot(10000, &start, [&] { start.done(-1); });
    return start.exec();
}

void KeyToFocus(QWidget& window, Qt::Key key)
{
    QWidget* target = window.focusWidget() ? window.focusWidget() : &window;
    QTest::keyClick(target, key);
}

TEST_F(StartScreenTest, FormDefinition)
{
    TStart start;
    EXPECT_EQ(start.windowTitle(), QStringLiteral("Velmora"));
    EXPECT_EQ(start.size(), QSize(624, 441));
    EXPECT_TRUE(start.autoFillBackground());
    EXPECT_EQ(start.palette().color(QPalette::Window), QColor(255, 215, 0));
    EXPECT_EQ(start.font().pixelSize(), 12);

    EXPECT_EQ(start.lblProgramName->text(), QStringLiteral("Velmora 1.0"));
    EXPECT_EQ(start.lblProgramName->geometry(), QRect(48, 132, 528, 58));
    EXPECT_EQ(start.lblProgramName->alignment(), Qt::AlignCenter);
    EXPECT_EQ(start.lblProgramName->font().pixelSize(), 35);
    EXPECT_TRUE(start.lblProgramName->font().bold());
    EXPECT_EQ(start.lblProgramName->palette().color(QPalette::WindowText), QColor(80, 80, 80));
    EXPECT_EQ(start.lblCopyright->font().pixelSize(), 11);
    EXPECT_FALSE(start.lblCopyright->text().isEmpty());

    EXPECT_EQ(start.btnMainForm->text(), QStringLiteral("Programm starten"));
    EXPECT_EQ(start.btnMainForm->geometry(), QRect(224, 232, 176, 44));
    EXPECT_TRUE(start.btnMainForm->isDefault());
    EXPECT_EQ(start.btnMainForm->font().pixelSize(), 13);

    // The copyright line keeps to the bottom edge and stretches with the width.
    start.show();
    start.resize(800, 500);
    QApplication::processEvents();
    EXPECT_EQ(start.lblCopyright->geometry(), QRect(16, 473, 768, 15));
}

TEST_F(StartScreenTest, EnterStartsEscapeDoesNothingCloseBoxCancels)
{
    struct TCase {
        const char* Name;
        std::function<void(TStart&)> Action;
        int Result;
    };
    const TCase cases[] = {
        {"Return", [](TStart& s) { KeyToFocus(s, Qt::Key_Return); }, QDialog::Accepted},
        {"Enter", [](TStart& s) { KeyToFocus(s, Qt::Key_Enter); }, QDialog::Accepted},
        {"button", [](TStart& s) { s.btnMainForm->click(); }, QDialog::Accepted},
        {"close box", [](TStart& s) { s.close(); }, QDialog::Rejected},
        {"Escape, then close box",
         [](TStart& s) {
             KeyToFocus(s, Qt::Key_Escape);
             QTest::keyClick(&s, Qt::Key_Escape);
             EXPECT_TRUE(s.isVisible()) << "Escape closed the start screen";
             s.close();
         },
         QDialog::Rejected},
    };
    for (const TCase& c : cases) EXPECT_EQ(ShowModalWith(c.Action), c.Result) << c.Name;
}

// Plays the person at the screens while the program entry runs: confirms (or closes) the
// start screen, then notes what the main window shows and closes it.
class TPerson : public QObject {
public:
    explicit TPerson(bool confirm) : FConfirm(confirm)
    {
        connect(&FTimer, &QTimer::timeout, this, [this] { Step(); });
        FTimer.start(20);
    }

    bool SawStart = false;
    bool SawMainForm = false;
    bool StartGoneBeforeMainForm = false;
    QString Caption, Status;
    // What the person does in the main window before noting its status and closing it.
    std::function<void(TMainForm&)> AtMainForm;

private:
    void Step()
    {
        if (++FTicks > 500) { // ten seconds: give up without hanging
            for (QWidget* w : QApplication::topLevelWidgets()) w->close();
            return;
        }
        if (Start && Start->isVisible() && !SawStart) {
            SawStart = true;
            if (FConfirm)
                KeyToFocus(*Start, Qt::Key_Return);
            else
                Start->close();
            return;
        }
        if (MainForm && MainForm->isVisible() && !SawMainForm) {
            SawMainForm = true;
            StartGoneBeforeMainForm = Start == nullptr;
            Caption = MainForm->windowTitle();
            if (AtMainForm) AtMainForm(*MainForm);
            Status = MainForm->lblStatus->text();
            MainForm->close();
        }
    }

    bool FConfirm;
    QTimer FTimer;
    int FTicks = 0;
};

TEST_F(StartScreenTest, ConfirmedStartOpensTheMainWindowAndSavesOnClose)
{
    TTempAppData appData;
    TPerson person(true);
    EXPECT_EQ(RunProgram(*static_cast<TApplication*>(qApp)), 0);

    EXPECT_TRUE(person.SawStart);
    ASSERT_TRUE(person.SawMainForm);
    EXPECT_TRUE(person.StartGoneBeforeMainForm);
    EXPECT_EQ(person.Caption, QStringLiteral("Velmora 1.0 "));
    EXPECT_EQ(person.Status, QStringLiteral("ePorto-Modus: Bitte eine PDF auswählen."));
    EXPECT_EQ(MainForm, nullptr);
    EXPECT_TRUE(FShown.empty());
    EXPECT_EQ(appData.ReadSettings(), QByteArray("[Adressblock]\nOffsetXmm=0\nOffsetYmm=0\n"));

    // The application object carries the title and the envelope icon at every size.
    EXPECT_EQ(static_cast<TApplication*>(qApp)->Title(), QStringLiteral("Ostrelo"));
    const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
    for (int s : {16, 24, 32, 48, 64, 128, 256}) EXPECT_TRUE(sizes.contains(QSize(s, s))) << s;
}

TEST_F(StartScreenTest, ClosedStartEndsWithoutMainWindowOrSettings)
{
    TTempAppData appData;
    TPerson person(false);
    EXPECT_EQ(RunProgram(*static_cast<TApplication*>(qApp)), 0);

    EXPECT_TRUE(person.SawStart);
    EXPECT_FALSE(person.SawMainForm);
    EXPECT_TRUE(FShown.empty());
    // The settings folder is made on the first look for the file: nothing looked.
    EXPECT_FALSE(QFileInfo::exists(appData.Path() + QStringLiteral("/Velmora")));
}

// A main window whose construction fails: its message is shown once, no window appears
// and the program still ends with 0. What is not the program's own exception is reported
// as an unknown failure.
TEST_F(StartScreenTest, FailedMainWindowIsShownOnceAndEndsTheProgram)
{
    struct TCase {
        std::function<void()> Throw;
        QString Message;
    };
    const TCase cases[] = {
        {[] { throw Exception(QStringLiteral("Die PDFium-Bibliothek ist beschädigt.")); },
         QStringLiteral("Die PDFium-Bibliothek ist beschädigt.")},
        {[] { throw std::runtime_error("kaputt"); }, QStringLiteral("Unbekannter Programmfehler.")},
        {[] { throw 42; }, QStringLiteral("Unbekannter Programmfehler.")},
    };
    for (const TCase& c : cases) {
        FShown.clear();
        bool asked = false;
        CreateMainFormHook = [&]() -> std::unique_ptr<TMainForm> {
            asked = true;
            c.Throw();
            return nullptr;
        };
        TPerson person(true);
        const int result = RunProgram(*static_cast<TApplication*>(qApp));
        CreateMainFormHook = nullptr;

        EXPECT_EQ(result, 0) << c.Message.toStdString();
        EXPECT_TRUE(person.SawStart);
        EXPECT_TRUE(asked);
        EXPECT_FALSE(person.SawMainForm);
        EXPECT_EQ(MainForm, nullptr);
        EXPECT_EQ(Start, nullptr);
        ASSERT_EQ(FShown.size(), 1u) << c.Message.toStdString();
        EXPECT_EQ(FShown[0].Caption, QStringLiteral("Ostrelo"));
        EXPECT_EQ(FShown[0].Message, c.Message);
    }
}

// Run only as a child of the test below, under a file size limit of 0: the person chooses
// the online-postage PDF named in VELMORA_CHILD_PDF, whose render writes files, then goes on
// with a stamp and closes the window.
TEST_F(StartScreenTest, DISABLED_ChildRendersUnderAFileSizeLimit)
{
    TTempAppData appData;
    const QString pdf = qEnvironmentVariable("VELMORA_CHILD_PDF");
    ASSERT_FALSE(pdf.isEmpty());
    TOpenDialog::ExecuteHook = [&pdf](TOpenDialog&, QString& file) {
        file = pdf;
        return true;
    };
    QStringList boxes;
    platform::MessageBoxHook = [&boxes](const QString& text, const QString&, int) { boxes << text; };
    // The main window's PDFium binding loads the real library and renders through the helper.
    TPdfiumLibrary::SetLibraryFilesForTesting({fixtures::PdfiumLibraryPath()});
    TPdfiumLibrary::SetHelperFileForTesting(fixtures::PdfiumHelperPath());
    QString rendered;
    TPerson person(true);
    person.AtMainForm = [&rendered](TMainForm& form) {
        form.btnChoosePdf->click();
        rendered = form.lblStatus->text();
        form.rbNoStamp->click();
    };
    EXPECT_EQ(RunProgram(*static_cast<TApplication*>(qApp)), 0);
    TOpenDialog::ExecuteHook = nullptr;
    platform::MessageBoxHook = nullptr;
    TPdfiumLibrary::SetLibraryFilesForTesting({});

    ASSERT_TRUE(person.SawMainForm);
    EXPECT_EQ(rendered, QStringLiteral("PDFium konnte nicht gestartet werden.")) << rendered.toStdString();
    EXPECT_EQ(boxes, QStringList{rendered});
    EXPECT_EQ(person.Status, QStringLiteral("Vorschau für den Versand mit aufgeklebter Briefmarke ist druckfertig."));
    EXPECT_TRUE(FShown.empty());
}

// Under a file size limit (ulimit -f 0) every write to a file fails, and the kernel raises
// SIGXFSZ, which would end the program. The program ignores it from its very start, before
// Qt writes its first words to standard error, here a file: a render whose files cannot be
// written ends in its message, and the program goes on and ends normally.
TEST_F(StartScreenTest, UnderAFileSizeLimitARenderEndsInAMessageAndTheProgramGoesOn)
{
    QTemporaryDir dir;
    const QString pdf = fixtures::WriteFile(dir.filePath(QStringLiteral("ePorto.pdf")), fixtures::A4Pdf());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_CHILD_PDF"), pdf);
    // Qt tells of every plugin it loads while the application object is made.
    env.insert(QStringLiteral("QT_DEBUG_PLUGINS"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setStandardErrorFile(dir.filePath(QStringLiteral("stderr.log")));
    // Started as from a shell: with the signal's default action, which this program, ignoring
    // it, would otherwise pass on, and under the limit.
    child.setChildProcessModifier([] {
        signal(SIGXFSZ, SIG_DFL);
        const rlimit none{0, 0};
        setrlimit(RLIMIT_FSIZE, &none);
    });
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=StartScreenTest.DISABLED_ChildRendersUnderAFileSizeLimit"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// What an event handler lets escape is shown in the error box, captioned with the title,
// and goes no further.
class TThrowing : public QObject {
public:
    std::function<void()> Throw;
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User) Throw();
        return QObject::event(e);
    }
};

TEST_F(StartScreenTest, EscapedExceptionsAreShownByTheApplicationObject)
{
    struct TCase {
        std::function<void()> Throw;
        QString Message;
    };
    const TCase cases[] = {
        {[] { throw Exception(QStringLiteral("Die Datei ist beschädigt.")); }, QStringLiteral("Die Datei ist beschädigt.")},
        {[] { throw std::runtime_error("kaputt"); }, QStringLiteral("kaputt")},
        {[] { throw 42; }, QStringLiteral("Unbekannter Programmfehler.")},
    };
    static_cast<TApplication*>(qApp)->SetTitle(QStringLiteral("Ostrelo"));
    for (const TCase& c : cases) {
        FShown.clear();
        TThrowing target;
        target.Throw = c.Throw;
        QEvent event(QEvent::User);
        EXPECT_NO_THROW(QCoreApplication::sendEvent(&target, &event));
        ASSERT_EQ(FShown.size(), 1u) << c.Message.toStdString();
        EXPECT_EQ(FShown[0].Caption, QStringLiteral("Ostrelo"));
        EXPECT_EQ(FShown[0].Message, c.Message);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    TApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
