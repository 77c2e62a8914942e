#include "mainform/MainForm.h"
#include "mainform/Units.h"
#include "platform/Exception.h"
#include "platform/Numbers.h"
#include "platform/PrintDevice.h"
#include "platform/Printer.h"
#include "support/CupsOutput.h"
#include "support/QtPrint.h"
#include "support/TestEnv.h"
#include "support/MainFormAccess.h"
#include "support/ModalDialogs.h"
#include "support/PdfFixtures.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QProcess>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const QString kPlainQueue = QStringLiteral("Velmora-PDF");
const QString kMarginQueue = QStringLiteral("Velmora-PDF-Margin");
constexpr double kMarkMm = 3.0;
constexpr int kReadDpi = 150;

double PtToMm(double pt) { return pt * 25.4 / 72.0; }
double PxToMm(int px) { return px * 25.4 / kReadDpi; }

// Spool files the device layer left behind in the temp folder.
int SpoolFiles()
{
    return static_cast<int>(QDir(QDir::tempPath()).entryList({QStringLiteral("velmora-job-*")}, QDir::Files).size());
}

class PrintFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Spool files go to a folder of this test alone, so no other print run is counted.
        ASSERT_TRUE(Tmp.isValid());
        TmpDir = std::make_unique<TEnvVar>("TMPDIR", Tmp.path().toUtf8());
        TOpenDialog::ExecuteHook = [](TOpenDialog&, QString&) { return false; };
        platform::MessageBoxHook = [](const QString&, const QString&, int) {};
        TPrinter::Global().Reset();
        Form = std::make_unique<TMainForm>();
        SpoolBefore = SpoolFiles();
    }

    void TearDown() override
    {
        TPrintApi::SetCurrent(nullptr);
        Form.reset();
        TPrinter::Global().Reset();
        TOpenDialog::ExecuteHook = nullptr;
        platform::MessageBoxHook = nullptr;
        EXPECT_EQ(SpoolFiles(), SpoolBefore) << "spool file left behind";
        TmpDir.reset();
    }

    void SelectPrinter(const QString& name)
    {
        const int i = Form->cbPrinter->findText(name);
        ASSERT_GE(i, 0) << name.toStdString() << " is not installed (scripts/start-test-services.sh)";
        Form->cbPrinter->setCurrentIndex(i);
    }

    // The format's white page image with a black square of kMarkMm at (xMm, yMm).
    void ComposeMark(int format, double xMm, double yMm)
    {
        Form->cbEnvelope->setCurrentIndex(format);
        Form->UpdatePageSize();
        const int dpi = Form->Dpi();
        QImage page(MmToPx(Form->PageWidthMm(), dpi), MmToPx(Form->PageHeightMm(), dpi), QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter p(&page);
        p.fillRect(QRect(MmToPx(xMm, dpi), MmToPx(yMm, dpi), MmToPx(kMarkMm, dpi), MmToPx(kMarkMm, dpi)), Qt::black);
        p.end();
        TMainFormTestAccess::SetPage(*Form, page);
    }

    TTempAppData AppData;
    QTemporaryDir Tmp;
    std::unique_ptr<TEnvVar> TmpDir;
    std::unique_ptr<TMainForm> Form;
    int SpoolBefore = 0;
};

struct TPlacementCase {
    const char* Name;
    int Format;
    bool LongFeed;
    double PaperWidthMm; // the paper as it runs through the printer, upright
    double PaperHeightMm;
};

class PrintPlacement : public PrintFixture, public ::testing::WithParamInterface<TPlacementCase> {};

// A mark composed at a millimetre position lands at that position on the paper. Envelope
// paper is upright, so an envelope's landscape image appears turned counter-clockwise on
// it - whether we turned it or the printer's landscape page did.
TEST_P(PrintPlacement, MarkLandsAtItsMillimetrePosition)
{
    const TPlacementCase c = GetParam();
    TCupsQueue queue(kPlainQueue);
    ASSERT_FALSE(queue.OutputFolder().isEmpty()) << "no cups-pdf configuration for " << kPlainQueue.toStdString();
    ASSERT_TRUE(queue.WaitUntilIdle());
    queue.Snapshot();

    SelectPrinter(kPlainQueue);
    Form->chkLongFeed->setChecked(c.LongFeed);
    const double markX = 25.0, markY = 10.0;
    ComposeMark(c.Format, markX, markY);
    const double pageW = Form->PageWidthMm();

    Form->PrintPage();
    EXPECT_EQ(Form->lblStatus->text(), QStringLiteral("Gedruckt. Druckauftrag vollständig beendet."));

    const QString pdf = queue.WaitForNewPdf();
    ASSERT_FALSE(pdf.isEmpty()) << "no output from " << kPlainQueue.toStdString();
    const QSizeF pagePt = cupsout::PageSizePt(pdf);
    const QImage raster = cupsout::Rasterise(pdf, kReadDpi);
    queue.RemoveNewPdfs();

    EXPECT_NEAR(PtToMm(pagePt.width()), c.PaperWidthMm, 0.6);
    EXPECT_NEAR(PtToMm(pagePt.height()), c.PaperHeightMm, 0.6);

    ASSERT_FALSE(raster.isNull());
    const QRect ink = cupsout::InkBox(raster);
    ASSERT_FALSE(ink.isNull()) << "the mark is missing";
    const bool envelope = c.Format <= 3;
    const double expectLeft = envelope ? markY : markX;
    const double expectTop = envelope ? pageW - markX - kMarkMm : markY;
    EXPECT_NEAR(PxToMm(ink.left()), expectLeft, 0.5);
    EXPECT_NEAR(PxToMm(ink.top()), expectTop, 0.5);
    EXPECT_NEAR(PxToMm(ink.width()), kMarkMm, 0.5);
    EXPECT_NEAR(PxToMm(ink.height()), kMarkMm, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Formats, PrintPlacement,
    ::testing::Values(TPlacementCase{"DinLangTurned", efDinLang, true, 110, 220},
                      TPlacementCase{"DinLangUnturned", efDinLang, false, 110, 220},
                      TPlacementCase{"C6Turned", efC6, true, 114, 162},
                      TPlacementCase{"C5Unturned", efC5, false, 162, 229},
                      TPlacementCase{"C4Turned", efC4, true, 229, 324},
                      // Upright formats are never turned, whatever the feed option says.
                      TPlacementCase{"LargeLetter", efLargeLetter, true, 162, 229},
                      TPlacementCase{"A4Page", efA4Page, true, 210, 297}),
    [](const auto& info) { return std::string(info.param.Name); });

// On a printer that cannot print the leftmost 12 pt, an image whose ink starts 2 mm from
// its left edge is moved right until that ink reaches the printable area, and the status
// line says by how much.
TEST_F(PrintFixture, MarginQueueMovesTheImageAndReportsIt)
{
    TCupsQueue queue(kMarginQueue);
    ASSERT_FALSE(queue.OutputFolder().isEmpty());
    ASSERT_TRUE(queue.WaitUntilIdle());
    queue.Snapshot();

    SelectPrinter(kMarginQueue);
    ComposeMark(efA4Page, 2.0, 50.0);
    Form->PrintPage();

    // 12 pt at 1200 dpi = 200 device pixels; 24 blank image pixels = 96 device pixels.
    const int comp = 200 - platform::RoundToInt32(24.0 * 9921.0 / 2480.0);
    EXPECT_EQ(Form->lblStatus->text(),
              QStringLiteral("Gedruckt und Druckauftrag beendet. Linken Druckerrand automatisch um ")
                  + platform::FormatOneDecimal(comp * 25.4 / 1200.0) + QStringLiteral(" mm ausgeglichen."));

    const QString pdf = queue.WaitForNewPdf();
    ASSERT_FALSE(pdf.isEmpty());
    const QImage raster = cupsout::Rasterise(pdf, kReadDpi);
    queue.RemoveNewPdfs();
    const QRect ink = cupsout::InkBox(raster);
    ASSERT_FALSE(ink.isNull());
    // The mark's left edge sits on the first printable column, the top is not moved.
    EXPECT_NEAR(PxToMm(ink.left()), PtToMm(12.0), 0.5);
    EXPECT_NEAR(PxToMm(ink.top()), 50.0, 0.5);
    EXPECT_NEAR(PxToMm(ink.width()), kMarkMm, 0.5);
}

// An envelope printed unturned gets a landscape page, which this queue (its PPD says
// "Plus90") turns counter-clockwise onto the upright paper: the paper's unprintable left
// strip lies along the page's top edge, not its left. Ink at the envelope's left edge
// therefore needs no compensation, and the mark lands at its millimetre position on the paper.
TEST_F(PrintFixture, MarginQueueLandscapeEnvelopeIsNotMovedSideways)
{
    TCupsQueue queue(kMarginQueue);
    ASSERT_FALSE(queue.OutputFolder().isEmpty());
    ASSERT_TRUE(queue.WaitUntilIdle());
    queue.Snapshot();

    SelectPrinter(kMarginQueue);
    Form->chkLongFeed->setChecked(false);
    const double markX = 0.0, markY = 40.0;
    ComposeMark(efDinLang, markX, markY);
    Form->PrintPage();
    EXPECT_EQ(Form->lblStatus->text(), QStringLiteral("Gedruckt. Druckauftrag vollständig beendet."));

    const QString pdf = queue.WaitForNewPdf();
    ASSERT_FALSE(pdf.isEmpty());
    const QSizeF pagePt = cupsout::PageSizePt(pdf);
    const QImage raster = cupsout::Rasterise(pdf, kReadDpi);
    queue.RemoveNewPdfs();
    EXPECT_NEAR(PtToMm(pagePt.width()), 110.0, 0.6);
    EXPECT_NEAR(PtToMm(pagePt.height()), 220.0, 0.6);
    const QRect ink = cupsout::InkBox(raster);
    ASSERT_FALSE(ink.isNull());
    EXPECT_NEAR(PxToMm(ink.left()), markY, 0.5);
    EXPECT_NEAR(PxToMm(ink.top()), 220.0 - markX - kMarkMm, 0.5);
    EXPECT_NEAR(PxToMm(ink.height()), kMarkMm, 0.5);
}

struct TTurnCase {
    const char* Queue;
    bool Clockwise;     // how the queue turns a landscape page onto the upright paper
    double PageLeftPt;  // the paper margin the landscape page's left edge lies on
};

void PrintTo(const TTurnCase& c, std::ostream* os) { *os << c.Queue; }

class TurnedQueue : public PrintFixture, public ::testing::WithParamInterface<TTurnCase> {};

// Two queues on paper whose unprintable bottom strip (36 pt) is wider than its top strip
// (12 pt), differing only in which way they turn a landscape page onto it. An unturned DIN
// lang envelope whose ink starts 2 mm from its left edge is moved right until that ink
// reaches the printable area of the paper edge the envelope's left edge really lies on:
// the bottom edge when the page is turned counter-clockwise, the top edge when clockwise.
TEST_P(TurnedQueue, UnturnedEnvelopeIsCompensatedAgainstThePaperEdgeItLiesOn)
{
    const TTurnCase c = GetParam();
    const QString name = QString::fromLatin1(c.Queue);
    TCupsQueue queue(name);
    ASSERT_FALSE(queue.OutputFolder().isEmpty()) << "no cups-pdf configuration for " << c.Queue;
    ASSERT_TRUE(queue.WaitUntilIdle());
    queue.Snapshot();

    SelectPrinter(name);
    Form->chkLongFeed->setChecked(false);
    const double markX = 2.0, markY = 40.0;
    ComposeMark(efDinLang, markX, markY);
    Form->PrintPage();

    // cups-pdf prints at 1200 dpi: the 2598 image pixels across become 10394 device pixels,
    // and the 24 blank ones 96.
    const int offX = platform::RoundToInt32(c.PageLeftPt * 1200.0 / 72.0);
    const int comp = offX - platform::RoundToInt32(24.0 * 10394.0 / 2598.0);
    EXPECT_EQ(Form->lblStatus->text(),
              QStringLiteral("Gedruckt und Druckauftrag beendet. Linken Druckerrand automatisch um ")
                  + platform::FormatOneDecimal(comp * 25.4 / 1200.0) + QStringLiteral(" mm ausgeglichen."));

    const QString pdf = queue.WaitForNewPdf();
    ASSERT_FALSE(pdf.isEmpty()) << "no output from " << c.Queue;
    const QSizeF pagePt = cupsout::PageSizePt(pdf);
    const QImage raster = cupsout::Rasterise(pdf, kReadDpi);
    queue.RemoveNewPdfs();
    EXPECT_NEAR(PtToMm(pagePt.width()), 110.0, 0.6);
    EXPECT_NEAR(PtToMm(pagePt.height()), 220.0, 0.6);
    const QRect ink = cupsout::InkBox(raster);
    ASSERT_FALSE(ink.isNull()) << "the mark is missing";

    // The mark's left edge now lies on the first printable column of the page, PageLeftPt
    // in from the paper edge that carries the envelope's left edge.
    const double inkFromPageLeft = PtToMm(c.PageLeftPt);
    if (c.Clockwise) {
        // The envelope's top edge on the paper's right edge, its left edge on the paper's top.
        EXPECT_NEAR(PxToMm(ink.left()), 110.0 - markY - kMarkMm, 0.5);
        EXPECT_NEAR(PxToMm(ink.top()), inkFromPageLeft, 0.5);
    } else {
        // The envelope's top edge on the paper's left edge, its left edge on the paper's bottom.
        EXPECT_NEAR(PxToMm(ink.left()), markY, 0.5);
        EXPECT_NEAR(PxToMm(ink.top()), 220.0 - inkFromPageLeft - kMarkMm, 0.5);
    }
    EXPECT_NEAR(PxToMm(ink.width()), kMarkMm, 0.5);
    EXPECT_NEAR(PxToMm(ink.height()), kMarkMm, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Queues, TurnedQueue,
    ::testing::Values(TTurnCase{"Velmora-PDF-Plus90", false, 36.0}, TTurnCase{"Velmora-PDF-Minus90", true, 12.0}),
    [](const auto& info) {
        std::string name = info.param.Queue;
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

// A CUPS queue added or removed for as long as the test runs. The machine's queues are
// left as they were.
class TTempQueue {
public:
    explicit TTempQueue(const QString& name,
                        const QString& ppd = QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"))
        : FName(name)
    {
        // Never enabled: nothing is meant to print on it.
        FAdded = Run({QStringLiteral("-p"), FName, QStringLiteral("-v"), QStringLiteral("cups-pdf:/"),
                      QStringLiteral("-P"), ppd});
    }
    ~TTempQueue() { Remove(); }
    TTempQueue(const TTempQueue&) = delete;
    TTempQueue& operator=(const TTempQueue&) = delete;

    bool Added() const { return FAdded; }
    void Remove()
    {
        if (FAdded) Run({QStringLiteral("-x"), FName});
        FAdded = false;
    }

private:
    static bool Run(const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral("lpadmin"), args);
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QString FName;
    bool FAdded = false;
};

// CUPS's list changes between filling the printer box and printing: the job still goes to
// the printer the box shows, and a listed printer that has gone from CUPS is not opened.
TEST_F(PrintFixture, PrintsOnTheListedPrinterWhenCupsListChanges)
{
    const QString listed = QStringLiteral("Velmora-PDF-2");
    TCupsQueue target(listed);
    TCupsQueue plain(kPlainQueue);
    ASSERT_TRUE(target.WaitUntilIdle());
    ASSERT_TRUE(plain.WaitUntilIdle());
    target.Snapshot();
    plain.Snapshot();
    SelectPrinter(listed);
    ComposeMark(efA4Page, 25, 10);

    // Sorts before the test queues, so every one of them moves down one place in CUPS's list.
    const QString tempName = QStringLiteral("Velmora-0-Temp-%1").arg(QCoreApplication::applicationPid());
    TTempQueue temp(tempName);
    ASSERT_TRUE(temp.Added()) << "lpadmin could not add " << tempName.toStdString();
    ASSERT_NE(QPrinterInfo::availablePrinterNames().indexOf(listed), Form->cbPrinter->currentIndex())
        << "the new queue did not shift CUPS's list";

    Form->PrintPage();
    const QString pdf = target.WaitForNewPdf();
    EXPECT_FALSE(pdf.isEmpty()) << "nothing printed on " << listed.toStdString();
    target.RemoveNewPdfs();
    ASSERT_TRUE(plain.WaitUntilIdle());
    EXPECT_TRUE(plain.NewPdfs().isEmpty()) << "printed on the printer CUPS now lists at that place";
    plain.RemoveNewPdfs();

    // Filled again, the box shows the new queue; once it has gone, printing on it fails.
    Form->FillPrinterList();
    SelectPrinter(tempName);
    temp.Remove();
    try {
        Form->PrintPage();
        ADD_FAILURE() << "printed on a removed queue";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Drucker konnte nicht geöffnet werden."));
    }
}

// A layer that records every call and makes one of them fail.
class TFailingApi : public TPrintApi {
public:
    enum TMode { Return, Throw };
    QString FailAt;
    TMode Mode = Return;
    QStringList Calls;

    bool Fails(const char* name)
    {
        Calls << QString::fromLatin1(name);
        if (FailAt != QLatin1String(name)) return false;
        if (Mode == Throw) throw Exception(QStringLiteral("Treiberfehler"));
        return true;
    }

    TDevMode* GlobalLock(TDevModeHandle h) override
    {
        return Fails("GlobalLock") ? nullptr : TPrintApi::GlobalLock(h);
    }
    bool GlobalUnlock(TDevModeHandle h) override
    {
        Calls << QStringLiteral("GlobalUnlock");
        return TPrintApi::GlobalUnlock(h);
    }
    TPrintContext* CreateDC(const QString& a, const QString& b, const QString& c, const TDevMode* r) override
    {
        LastRecord = r;
        return Fails("CreateDC") ? nullptr : TPrintApi::CreateDC(a, b, c, r);
    }
    int StartDoc(TPrintContext* dc, const QString& name) override
    {
        return Fails("StartDoc") ? 0 : TPrintApi::StartDoc(dc, name);
    }
    int StartPage(TPrintContext* dc) override { return Fails("StartPage") ? 0 : TPrintApi::StartPage(dc); }
    int GetDeviceCaps(TPrintContext* dc, int i) override
    {
        Calls << QStringLiteral("GetDeviceCaps");
        return TPrintApi::GetDeviceCaps(dc, i);
    }
    void SetStretchBltMode(TPrintContext* dc, int mode) override
    {
        Calls << QStringLiteral("SetStretchBltMode");
        TPrintApi::SetStretchBltMode(dc, mode);
    }
    bool StretchBlt(TPrintContext* dc, int x, int y, int w, int h, const QImage& s, int sx, int sy, int sw,
                    int sh) override
    {
        return Fails("StretchBlt") ? false : TPrintApi::StretchBlt(dc, x, y, w, h, s, sx, sy, sw, sh);
    }
    int EndPage(TPrintContext* dc) override { return Fails("EndPage") ? 0 : TPrintApi::EndPage(dc); }
    int EndDoc(TPrintContext* dc) override { return Fails("EndDoc") ? 0 : TPrintApi::EndDoc(dc); }
    int AbortDoc(TPrintContext* dc) override
    {
        Calls << QStringLiteral("AbortDoc");
        return TPrintApi::AbortDoc(dc);
    }
    bool DeleteDC(TPrintContext* dc) override
    {
        Calls << QStringLiteral("DeleteDC");
        return TPrintApi::DeleteDC(dc);
    }

    const TDevMode* LastRecord = nullptr;
};

struct TFailureCase {
    const char* Name;
    const char* FailAt;
    TFailingApi::TMode Mode;
    const char* Message;
    const char* CallsAfterCreate; // the calls after CreateDC, in order
};

class PrintFailure : public PrintFixture, public ::testing::WithParamInterface<TFailureCase> {};

// Each failing step raises its sentence after giving back what the job held: the record
// lock, then the started job (abort), then the context; nothing reaches the queue and the
// printer keeps the paper record written for the job.
TEST_P(PrintFailure, GivesBackWhatItHoldsInOrder)
{
    const TFailureCase c = GetParam();
    TCupsQueue queue(kPlainQueue);
    ASSERT_TRUE(queue.WaitUntilIdle());
    queue.Snapshot();

    SelectPrinter(kPlainQueue);
    Form->chkLongFeed->setChecked(false);
    ComposeMark(efDinLang, 25, 10);

    TFailingApi api;
    api.FailAt = QString::fromLatin1(c.FailAt);
    api.Mode = c.Mode;
    TPrintApi::SetCurrent(&api);
    const QString statusBefore = Form->lblStatus->text();
    try {
        Form->PrintPage();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8(c.Message));
    }
    TPrintApi::SetCurrent(nullptr);

    const QString caps = QStringLiteral("GetDeviceCaps,GetDeviceCaps,GetDeviceCaps,GetDeviceCaps,SetStretchBltMode");
    QString after = QString::fromLatin1(c.CallsAfterCreate);
    after.replace(QStringLiteral("CAPS"), caps);
    // The paper record is written (lock, unlock), then locked again for the context.
    const QString expected = QStringLiteral("GlobalLock,GlobalUnlock,GlobalLock,CreateDC,") + after;
    EXPECT_EQ(api.Calls.join(QLatin1Char(',')), expected);
    EXPECT_EQ(Form->lblStatus->text(), statusBefore);

    // The record stays as written for the job: DIN lang, landscape, one copy, one-sided.
    QString device, driver, port;
    TDevModeHandle handle = 0;
    TPrinter::Global().GetPrinter(device, driver, port, handle);
    EXPECT_EQ(device, kPlainQueue);
    TDevMode* record = TPrinter::Global().LockDevMode(handle);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->dmPaperSize, DMPAPER_ENV_DL);
    EXPECT_EQ(record->dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(record->dmCopies, 1);
    EXPECT_EQ(record->dmDuplex, DMDUP_SIMPLEX);
    EXPECT_TRUE(TPrinter::Global().UnlockDevMode(handle));
    EXPECT_FALSE(TPrinter::Global().UnlockDevMode(handle)) << "the job left the record locked";

    ASSERT_TRUE(queue.WaitUntilIdle());
    QThread::msleep(300);
    EXPECT_TRUE(queue.NewPdfs().isEmpty()) << "a failed job was printed";
    queue.RemoveNewPdfs();
}

INSTANTIATE_TEST_SUITE_P(Steps, PrintFailure,
    ::testing::Values(
        TFailureCase{"CreateDC", "CreateDC", TFailingApi::Return, "Drucker konnte nicht geöffnet werden.",
                     "GlobalUnlock"},
        // A driver failing while the record is locked: the clean-up unlocks it and the
        // driver's own exception travels on unchanged.
        TFailureCase{"CreateDCThrows", "CreateDC", TFailingApi::Throw, "Treiberfehler", "GlobalUnlock"},
        TFailureCase{"StartDoc", "StartDoc", TFailingApi::Return, "Druckauftrag konnte nicht gestartet werden.",
                     "GlobalUnlock,StartDoc,DeleteDC"},
        TFailureCase{"StartPage", "StartPage", TFailingApi::Return, "Druckseite konnte nicht gestartet werden.",
                     "GlobalUnlock,StartDoc,StartPage,AbortDoc,DeleteDC"},
        TFailureCase{"StretchBlt", "StretchBlt", TFailingApi::Return,
                     "Druckdaten konnten nicht an den Drucker übertragen werden.",
                     "GlobalUnlock,StartDoc,StartPage,CAPS,StretchBlt,AbortDoc,DeleteDC"},
        TFailureCase{"EndPage", "EndPage", TFailingApi::Return, "Druckseite konnte nicht abgeschlossen werden.",
                     "GlobalUnlock,StartDoc,StartPage,CAPS,StretchBlt,EndPage,AbortDoc,DeleteDC"},
        TFailureCase{"EndDoc", "EndDoc", TFailingApi::Return, "Druckauftrag konnte nicht abgeschlossen werden.",
                     "GlobalUnlock,StartDoc,StartPage,CAPS,StretchBlt,EndPage,EndDoc,AbortDoc,DeleteDC"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The address space in use now, in bytes.
rlim_t AddressSpaceInUse()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    return static_cast<rlim_t>(statm.readAll().split(' ').value(0).toULongLong()) * sysconf(_SC_PAGESIZE);
}

// In a child process: prints with too little address space left for the turned copy and
// ends with 0 when the status line and the error box carry the sentence for it.
[[noreturn]] void PrintWithoutMemoryForTheTurn(TMainForm& form)
{
    QString boxText, boxCaption;
    platform::MessageBoxHook = [&](const QString& text, const QString& caption, int) {
        boxText = text;
        boxCaption = caption;
    };
    // Composed once and the printer's record made, so that what the command needs besides
    // the turned copy is in place: the rebuild reuses the page's own memory.
    form.BuildPreview();
    form.ApplyPrinterPaper(true);
    form.SetStatus(QStringLiteral("vorher"));
    constexpr rlim_t kHeadroom = rlim_t(8) << 20; // the turned DIN lang copy needs 13 MiB
    const rlim_t inUse = AddressSpaceInUse();
    const rlimit limit{inUse + kHeadroom, RLIM_INFINITY};
    if (inUse == 0 || setrlimit(RLIMIT_AS, &limit) != 0) {
        fprintf(stderr, "address space not limited\n");
        _exit(2);
    }
    form.PrintClick(nullptr);
    const QString expected = QStringLiteral("Für das gedrehte Druckbild ist nicht genügend Speicher frei.");
    const QString status = form.lblStatus->text();
    const bool ok = status == expected && boxText == expected && boxCaption == QStringLiteral("Ostrelo");
    if (!ok)
        fprintf(stderr, "status \"%s\", box \"%s\" captioned \"%s\"\n", status.toUtf8().constData(),
                boxText.toUtf8().constData(), boxCaption.toUtf8().constData());
    fflush(stderr);
    _exit(ok ? 0 : 1);
}

// An envelope fed lengthwise is printed from a turned copy as large as the page image. When
// there is no memory left for that copy, the print command reports it as it reports every
// failure - a German sentence in the status line and in its error box - and prints nothing.
// The shortage is real: a child process limits its own address space to a little more than
// it uses, too little for one more page image.
TEST_F(PrintFixture, NoMemoryForTheTurnedCopyIsReportedInTheStatusAndErrorBox)
{
    TCupsQueue queue(kPlainQueue);
    ASSERT_TRUE(queue.WaitUntilIdle());
    queue.Snapshot();
    SelectPrinter(kPlainQueue);
    Form->rbNoStamp->setChecked(true);
    Form->cbEnvelope->setCurrentIndex(efDinLang);
    Form->chkLongFeed->setChecked(true);

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(PrintWithoutMemoryForTheTurn(*Form), ::testing::ExitedWithCode(0), "");

    ASSERT_TRUE(queue.WaitUntilIdle());
    QThread::msleep(300);
    EXPECT_TRUE(queue.NewPdfs().isEmpty()) << "printed without the turned copy";
    queue.RemoveNewPdfs();
}

TEST_F(PrintFixture, ChecksBeforeTheJob)
{
    TFailingApi api;
    TPrintApi::SetCurrent(&api);

    TMainFormTestAccess::DropPage(*Form);
    try {
        Form->PrintPage();
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Keine Druckvorschau vorhanden."));
    }

    ComposeMark(efDinLang, 25, 10);
    Form->cbPrinter->setCurrentIndex(-1);
    try {
        Form->PrintPage();
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Kein Drucker ausgewählt."));
    }
    EXPECT_TRUE(api.Calls.isEmpty());
}

// A record that cannot be locked: the paper is not written and the job still runs, its
// context made from the printer's own defaults.
TEST_F(PrintFixture, JobRunsWithoutARecord)
{
    TCupsQueue queue(kPlainQueue);
    ASSERT_TRUE(queue.WaitUntilIdle());
    queue.Snapshot();
    SelectPrinter(kPlainQueue);
    ComposeMark(efA4Page, 25, 10);

    TFailingApi api;
    api.FailAt = QStringLiteral("GlobalLock");
    TPrintApi::SetCurrent(&api);
    EXPECT_FALSE(Form->ApplyPrinterPaper(false));
    api.Calls.clear();
    Form->PrintPage();
    TPrintApi::SetCurrent(nullptr);

    EXPECT_EQ(api.LastRecord, nullptr);
    EXPECT_FALSE(api.Calls.contains(QStringLiteral("GlobalUnlock")));
    EXPECT_EQ(Form->lblStatus->text(), QStringLiteral("Gedruckt. Druckauftrag vollständig beendet."));
    const QString pdf = queue.WaitForNewPdf();
    EXPECT_FALSE(pdf.isEmpty());
    queue.RemoveNewPdfs();
}

// What one print put on paper.
struct TPrinted {
    QSizeF PagePt;
    int Pages = 0;
    QRect Ink; // at kReadDpi
    QString Version;
    int Job = 0;
};

// Writes the printer's own settings into the record the printer object keeps for the
// queue shown in the printer box.
void KeepProperties(TMainForm& form, const QStringList& options)
{
    TPrinter& printer = TPrinter::Global();
    printer.SetPrinterIndex(form.cbPrinter->currentIndex());
    QString device, driver, port;
    TDevModeHandle handle = 0;
    printer.GetPrinter(device, driver, port, handle);
    TDevMode* record = printer.LockDevMode(handle);
    ASSERT_NE(record, nullptr);
    record->dmDriverOptions = options;
    printer.UnlockDevMode(handle);
}

// The print layer that remembers the CUPS job of the last document it handed over.
class TJobRecorder : public TPrintApi {
public:
    int EndDoc(TPrintContext* dc) override { return LastJob = TPrintApi::EndDoc(dc); }
    int LastJob = 0;
};

// Prints the page image the fixture composed on the named queue, with the printer
// settings given kept for it, and gives back the CUPS job; the job runs on while the
// caller goes on.
int Submit(TMainForm& form, const QString& name, const QStringList& kept = {})
{
    const int i = form.cbPrinter->findText(name);
    EXPECT_GE(i, 0) << name.toStdString() << " is not installed (scripts/start-test-services.sh)";
    form.cbPrinter->setCurrentIndex(i);
    if (!kept.isEmpty()) KeepProperties(form, kept);
    TJobRecorder jobs;
    TPrintApi::SetCurrent(&jobs);
    form.PrintPage();
    TPrintApi::SetCurrent(nullptr);
    EXPECT_GT(jobs.LastJob, 0) << "nothing handed to " << name.toStdString();
    return jobs.LastJob;
}

// What the job put on paper, read back once the queue has done it; no pages when it
// wrote nothing.
TPrinted ReadJob(const TCupsQueue& queue, int job)
{
    TPrinted printed;
    const QString pdf = queue.WaitForJobPdf(job);
    EXPECT_FALSE(pdf.isEmpty()) << "no output of job " << job << " from " << queue.Name().toStdString();
    if (pdf.isEmpty()) return printed;
    printed.PagePt = cupsout::PageSizePt(pdf);
    printed.Pages = cupsout::PageCount(pdf);
    printed.Ink = cupsout::InkBox(cupsout::Rasterise(pdf, kReadDpi));
    printed.Version = cupsout::PdfVersion(pdf);
    printed.Job = job;
    QFile::remove(pdf);
    return printed;
}

// Prints on the named queue and reads back its output.
TPrinted PrintAndRead(TMainForm& form, const QString& name)
{
    TCupsQueue queue(name);
    EXPECT_FALSE(queue.OutputFolder().isEmpty()) << "no cups-pdf configuration for " << name.toStdString();
    EXPECT_TRUE(queue.WaitUntilIdle());
    queue.Snapshot();
    return ReadJob(queue, Submit(form, name));
}

// The ink lies where it lies on the reference print, to within 0.3 mm at every edge.
void ExpectSameInk(const QRect& got, const QRect& reference)
{
    ASSERT_FALSE(got.isNull()) << "nothing printed";
    EXPECT_NEAR(PxToMm(got.left()), PxToMm(reference.left()), 0.3);
    EXPECT_NEAR(PxToMm(got.top()), PxToMm(reference.top()), 0.3);
    EXPECT_NEAR(PxToMm(got.right()), PxToMm(reference.right()), 0.3);
    EXPECT_NEAR(PxToMm(got.bottom()), PxToMm(reference.bottom()), 0.3);
}

struct TDefaultsCase {
    const char* Name;
    int Format;
    bool LongFeed;
    double PaperWidthMm; // upright, as it runs through the printer
    double PaperHeightMm;
};

void PrintTo(const TDefaultsCase& c, std::ostream* os) { *os << c.Name; }

class QueueDefaults : public PrintFixture, public ::testing::WithParamInterface<TDefaultsCase> {};

// Office queues come set to fit pages, to print two or four on a sheet, mirrored, turned,
// only the even ones, in two copies. None of that reaches the item: on each such queue an
// envelope with its online-postage imprint prints as one page of its paper with the
// imprint where a plain queue puts it.
TEST_P(QueueDefaults, ItemPrintsAsOnAPlainQueue)
{
    const TDefaultsCase c = GetParam();
    ASSERT_TRUE(Tmp.isValid());
    Form->edPdf->setText(fixtures::WriteFile(Tmp.filePath(QStringLiteral("porto.pdf")), fixtures::A4Pdf()));
    Form->rbEPorto->setChecked(true);
    Form->cbEnvelope->setCurrentIndex(c.Format);
    Form->chkLongFeed->setChecked(c.LongFeed);
    Form->BuildPreview();

    // The same page on all three queues at once; CUPS prints them side by side.
    std::vector<std::unique_ptr<TCupsQueue>> queues;
    std::vector<int> jobs;
    for (const char* name : {"Velmora-PDF", "Velmora-PDF-Fit", "Velmora-PDF-Fill"}) {
        queues.push_back(std::make_unique<TCupsQueue>(QString::fromLatin1(name)));
        ASSERT_FALSE(queues.back()->OutputFolder().isEmpty()) << "no cups-pdf configuration for " << name;
        ASSERT_TRUE(queues.back()->WaitUntilIdle());
        queues.back()->Snapshot();
        jobs.push_back(Submit(*Form, queues.back()->Name()));
    }
    const TPrinted plain = ReadJob(*queues[0], jobs[0]);
    ASSERT_EQ(plain.Pages, 1);
    ASSERT_FALSE(plain.Ink.isNull());
    // The ink is the imprint alone, turned onto the upright envelope paper.
    EXPECT_NEAR(PxToMm(plain.Ink.width()), PtToMm(fixtures::kImprintBottomPt - fixtures::kImprintTopPt), 0.3);
    EXPECT_NEAR(PxToMm(plain.Ink.height()), PtToMm(fixtures::kImprintRightPt - fixtures::kImprintLeftPt), 0.3);
    for (size_t q = 1; q < queues.size(); ++q) {
        SCOPED_TRACE(queues[q]->Name().toStdString());
        const TPrinted got = ReadJob(*queues[q], jobs[q]);
        EXPECT_EQ(got.Pages, 1);
        EXPECT_NEAR(PtToMm(got.PagePt.width()), c.PaperWidthMm, 0.6);
        EXPECT_NEAR(PtToMm(got.PagePt.height()), c.PaperHeightMm, 0.6);
        ExpectSameInk(got.Ink, plain.Ink);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, QueueDefaults,
    ::testing::Values(TDefaultsCase{"DinLangTurned", efDinLang, true, 110, 220},
                      TDefaultsCase{"DinLangUnturned", efDinLang, false, 110, 220}),
    [](const auto& info) { return std::string(info.param.Name); });


// The printer's own settings chosen in its properties go with the job: a PDF version of
// the queue's driver and a job priority. Those that would turn, scale, mirror, multiply or
// leave out the page, or change its paper, do not: the page stays upright A4 with the mark
// in its place.
TEST_F(PrintFixture, PrinterPropertiesGoWithTheJob)
{
    SelectPrinter(kPlainQueue);
    ComposeMark(efA4Page, 25.0, 10.0);
    KeepProperties(*Form, {QStringLiteral("PDFVer"), QStringLiteral("1.5"), QStringLiteral("job-priority"),
                           QStringLiteral("70"), QStringLiteral("mirror"), QStringLiteral("true"),
                           QStringLiteral("orientation-requested"), QStringLiteral("4"), QStringLiteral("media"),
                           QStringLiteral("A5"), QStringLiteral("number-up"), QStringLiteral("2"),
                           QStringLiteral("fit-to-page"), QStringLiteral("true"), QStringLiteral("page-set"),
                           QStringLiteral("even")});

    const TPrinted got = PrintAndRead(*Form, kPlainQueue);
    EXPECT_EQ(Form->lblStatus->text(), QStringLiteral("Gedruckt. Druckauftrag vollständig beendet."));
    EXPECT_EQ(got.Version, QStringLiteral("1.5"));
    EXPECT_EQ(cupsout::JobAttribute(kPlainQueue, got.Job, QStringLiteral("job-priority")), QStringLiteral("70"));
    EXPECT_EQ(got.Pages, 1);
    EXPECT_NEAR(PtToMm(got.PagePt.width()), 210, 0.6);
    EXPECT_NEAR(PtToMm(got.PagePt.height()), 297, 0.6);
    ASSERT_FALSE(got.Ink.isNull()) << "the mark is missing";
    EXPECT_NEAR(PxToMm(got.Ink.left()), 25.0, 0.3);
    EXPECT_NEAR(PxToMm(got.Ink.top()), 10.0, 0.3);
}

// The PDF-version box of the cups-pdf queue's properties: the one that offers "1.5".
QComboBox* PdfVersionBox(QDialog& properties)
{
    for (QComboBox* box : properties.findChildren<QComboBox*>())
        if (box->property("_q_ppd_option").isValid() && box->findText(QStringLiteral("1.5")) >= 0) return box;
    return nullptr;
}

// Runs the printer-setup command through Qt's real dialog; `answer` acts on the dialog and
// must close it.
void RunPrinterSetup(TMainForm& form, const std::function<void(QPrintDialog&)>& answer)
{
    AnswerModal<QPrintDialog>(
        [&] {
            form.PrinterSetupClick(nullptr);
            return true;
        },
        answer);
}

// Printer properties chosen under "Eigenschaften" - a job priority of 70 and the queue's
// PDF version 1.5 - stay when the setup dialog is confirmed again without opening them,
// "Eigenschaften" opens on them, and they go with the next job.
TEST_F(PrintFixture, ChosenPropertiesStayWhenTheSetupIsConfirmedAgain)
{
    SelectPrinter(kPlainQueue);
    auto properties = [](QPrintDialog& d) {
        auto* button = d.findChild<QAbstractButton*>(QStringLiteral("properties"));
        EXPECT_NE(button, nullptr);
        return button;
    };

    RunPrinterSetup(*Form, [&](QPrintDialog& d) {
        QAbstractButton* open = properties(d);
        if (!open) return d.reject();
        AnswerNestedModal(d, *open, [](QDialog& shown) {
            auto* priority = shown.findChild<QSpinBox*>(QStringLiteral("jobPrioritySpinBox"));
            QComboBox* version = PdfVersionBox(shown);
            EXPECT_NE(priority, nullptr);
            EXPECT_NE(version, nullptr);
            if (priority) priority->setValue(70);
            if (version) version->setCurrentIndex(version->findText(QStringLiteral("1.5")));
            ButtonOfRole(shown, QDialogButtonBox::AcceptRole)->click();
        });
        ButtonOfRole(d, QDialogButtonBox::AcceptRole)->click();
    });
    // Twice confirmed without opening the properties, once with them opened and cancelled.
    for (int round = 0; round < 2; ++round)
        RunPrinterSetup(*Form, [](QPrintDialog& d) { ButtonOfRole(d, QDialogButtonBox::AcceptRole)->click(); });
    RunPrinterSetup(*Form, [&](QPrintDialog& d) {
        QAbstractButton* open = properties(d);
        if (!open) return d.reject();
        AnswerNestedModal(d, *open, [](QDialog& shown) {
            auto* priority = shown.findChild<QSpinBox*>(QStringLiteral("jobPrioritySpinBox"));
            QComboBox* version = PdfVersionBox(shown);
            EXPECT_EQ(priority ? priority->value() : 0, 70) << "the properties do not open on the kept priority";
            EXPECT_EQ(version ? version->currentText() : QString(), QStringLiteral("1.5"));
            ButtonOfRole(shown, QDialogButtonBox::RejectRole)->click();
        });
        ButtonOfRole(d, QDialogButtonBox::AcceptRole)->click();
    });
    EXPECT_EQ(Form->cbPrinter->currentText(), kPlainQueue);

    ComposeMark(efA4Page, 25.0, 10.0);
    const TPrinted got = PrintAndRead(*Form, kPlainQueue);
    EXPECT_EQ(got.Version, QStringLiteral("1.5"));
    EXPECT_EQ(cupsout::JobAttribute(kPlainQueue, got.Job, QStringLiteral("job-priority")), QStringLiteral("70"));
}

// Properties confirmed for one printer stay with it: confirmed again without opening them,
// the setup leaves them to that printer, and another printer picked in the setup without
// its properties starts from its own defaults rather than taking them along.
TEST_F(PrintFixture, PropertiesConfirmedForOnePrinterStayWithIt)
{
    const QString other = QStringLiteral("Velmora-PDF-2");
    SelectPrinter(kPlainQueue);
    const auto keptOptions = [] {
        TPrinter& printer = TPrinter::Global();
        QString device, driver, port;
        TDevModeHandle handle = 0;
        printer.GetPrinter(device, driver, port, handle);
        const TDevMode* record = printer.LockDevMode(handle);
        const QStringList options = record ? record->dmDriverOptions : QStringList{QStringLiteral("<no record>")};
        if (record) printer.UnlockDevMode(handle);
        return options;
    };
    const auto confirmOn = [](const QString& name) {
        return [name](QPrintDialog& d) {
            auto* printers = d.findChild<QComboBox*>(QStringLiteral("printers"));
            EXPECT_NE(printers, nullptr);
            if (printers) printers->setCurrentIndex(printers->findText(name));
            ButtonOfRole(d, QDialogButtonBox::AcceptRole)->click();
        };
    };

    RunPrinterSetup(*Form, [](QPrintDialog& d) {
        auto* open = d.findChild<QAbstractButton*>(QStringLiteral("properties"));
        if (!open) return d.reject();
        AnswerNestedModal(d, *open, [](QDialog& shown) {
            auto* priority = shown.findChild<QSpinBox*>(QStringLiteral("jobPrioritySpinBox"));
            QComboBox* version = PdfVersionBox(shown);
            if (priority) priority->setValue(70);
            if (version) version->setCurrentIndex(version->findText(QStringLiteral("1.5")));
            ButtonOfRole(shown, QDialogButtonBox::AcceptRole)->click();
        });
        ButtonOfRole(d, QDialogButtonBox::AcceptRole)->click();
    });
    const QStringList chosen = keptOptions();
    EXPECT_TRUE(chosen.contains(QStringLiteral("70"))) << chosen.join(QLatin1Char(' ')).toStdString();

    RunPrinterSetup(*Form, confirmOn(kPlainQueue));
    EXPECT_EQ(Form->cbPrinter->currentText(), kPlainQueue);
    EXPECT_EQ(keptOptions(), chosen);

    RunPrinterSetup(*Form, confirmOn(other));
    EXPECT_EQ(Form->cbPrinter->currentText(), other);
    EXPECT_EQ(keptOptions(), QStringList()) << "the other printer took the first one's properties";
    ComposeMark(efA4Page, 25.0, 10.0);
    const TPrinted got = PrintAndRead(*Form, other);
    EXPECT_NE(got.Version, QStringLiteral("1.5"));
    EXPECT_EQ(cupsout::JobAttribute(other, got.Job, QStringLiteral("job-priority")), QStringLiteral("50"));
}

// CUPS's page filter reads option names without regard to case, and driverless queues
// offer some of them as printer settings in their own spelling. Whatever the spelling, a
// setting that would change the page is held back: one upright A4 page, the mark in place.
// The queues have unprintable margins, so that fitting the page into what they can print
// would move the mark too; none of them is left of the mark or above it on an A4 page. One
// job for each spelling, spread over the queues and all queued before the first is read.
TEST_F(PrintFixture, KeptSettingsInAnySpellingLeaveThePrintedPageAsItIs)
{
    const std::pair<const char*, const char*> spellings[] = {
        {"Number-Up", "2"}, {"Fit-To-Page", "true"}, {"fitplot", "true"},  {"fill", "true"},
        {"Booklet", "True"}, {"mirror", "true"},     {"Mirror", "True"},   {"Print-Scaling", "Fit"},
        {"Page-Set", "even"}, {"Landscape", "true"}, {"COPIES", "2"}};
    std::vector<std::unique_ptr<TCupsQueue>> queues;
    for (const QString& name : {kMarginQueue, QStringLiteral("Velmora-PDF-Plus90"), QStringLiteral("Velmora-PDF-Minus90")}) {
        queues.push_back(std::make_unique<TCupsQueue>(name));
        ASSERT_FALSE(queues.back()->OutputFolder().isEmpty()) << "no cups-pdf configuration for " << name.toStdString();
        ASSERT_TRUE(queues.back()->WaitUntilIdle());
        queues.back()->Snapshot();
    }
    ComposeMark(efA4Page, 25.0, 10.0);
    std::vector<int> jobs;
    for (size_t i = 0; i < std::size(spellings); ++i)
        jobs.push_back(Submit(*Form, queues[i % queues.size()]->Name(),
                              {QString::fromLatin1(spellings[i].first), QString::fromLatin1(spellings[i].second)}));

    for (size_t i = 0; i < jobs.size(); ++i) {
        const TCupsQueue& queue = *queues[i % queues.size()];
        SCOPED_TRACE(testing::Message() << spellings[i].first << ' ' << spellings[i].second << " on "
                                        << queue.Name().toStdString());
        const TPrinted got = ReadJob(queue, jobs[i]);
        EXPECT_EQ(got.Pages, 1);
        EXPECT_NEAR(PtToMm(got.PagePt.width()), 210, 0.6);
        EXPECT_NEAR(PtToMm(got.PagePt.height()), 297, 0.6);
        if (got.Ink.isNull()) {
            ADD_FAILURE() << "the mark is missing";
            continue;
        }
        EXPECT_NEAR(PxToMm(got.Ink.left()), 25.0, 0.3);
        EXPECT_NEAR(PxToMm(got.Ink.top()), 10.0, 0.3);
        EXPECT_NEAR(PxToMm(got.Ink.width()), kMarkMm, 0.3);
        EXPECT_NEAR(PxToMm(got.Ink.height()), kMarkMm, 0.3);
    }
    for (const auto& queue : queues) queue->RemoveNewPdfs();
}

TEST(PrintDevice, UnknownPrinterIsNotOpened)
{
    TPrintApi& api = TPrintApi::Current();
    EXPECT_EQ(api.CreateDC(QString(), QStringLiteral("Kein-solcher-Drucker"), QString(), nullptr), nullptr);
    EXPECT_EQ(api.CreateDC(QString(), QString(), QString(), nullptr), nullptr);
}

// The margins reported to the job come from the queue's PPD: 12 pt at the paper's left,
// which is the top of a landscape page (this queue turns it counter-clockwise onto the paper).
TEST(PrintDevice, MarginQueueReportsTwelvePointsAtThePapersLeft)
{
    struct TCase {
        int16_t Paper;
        int16_t Orientation;
        double OffXPt;
        double OffYPt;
    };
    TPrintApi& api = TPrintApi::Current();
    for (const TCase c : {TCase{DMPAPER_A4, DMORIENT_PORTRAIT, 12.0, 0.0},
                          TCase{DMPAPER_ENV_DL, DMORIENT_PORTRAIT, 12.0, 0.0},
                          TCase{DMPAPER_ENV_DL, DMORIENT_LANDSCAPE, 0.0, 12.0},
                          TCase{DMPAPER_ENV_C5, DMORIENT_LANDSCAPE, 0.0, 12.0}}) {
        SCOPED_TRACE(testing::Message() << "paper " << c.Paper << ", orientation " << c.Orientation);
        TDevMode record;
        record.dmFields = DM_PAPERSIZE | DM_ORIENTATION;
        record.dmPaperSize = c.Paper;
        record.dmOrientation = c.Orientation;
        TPrintContext* dc = api.CreateDC(QString(), kMarginQueue, QString(), &record);
        ASSERT_NE(dc, nullptr);
        const int dpi = api.GetDeviceCaps(dc, LOGPIXELSX);
        EXPECT_GT(dpi, 0);
        EXPECT_EQ(api.GetDeviceCaps(dc, LOGPIXELSY), dpi);
        EXPECT_EQ(api.GetDeviceCaps(dc, PHYSICALOFFSETX), platform::RoundToInt32(c.OffXPt * dpi / 72.0));
        EXPECT_EQ(api.GetDeviceCaps(dc, PHYSICALOFFSETY), platform::RoundToInt32(c.OffYPt * dpi / 72.0));
        api.DeleteDC(dc);

        dc = api.CreateDC(QString(), kPlainQueue, QString(), &record);
        ASSERT_NE(dc, nullptr);
        EXPECT_EQ(api.GetDeviceCaps(dc, PHYSICALOFFSETX), 0);
        EXPECT_EQ(api.GetDeviceCaps(dc, PHYSICALOFFSETY), 0);
        api.DeleteDC(dc);
    }
}

// A landscape page's margins are the paper's, turned the way the queue turns the page: on
// paper with 36 pt unprintable at the bottom and 12 pt at the top, the page's left margin is
// the bottom one when the queue turns counter-clockwise and the top one when it turns
// clockwise - which CUPS also does for a PPD that does not say.
TEST(PrintDevice, LandscapeMarginsFollowTheQueuesTurn)
{
    // The same paper as the two turned test queues, without *LandscapeOrientation.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile source(QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray ppd;
    for (const QByteArray& line : source.readAll().split('\n')) {
        if (line.startsWith("*LandscapeOrientation:")) continue;
        ppd += line.startsWith("*ImageableArea EnvDL/") ? QByteArray("*ImageableArea EnvDL/Envelope DL: \"0 36 312 612\"")
                                                         : line;
        ppd += '\n';
    }
    const QString ppdPath = dir.filePath(QStringLiteral("unstated.ppd"));
    QFile out(ppdPath);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(ppd);
    out.close();
    const QString unstated = QStringLiteral("Velmora-Unstated-Turn-%1").arg(QCoreApplication::applicationPid());
    TTempQueue temp(unstated, ppdPath);
    ASSERT_TRUE(temp.Added()) << "lpadmin could not add " << unstated.toStdString();

    struct TCase {
        QString Queue;
        int16_t Orientation;
        double OffXPt;
        double OffYPt;
    };
    TPrintApi& api = TPrintApi::Current();
    for (const TCase& c : {TCase{QStringLiteral("Velmora-PDF-Plus90"), DMORIENT_PORTRAIT, 0.0, 12.0},
                           TCase{QStringLiteral("Velmora-PDF-Plus90"), DMORIENT_LANDSCAPE, 36.0, 0.0},
                           TCase{QStringLiteral("Velmora-PDF-Minus90"), DMORIENT_PORTRAIT, 0.0, 12.0},
                           TCase{QStringLiteral("Velmora-PDF-Minus90"), DMORIENT_LANDSCAPE, 12.0, 0.0},
                           TCase{unstated, DMORIENT_LANDSCAPE, 12.0, 0.0}}) {
        SCOPED_TRACE(testing::Message() << c.Queue.toStdString() << ", orientation " << c.Orientation);
        TDevMode record;
        record.dmFields = DM_PAPERSIZE | DM_ORIENTATION;
        record.dmPaperSize = DMPAPER_ENV_DL;
        record.dmOrientation = c.Orientation;
        TPrintContext* dc = api.CreateDC(QString(), c.Queue, QString(), &record);
        ASSERT_NE(dc, nullptr);
        const int dpi = api.GetDeviceCaps(dc, LOGPIXELSX);
        EXPECT_GT(dpi, 0);
        EXPECT_EQ(api.GetDeviceCaps(dc, PHYSICALOFFSETX), platform::RoundToInt32(c.OffXPt * dpi / 72.0));
        EXPECT_EQ(api.GetDeviceCaps(dc, PHYSICALOFFSETY), platform::RoundToInt32(c.OffYPt * dpi / 72.0));
        api.DeleteDC(dc);
    }
}

// The record belongs to the printer: it survives further jobs on the same printer and is
// made afresh from the CUPS defaults when another printer is chosen.
TEST(PrinterRecord, StaysWithTheSelectedPrinter)
{
    TPrinter& printer = TPrinter::Global();
    printer.Reset();
    const QStringList names = printer.Printers();
    const int plain = static_cast<int>(names.indexOf(kPlainQueue));
    const int other = static_cast<int>(names.indexOf(QStringLiteral("Velmora-PDF-2")));
    ASSERT_GE(plain, 0);
    ASSERT_GE(other, 0);

    printer.SetPrinterIndex(plain);
    QString device, driver, port;
    TDevModeHandle handle = 0;
    printer.GetPrinter(device, driver, port, handle);
    ASSERT_NE(handle, 0u);
    TDevMode* record = printer.LockDevMode(handle);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->dmPaperSize, DMPAPER_A4); // the cups-pdf default paper
    record->dmPaperSize = DMPAPER_ENV_C6;
    printer.UnlockDevMode(handle);
    printer.SetPrinter(device, driver, port, handle);

    printer.SetPrinterIndex(plain);
    printer.GetPrinter(device, driver, port, handle);
    record = printer.LockDevMode(handle);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->dmPaperSize, DMPAPER_ENV_C6);
    printer.UnlockDevMode(handle);

    printer.SetPrinterIndex(other);
    printer.SetPrinterIndex(plain);
    TDevModeHandle fresh = 0;
    printer.GetPrinter(device, driver, port, fresh);
    record = printer.LockDevMode(fresh);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->dmPaperSize, DMPAPER_A4);
    printer.UnlockDevMode(fresh);
    printer.Reset();
}

} // namespace
