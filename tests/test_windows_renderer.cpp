#include "pdf/LogDetail.h"
#include "pdf/PdfiumLibrary.h"
#include "pdf/WindowsRenderer.h"
#include "platform/Exception.h"
#include "platform/Process.h"
#include "support/PdfFixtures.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/types.h>
#include <sys/wait.h>

namespace {

const QString kGeneric = QStringLiteral("Windows konnte die PDF-Seite nicht in ein Vorschaubild umwandeln.");
const QString kDetailPrefix = QStringLiteral("Windows-PDF-Renderer: ");

// ---------------------------------------------------------------------------------------
// The log detail, without any process.

struct LogCase {
    const char* name;
    QByteArray log;
    QString detail;
};

TEST(LogDetail, TrimsJoinsAndCuts)
{
    const QString a500(500, QLatin1Char('a'));
    const LogCase cases[] = {
        {"600 characters keep the first 500", QByteArray(600, 'a'), a500},
        {"trimmed before cut", "\r\n \t" + QByteArray(600, 'a'), a500},
        {"exactly 500 stay whole", "  \n" + QByteArray(500, 'a') + "\r\n\n", a500},
        {"500 UTF-16 units, not bytes", QByteArray(499, 'a') + "\xC3\xA4\xC3\xA4", QString(499, QLatin1Char('a')) + QChar(0xE4)},
        {"only blanks and breaks", " \r\n\t\n  \n", QString()},
        {"empty", QByteArray(), QString()},
        {"LF lines become CR LF", "eins\nzwei\n\ndrei\n", QStringLiteral("eins\r\nzwei\r\n\r\ndrei")},
        {"CR alone and CR LF are one break each", "a\rb\r\nc\n\rd", QStringLiteral("a\r\nb\r\nc\r\n\r\nd")},
        {"byte-order mark dropped, UTF-8 read", "\xEF\xBB\xBF" "Fehler: \xC3\x84rger", QStringLiteral("Fehler: Ärger")},
    };
    for (const LogCase& c : cases) EXPECT_EQ(LogDetail(c.log), c.detail) << c.name;
}

// ---------------------------------------------------------------------------------------
// The bridge with real child processes.

QString SourceDir()
{
    const QString fromEnv = qEnvironmentVariable("VELMORA_SOURCE_DIR");
    if (!fromEnv.isEmpty()) return fromEnv;
    return QFileInfo(QStringLiteral(__FILE__)).absoluteDir().absoluteFilePath(QStringLiteral(".."));
}

QString MessageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    ADD_FAILURE() << "no Exception raised";
    return QString();
}

// Each test runs with TMPDIR on a private empty folder (where the bridge's temporary
// folders must appear and vanish) and with a private current directory holding the script
// under test: no script lies beside the test executable, so the bridge takes that one.
class WindowsRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FTmp.isValid());
        ASSERT_TRUE(FWork.isValid());
        ASSERT_FALSE(QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/RenderPdf.sh")))
            << "a script beside the test executable would shadow the one each test sets up";
        FHadTmpDir = qEnvironmentVariableIsSet("TMPDIR");
        FOldTmpDir = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(FTmp.path()));
        FOldCurrent = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(FWork.path()));
    }

    void TearDown() override
    {
        SetRendererTimeoutMs(60000);
        QDir::setCurrent(FOldCurrent);
        if (FHadTmpDir)
            qputenv("TMPDIR", FOldTmpDir);
        else
            qunsetenv("TMPDIR");
    }

    void UseRealScript()
    {
        const QString source = SourceDir() + QStringLiteral("/resources/RenderPdf.sh");
        ASSERT_TRUE(QFile::copy(source, WorkPath(QStringLiteral("RenderPdf.sh")))) << source.toStdString();
    }

    // A stand-in script. It is called with -InputPdf $2 -OutputPng $4 -Dpi $6.
    void UseScript(const QByteArray& body) { fixtures::WriteFile(WorkPath(QStringLiteral("RenderPdf.sh")), "#!/bin/sh\n" + body); }

    QString WorkPath(const QString& name) const { return FWork.filePath(name); }

    QStringList LeftInTmp() const
    {
        return QDir(FTmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }

    QString RenderMessage(const QString& path, int dpi = 300)
    {
        return MessageOf([&] { RenderPdfWithWindows(path, dpi); });
    }

    QTemporaryDir FTmp;
    QTemporaryDir FWork;
    bool FHadTmpDir = false;
    QByteArray FOldTmpDir;
    QString FOldCurrent;
};

int Px(double pt) { return qRound(pt * 300 / 72); }

TEST_F(WindowsRendererTest, RendersFirstPageAtResolutionWithMarksInPlace)
{
    UseRealScript();
    const QString pdf = fixtures::WriteFile(WorkPath(QStringLiteral("porto.pdf")), fixtures::A4Pdf());
    const std::unique_ptr<QImage> page = RenderPdfWithWindows(pdf, 300);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->format(), QImage::Format_RGB32);
    // 595 x 842 pt at 300 dpi, rounded to the nearest pixel as the program's units are.
    EXPECT_EQ(page->width(), 2479);
    EXPECT_EQ(page->height(), 3508);

    struct Mark {
        const char* what;
        double xPt, yPt;
        QColor color;
    };
    const Mark marks[] = {
        {"imprint", 160, 150, fixtures::ImprintColor()},
        {"imprint's top-left corner", 40, 90, fixtures::CornerColor()},
        {"imprint's bottom-right corner", 284, 206, fixtures::ImprintColor()},
        {"frame left of the imprint", 31, 150, fixtures::FrameColor()},
        {"page's top-left square", 2, 2, Qt::black},
        {"page's bottom-right square", 593, 840, Qt::black},
        {"empty page", 400, 600, Qt::white},
    };
    for (const Mark& m : marks)
        EXPECT_TRUE(fixtures::Near(page->pixel(Px(m.xPt), Px(m.yPt)), m.color)) << m.what;
    EXPECT_EQ(page->pixel(0, 0) >> 24, 0xFFu) << "every word's fourth byte is set";
    EXPECT_TRUE(LeftInTmp().isEmpty()) << LeftInTmp().join(QLatin1Char(' ')).toStdString();
}

TEST_F(WindowsRendererTest, OddFileNamesRender)
{
    UseRealScript();
    const QString names[] = {
        QStringLiteral("Brief mit Leerzeichen.pdf"),
        QStringLiteral("Ärger über Öl – Straße.pdf"),
        QStringLiteral("Zitat \"doppelt\" und 'einfach'.pdf"),
        QStringLiteral("-beginnt mit Minus.pdf"),
        QStringLiteral("  Rand vorn und hinten.pdf  "),
        QStringLiteral("$HOME `id` $(id) * ; & | \\.pdf"),
    };
    for (const QString& name : names) {
        fixtures::WriteFile(WorkPath(name), fixtures::A4Pdf());
        // Relative, as typed: a leading "-" must not turn into an option anywhere.
        try {
            const std::unique_ptr<QImage> page = RenderPdfWithWindows(name, 72);
            ASSERT_TRUE(page);
            EXPECT_EQ(page->width(), 595) << name.toStdString();
            EXPECT_EQ(page->height(), 842) << name.toStdString();
        } catch (const Exception& e) {
            ADD_FAILURE() << name.toStdString() << ": " << e.what();
        }
    }
    // And once as a full path.
    EXPECT_NO_THROW(RenderPdfWithWindows(WorkPath(names[1]), 72));
    EXPECT_TRUE(LeftInTmp().isEmpty());
}

TEST_F(WindowsRendererTest, ArgumentsReachTheScriptUnchanged)
{
    UseScript("for a in \"$0\" \"$@\"; do printf '[%s]\\n' \"$a\"; done\nexit 3\n");
    const QString path = QStringLiteral("  Ä \"q\" 'x' $(id) \\ * -.pdf  ");
    const QString message = RenderMessage(path, -7);
    ASSERT_TRUE(message.startsWith(kDetailPrefix)) << message.toStdString();
    const QStringList args = message.mid(kDetailPrefix.size()).split(QStringLiteral("\r\n"));
    ASSERT_EQ(args.size(), 7) << message.toStdString();
    EXPECT_EQ(QFileInfo(args[0].mid(1).chopped(1)).canonicalFilePath(),
              QFileInfo(WorkPath(QStringLiteral("RenderPdf.sh"))).canonicalFilePath());
    EXPECT_EQ(args[1], QStringLiteral("[-InputPdf]"));
    EXPECT_EQ(args[2], QLatin1Char('[') + path + QLatin1Char(']'));
    EXPECT_EQ(args[3], QStringLiteral("[-OutputPng]"));
    // The PNG lies in a private folder below TMPDIR, named after the prefix.
    const QFileInfo png(args[4].mid(1).chopped(1));
    EXPECT_EQ(png.absoluteDir().absolutePath().left(FTmp.path().size() + 4), FTmp.path() + QStringLiteral("/OTV"));
    EXPECT_EQ(png.suffix(), QStringLiteral("png"));
    EXPECT_EQ(args[5], QStringLiteral("[-Dpi]"));
    EXPECT_EQ(args[6], QStringLiteral("[-7]"));
    EXPECT_TRUE(LeftInTmp().isEmpty());
}

struct BadPdf {
    const char* name;
    std::function<QString(const QString& work)> make; // returns the path to render
    const char* fragment;                              // expected inside the message
};

TEST_F(WindowsRendererTest, BadPdfsEndInOneSentenceAndLeaveNothing)
{
    UseRealScript();
    auto file = [](const char* name, QByteArray bytes) {
        return [name, bytes](const QString& work) { return fixtures::WriteFile(work + QLatin1Char('/') + name, bytes); };
    };
    const BadPdf cases[] = {
        {"missing file", [](const QString& work) { return work + QStringLiteral("/fehlt.pdf"); }, "nicht gefunden"},
        {"folder",
         [](const QString& work) {
             QDir(work).mkdir(QStringLiteral("ordner.pdf"));
             return work + QStringLiteral("/ordner.pdf");
         },
         "Keine Datei"},
        {"empty file", file("leer.pdf", QByteArray()), "leer"},
        {"text file", file("text.pdf", "Das ist kein PDF.\n"), "Error"},
        {"truncated", file("kurz.pdf", fixtures::TruncatedPdf()), "Error"},
        {"user password", file("geheim.pdf", fixtures::PasswordPdf()), "password"},
        {"no page", file("ohne.pdf", fixtures::PagelessPdf()), "page"},
        {"200 x 200 inches", file("riesig.pdf", fixtures::HugePagePdf()), "zu groß"},
    };
    for (const BadPdf& c : cases) {
        const QString message = RenderMessage(c.make(FWork.path()));
        EXPECT_TRUE(message.startsWith(kDetailPrefix)) << c.name << ": " << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.fragment))) << c.name << ": " << message.toStdString();
        EXPECT_TRUE(LeftInTmp().isEmpty()) << c.name;
    }
}

struct ScriptCase {
    const char* name;
    QByteArray body;
    QString message;
};

TEST_F(WindowsRendererTest, ScriptFailuresAreJudged)
{
    QImage good(4, 3, QImage::Format_RGB32);
    good.fill(Qt::red);
    ASSERT_TRUE(good.save(WorkPath(QStringLiteral("fertig.png"))));
    const QByteArray copyPng = "cp \"$(dirname \"$0\")/fertig.png\" \"$4\"\n";

    const ScriptCase cases[] = {
        {"600 characters, then failure", "awk 'BEGIN { for (i = 0; i < 600; i++) printf \"x\" }' >&2\nexit 1\n",
         kDetailPrefix + QString(500, QLatin1Char('x'))},
        {"standard output and error both in the log", "echo aus\necho fehler >&2\nexit 2\n",
         kDetailPrefix + QStringLiteral("aus\r\nfehler")},
        {"PNG written, exit code 1", copyPng + "exit 1\n", kGeneric},
        {"exit code 0 without PNG", "exit 0\n", kGeneric},
        {"only blanks in the log", "printf ' \\n\\t\\n'\nexit 1\n", kGeneric},
        {"ended by a signal", copyPng + "kill -9 $$\n", kGeneric},
        {"broken PNG", "printf 'kein Bild' > \"$4\"\n",
         QStringLiteral("Das Vorschaubild des Windows-PDF-Renderers konnte nicht gelesen werden.")},
    };
    for (const ScriptCase& c : cases) {
        UseScript(c.body);
        EXPECT_EQ(RenderMessage(QStringLiteral("egal.pdf")), c.message) << c.name;
        EXPECT_TRUE(LeftInTmp().isEmpty()) << c.name;
    }
}

TEST_F(WindowsRendererTest, TransparentPngComesOutWhite)
{
    QImage png(3, 2, QImage::Format_ARGB32);
    png.fill(Qt::transparent);
    png.setPixel(1, 0, qRgba(255, 0, 0, 255));
    png.setPixel(2, 0, qRgba(0, 0, 0, 128));
    ASSERT_TRUE(png.save(WorkPath(QStringLiteral("fertig.png"))));
    UseScript("cp \"$(dirname \"$0\")/fertig.png\" \"$4\"\n");

    const std::unique_ptr<QImage> page = RenderPdfWithWindows(QStringLiteral("egal.pdf"), 300);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->format(), QImage::Format_RGB32);
    EXPECT_EQ(page->size(), QSize(3, 2));
    EXPECT_EQ(page->pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(page->pixel(1, 0), 0xFFFF0000u);
    EXPECT_NEAR(qRed(page->pixel(2, 0)), 127, 2);
    EXPECT_EQ(page->pixel(2, 1), 0xFFFFFFFFu);
    EXPECT_TRUE(LeftInTmp().isEmpty());
}

TEST_F(WindowsRendererTest, HangingScriptIsKilledWithWhatItStarted)
{
    UseScript("sleep 300 &\necho $! > \"$(dirname \"$0\")/kind.pid\"\nwait\n");
    SetRendererTimeoutMs(300);
    EXPECT_EQ(RenderMessage(QStringLiteral("egal.pdf")), QStringLiteral("Windows-PDF-Renderer hat zu lange benötigt."));
    EXPECT_TRUE(LeftInTmp().isEmpty());

    // Our child has been collected: no zombie of ours is left.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    // The script's own child went with it (it may linger a moment as a zombie until its
    // new parent collects it).
    QFile pidFile(WorkPath(QStringLiteral("kind.pid")));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const qint64 grandchild = pidFile.readAll().trimmed().toLongLong();
    ASSERT_GT(grandchild, 0);
    for (int i = 0; i < 100 && !ProcessEnded(grandchild); ++i) QThread::msleep(50);
    EXPECT_TRUE(ProcessEnded(grandchild));
}

// A script that ends by itself, with or without a page, takes along what it started.
TEST_F(WindowsRendererTest, ScriptThatEndsTakesWhatItStartedAlong)
{
    for (const char* end : {"exit 1", "exit 0"}) {
        SCOPED_TRACE(end);
        UseScript(QByteArray("sleep 300 &\necho $! > \"$(dirname \"$0\")/kind.pid\"\n") + end + "\n");
        RenderMessage(QStringLiteral("egal.pdf"));
        QFile pidFile(WorkPath(QStringLiteral("kind.pid")));
        ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
        const qint64 grandchild = pidFile.readAll().trimmed().toLongLong();
        ASSERT_GT(grandchild, 0);
        for (int i = 0; i < 100 && !ProcessEnded(grandchild); ++i) QThread::msleep(20);
        EXPECT_TRUE(ProcessEnded(grandchild));
        if (!ProcessEnded(grandchild)) kill(pid_t(grandchild), SIGKILL);
    }
    EXPECT_EQ(ChildProcessCount(), 0);
}

// The processes that carry the given "NAME=value" in their environment, with their
// command names; zombies (dead, waiting to be collected) do not count.
std::vector<std::pair<qint64, QByteArray>> ProcessesMarked(const QByteArray& mark)
{
    std::vector<std::pair<qint64, QByteArray>> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || ProcessEnded(pid)) continue;
        QFile environ(QStringLiteral("/proc/") + entry + QStringLiteral("/environ"));
        if (!environ.open(QIODevice::ReadOnly) || !environ.readAll().split('\0').contains(mark)) continue;
        QFile comm(QStringLiteral("/proc/") + entry + QStringLiteral("/comm"));
        found.emplace_back(pid, comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray());
    }
    return found;
}

// Run as a child by the test below (the test executable once more, standing for the
// program): renders the PDF named in VELMORA_RENDER_UNTIL_KILLED through the script in
// the current directory, which takes far longer than the test waits.
TEST(WindowsRendererChild, DISABLED_RendersUntilKilled)
{
    const QByteArray pdf = qgetenv("VELMORA_RENDER_UNTIL_KILLED");
    ASSERT_FALSE(pdf.isEmpty());
    RenderPdfWithWindows(QFile::decodeName(pdf), 300);
}

// The program killed (SIGKILL, which it cannot act on) while pdftoppm works on a slow
// page: every process of that render (the script, pdftoppm) ends at once, not when the
// render's time limit would have run out.
TEST_F(WindowsRendererTest, ProgramKilledDuringARenderTakesItsProcessesWithIt)
{
    UseRealScript();
    const QString pdf = fixtures::WriteFile(WorkPath(QStringLiteral("verschachtelt.pdf")), fixtures::NestedFormsPdf());
    const QByteArray mark = "VELMORA_RENDER_MARK=" + QByteArray::number(getpid()) + "-" + QByteArray::number(QDateTime::currentMSecsSinceEpoch());

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_RENDER_UNTIL_KILLED"), pdf);
    env.insert(QStringLiteral("VELMORA_RENDER_MARK"), QString::fromLatin1(mark.mid(mark.indexOf('=') + 1)));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(FWork.path());
    program.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=WindowsRendererChild.DISABLED_RendersUntilKilled"),
                   QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(program.waitForStarted());

    auto render = [&] {
        auto marked = ProcessesMarked(mark);
        std::erase_if(marked, [&](const auto& p) { return p.first == program.processId(); });
        return marked;
    };
    bool drawing = false;
    for (int i = 0; i < 600 && !drawing; ++i) {
        for (const auto& p : render()) drawing = drawing || p.second == "pdftoppm";
        if (!drawing) QThread::msleep(50);
    }
    ASSERT_TRUE(drawing) << "pdftoppm never started";
    EXPECT_EQ(program.state(), QProcess::Running) << "the render ended by itself";

    kill(pid_t(program.processId()), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(10000));
    // At most the render's time limit and a margin; in fact at once.
    QElapsedTimer waited;
    waited.start();
    while (!render().empty() && waited.elapsed() < 75000) QThread::msleep(20);
    const auto left = render();
    for (const auto& p : left) {
        ADD_FAILURE() << "still running: " << p.first << " " << p.second.constData();
        kill(pid_t(p.first), SIGKILL);
    }
}

// A descriptor the program holds open without close-on-exec (one its launcher passed on,
// say) reaches neither the script nor pdfinfo nor pdftoppm: stand-ins on PATH note every
// descriptor they and the script hold, then hand over to the real tools.
TEST_F(WindowsRendererTest, ScriptAndToolsGetNoDescriptorOfTheProgram)
{
    UseRealScript();
    const QString marker = fixtures::WriteFile(WorkPath(QStringLiteral("nur-fuer-das-programm.txt")), "x");
    const int inherited = open(QFile::encodeName(marker).constData(), O_RDONLY);
    ASSERT_GE(inherited, 0);
    const QString tools = WorkPath(QStringLiteral("werkzeuge"));
    for (const char* tool : {"pdfinfo", "pdftoppm"}) {
        const QString real = QStandardPaths::findExecutable(QLatin1String(tool));
        ASSERT_FALSE(real.isEmpty()) << tool;
        const QString standIn = fixtures::WriteFile(
            tools + QLatin1Char('/') + QLatin1String(tool),
            "#!/bin/sh\nfor fd in /proc/$$/fd/* /proc/$PPID/fd/*; do readlink \"$fd\"; done >> '" + QFile::encodeName(tools)
                + "/" + tool + ".fds'\nexec '" + QFile::encodeName(real) + "' \"$@\"\n");
        ASSERT_TRUE(QFile::setPermissions(standIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    {
        TEnvVar path("PATH", QFile::encodeName(tools) + ":" + qgetenv("PATH"));
        const QString pdf = fixtures::WriteFile(WorkPath(QStringLiteral("a4.pdf")), fixtures::A4Pdf());
        EXPECT_TRUE(RenderPdfWithWindows(pdf, 300));
    }
    close(inherited);
    for (const char* tool : {"pdfinfo", "pdftoppm"}) {
        QFile fds(tools + QLatin1Char('/') + QLatin1String(tool) + QStringLiteral(".fds"));
        ASSERT_TRUE(fds.open(QIODevice::ReadOnly)) << tool;
        const QByteArray seen = fds.readAll();
        EXPECT_FALSE(seen.isEmpty()) << tool;
        EXPECT_FALSE(seen.contains("nur-fuer-das-programm")) << tool << ":\n" << seen.constData();
    }
}

// A program started with descriptor 0 closed: the first descriptor it opens lands there.
// Every child of a render still runs to its end, the script with its tools and the PDFium
// helper, rather than being ended by its guard at once.
TEST_F(WindowsRendererTest, ChildrenRunToTheirEndWithDescriptorZeroFree)
{
    UseRealScript();
    const QString pdf = fixtures::WriteFile(WorkPath(QStringLiteral("a4.pdf")), fixtures::A4Pdf());
    TPdfiumLibrary::SetLibraryFilesForTesting({fixtures::PdfiumLibraryPath()});
    TPdfiumLibrary pdfium;
    TPdfiumLibrary::SetLibraryFilesForTesting({});
    ASSERT_TRUE(pdfium.IsLoaded());

    const int standardInput = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    ASSERT_GE(standardInput, 0);
    ASSERT_EQ(close(STDIN_FILENO), 0);
    std::unique_ptr<QImage> byScript, byPdfium;
    QString failure;
    try {
        byScript = RenderPdfWithWindows(pdf, 300);
        byPdfium = pdfium.RenderFirstPage(pdf, 300);
    } catch (const Exception& e) {
        failure = e.Message();
    }
    // Whatever took descriptor 0 meanwhile has to be gone again before it gets its own back.
    const bool zeroFree = fcntl(STDIN_FILENO, F_GETFD) < 0 && errno == EBADF;
    if (zeroFree) dup2(standardInput, STDIN_FILENO);
    close(standardInput);
    EXPECT_TRUE(zeroFree) << "a descriptor of the render was left open: " << QFile::symLinkTarget(QStringLiteral("/proc/self/fd/0")).toStdString();

    EXPECT_EQ(failure, QString());
    ASSERT_TRUE(byScript && byPdfium);
    EXPECT_EQ(byScript->size(), QSize(2479, 3508));
    EXPECT_EQ(byPdfium->size(), QSize(2479, 3508));
    EXPECT_TRUE(LeftInTmp().isEmpty()) << LeftInTmp().join(QLatin1Char(' ')).toStdString();
}

// A page that makes pdftoppm write millions of error lines: the render succeeds as
// before, and its log never grows past the bound.
TEST_F(WindowsRendererTest, FloodingRendererKeepsItsLogSmall)
{
    UseRealScript();
    // 200000 unknown operators: about 8 MB of "Syntax Error" lines from a file of a few KB.
    const QString pdf = fixtures::WriteFile(WorkPath(QStringLiteral("flut.pdf")), fixtures::FloodPdf(200000));
    ASSERT_LT(QFileInfo(pdf).size(), 64 * 1024);

    // The bridge's own call, with a log that stays to be measured.
    const QString log = FTmp.filePath(QStringLiteral("flut.log"));
    const QString png = FTmp.filePath(QStringLiteral("flut.png"));
    EXPECT_EQ(RunHiddenProcess({QStringLiteral("/bin/sh"), WorkPath(QStringLiteral("RenderPdf.sh")), QStringLiteral("-InputPdf"), pdf,
                                QStringLiteral("-OutputPng"), png, QStringLiteral("-Dpi"), QStringLiteral("300")},
                               log, RendererTimeoutMs()),
              0);
    EXPECT_EQ(QFileInfo(log).size(), platform::kChildOutputLimit) << "the flood reached the log, up to the bound";
    EXPECT_EQ(QImage(png).size(), QSize(2479, 3508));
    QFile::remove(log);
    QFile::remove(png);

    const std::unique_ptr<QImage> page = RenderPdfWithWindows(pdf, 300);
    ASSERT_TRUE(page);
    EXPECT_TRUE(fixtures::Near(page->pixel(Px(160), Px(150)), fixtures::ImprintColor()));
    EXPECT_TRUE(LeftInTmp().isEmpty()) << LeftInTmp().join(QLatin1Char(' ')).toStdString();
}

TEST_F(WindowsRendererTest, MissingScriptOrTemporaryFolder)
{
    const QString missing = QStringLiteral("RenderPdf.sh fehlt neben der EXE bzw. im Projektordner.");
    EXPECT_EQ(RenderMessage(QStringLiteral("egal.pdf")), missing);

    ASSERT_TRUE(QDir(FWork.path()).mkdir(QStringLiteral("RenderPdf.sh")));
    EXPECT_EQ(RenderMessage(QStringLiteral("egal.pdf")), missing) << "a folder of that name does not count";
    ASSERT_TRUE(QDir(FWork.path()).rmdir(QStringLiteral("RenderPdf.sh")));

    UseScript("exit 0\n");
    qputenv("TMPDIR", QFile::encodeName(FTmp.filePath(QStringLiteral("gibt-es-nicht"))));
    EXPECT_EQ(RenderMessage(QStringLiteral("egal.pdf")),
              QStringLiteral("Windows konnte keine temporäre Datei für die PDF-Vorschau anlegen."));
    EXPECT_TRUE(LeftInTmp().isEmpty());
}

// ---------------------------------------------------------------------------------------
// The child-process runner on its own.

class RunHiddenProcessTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    QString Log() const { return FDir.filePath(QStringLiteral("lauf.log")); }
    QByteArray LogText() const
    {
        QFile f(Log());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    QTemporaryDir FDir;
};

TEST_F(RunHiddenProcessTest, ReturnsExitCodeAndWritesBothStreamsToAFreshLog)
{
    fixtures::WriteFile(Log(), QByteArray(1000, '#'));
    EXPECT_EQ(RunHiddenProcess({QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("echo aus; echo fehler >&2; exit 7")},
                               Log(), 10000),
              7);
    EXPECT_EQ(LogText(), QByteArray("aus\nfehler\n")) << "the log is truncated, and holds both streams";

    const int signalled = RunHiddenProcess({QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("kill -9 $$")}, Log(), 10000);
    EXPECT_NE(signalled, 0) << "a child ended by a signal counts as a failure";
}

TEST_F(RunHiddenProcessTest, ChildThatCannotStart)
{
    const QString notExecutable = fixtures::WriteFile(FDir.filePath(QStringLiteral("daten.txt")), "kein Programm");
    const QString cannot = QStringLiteral("Windows-PDF-Renderer konnte nicht gestartet werden (PowerShell).");
    for (const QString& program : {FDir.filePath(QStringLiteral("fehlt")), QStringLiteral("kein-solches-programm-velmora"), notExecutable}) {
        EXPECT_EQ(MessageOf([&] { RunHiddenProcess({program}, Log(), 10000); }), cannot) << program.toStdString();
    }
}

TEST_F(RunHiddenProcessTest, LogThatCannotBeCreated)
{
    const QString cannot = QStringLiteral("Temporäre Render-Logdatei konnte nicht angelegt werden.");
    const QStringList argv{QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("echo darf nicht laufen")};
    EXPECT_EQ(MessageOf([&] { RunHiddenProcess(argv, FDir.filePath(QStringLiteral("fehlt/lauf.log")), 10000); }), cannot);

    // A symbolic link planted at the log's name is not followed.
    const QString target = fixtures::WriteFile(FDir.filePath(QStringLiteral("ziel.txt")), "unberührt");
    ASSERT_TRUE(QFile::link(target, Log()));
    EXPECT_EQ(MessageOf([&] { RunHiddenProcess(argv, Log(), 10000); }), cannot);
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    EXPECT_EQ(t.readAll(), QByteArray("unberührt"));
}

// However much a child writes, and however long what it started writes on, the log keeps
// the first kChildOutputLimit bytes as written; the exit code is judged as ever.
TEST_F(RunHiddenProcessTest, OutputBeyondTheBoundIsDropped)
{
    const QString pidFile = FDir.filePath(QStringLiteral("kind.pid"));
    const struct {
        const char* name;
        QString script;
        int exitCode;
        QByteArray start; // the log's first bytes
        bool full;        // more than the bound was written
    } cases[] = {
        {"8 MB on standard output, then failure", QStringLiteral("yes 'Syntax Error: Unknown operator' | head -c 8000000; exit 5"), 5,
         "Syntax Error: Unknown operator\nSyntax Error", true},
        {"both streams flooded, then success",
         QStringLiteral("echo Anfang; yes aus | head -c 3000000; yes fehler | head -c 3000000 >&2; exit 0"), 0, "Anfang\naus\naus\n", true},
        {"a descendant writes on after the child ended",
         QStringLiteral("echo Anfang; yes weiter | head -c 3000000 & echo $! > '%1'; exit 0").arg(pidFile), 0, "Anfang\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunHiddenProcess({QStringLiteral("/bin/sh"), QStringLiteral("-c"), c.script}, Log(), 60000), c.exitCode);
        QFile pid(pidFile);
        if (pid.open(QIODevice::ReadOnly)) {
            // The log is measured once the descendant is done: it ends at the latest when,
            // after we stopped reading, its next write finds no reader.
            const qint64 descendant = pid.readAll().trimmed().toLongLong();
            ASSERT_GT(descendant, 0);
            for (int i = 0; i < 200 && !ProcessEnded(descendant); ++i) QThread::msleep(50);
            EXPECT_TRUE(ProcessEnded(descendant));
            pid.remove();
        }
        if (c.full)
            EXPECT_EQ(QFileInfo(Log()).size(), platform::kChildOutputLimit);
        else
            EXPECT_LE(QFileInfo(Log()).size(), platform::kChildOutputLimit);
        EXPECT_TRUE(LogText().startsWith(c.start)) << LogText().left(60).toStdString();
    }
}

} // namespace
