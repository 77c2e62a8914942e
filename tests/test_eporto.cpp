// The online-postage and letter-PDF composition through the real main window, with the
// renderer script (poppler) and with PDFium behind it.
#include "mainform/MainForm.h"
#include "pdf/PdfiumLibrary.h"
#include "pdf/WindowsRenderer.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "support/PdfFixtures.h"
#include "support/TestEnv.h"
#include "support/MainFormAccess.h"
#include "support/PageInk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace fixtures;

enum class TRenderer { Script, Pdfium };

// The renderer script is looked for beside the executable (not there for a test
// executable) and in the current folder: the build folder finds it, an empty folder
// makes the script renderer fail and hands the page to PDFium.
class TCurrentDir {
public:
    explicit TCurrentDir(const QString& dir) : FOld(QDir::currentPath()) { QDir::setCurrent(dir); }
    ~TCurrentDir() { QDir::setCurrent(FOld); }

private:
    QString FOld;
};

// Shortens the time limit of a render for one test.
class TRenderTimeLimit {
public:
    explicit TRenderTimeLimit(unsigned ms) : FOld(RendererTimeoutMs()) { SetRendererTimeoutMs(ms); }
    ~TRenderTimeLimit() { SetRendererTimeoutMs(FOld); }

private:
    unsigned FOld;
};

QString BuildDir()
{
    const QString dir = qEnvironmentVariable("VELMORA_BUILD_DIR");
    return dir.isEmpty() ? QDir::currentPath() : dir;
}

QString Decimal(const char* whole, const char* tenth)
{
    return QString::fromLatin1(whole) + QLocale::system().decimalPoint() + QString::fromLatin1(tenth);
}

class EPortoTest : public ::testing::Test {
protected:
    void SetUp() override { MakeForm(PdfiumLibraryPath()); }

    void TearDown() override
    {
        form.reset();
        TOpenDialog::ExecuteHook = nullptr;
        platform::MessageBoxHook = nullptr;
    }

    // A window whose PDFium binding loads the given library file (none when it is missing).
    void MakeForm(const QString& pdfium)
    {
        form.reset();
        ASSERT_TRUE(QFileInfo::exists(PdfiumLibraryPath()))
            << "libpdfium.so missing: run scripts/PDFium_holen_Linux64.sh on the build folder";
        ASSERT_TRUE(QFileInfo::exists(BuildDir() + "/RenderPdf.sh")) << "renderer script missing in the build folder";
        TOpenDialog::ExecuteHook = [](TOpenDialog&, QString&) { return false; };
        platform::MessageBoxHook = [](const QString&, const QString&, int) {};
        TPdfiumLibrary::SetLibraryFilesForTesting({pdfium});
        form = std::make_unique<TMainForm>();
        TPdfiumLibrary::SetLibraryFilesForTesting({});
    }

    QString Pdf(const QString& name, const QByteArray& bytes)
    {
        return WriteFile(Files.filePath(QStringLiteral("Porto Ä ö/") + name), bytes);
    }

    // Online-postage mode, the given format and file, one rebuild through the renderer.
    void Compose(TRenderer renderer, int format, const QString& pdf, int label = 0)
    {
        form->rbEPorto->setChecked(true);
        form->cbEnvelope->setCurrentIndex(format);
        form->cbLabelPosition->setCurrentIndex(label);
        form->edPdf->setText(pdf);
        TCurrentDir cwd(renderer == TRenderer::Script ? BuildDir() : Empty.path());
        form->BuildPreview();
    }

    // Message of the rebuild's Exception, or "" when it succeeds.
    QString FailureOfRebuild()
    {
        try {
            form->BuildPreview();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QString();
    }

    QRgb Pixel(int x, int y) const { return form->PageBitmap()->pixel(x, y); }

    // The imprint's top-left pixel is at (x, y): its blue corner starts there (the first
    // column is partly covered on the page, hence one pixel in), nothing blue lies
    // just left of it or above it.
    void ExpectImprintAt(int x, int y)
    {
        SCOPED_TRACE(testing::Message() << "imprint at " << x << "," << y);
        EXPECT_TRUE(Near(Pixel(x + 1, y + 1), CornerColor()));
        EXPECT_TRUE(Near(Pixel(x + 60, y + 60), CornerColor()));
        EXPECT_TRUE(Near(Pixel(x + 500, y + 300), ImprintColor()));
        EXPECT_FALSE(Near(Pixel(x - 1, y + 10), CornerColor()));
        EXPECT_FALSE(Near(Pixel(x + 10, y - 1), CornerColor()));
        EXPECT_TRUE(Near(Pixel(x + 1032, y + 498), ImprintColor())) << "bottom-right of the 1034 x 500 cut-out";
        EXPECT_FALSE(Near(Pixel(x + 1036, y + 498), ImprintColor()));
        EXPECT_FALSE(Near(Pixel(x + 1000, y + 502), ImprintColor()));
    }

    TTempAppData AppData;
    QTemporaryDir Files;
    QTemporaryDir Empty;
    std::unique_ptr<TMainForm> form;
};

class EPortoPlacementTest : public EPortoTest, public ::testing::WithParamInterface<TRenderer> {};

TEST_P(EPortoPlacementTest, ImprintLandsWhereEachFormatWantsItAndOneSuffixIsAppended)
{
    const QString renderer = GetParam() == TRenderer::Script ? QStringLiteral("Windows-PDF-Renderer")
                                                             : QStringLiteral("PDFium-Fallback");
    const QString pdf = Pdf(QStringLiteral("ePorto Brief.pdf"), A4Pdf());
    form->edLetterPdf->setText(Pdf(QStringLiteral("leerer Brief.pdf"), BlankPdf(595, 842)));
    const struct {
        int format, label, x, y;
        QString suffix;
    } cases[] = {
        {efDinLang, 0, 295, 339, {}},
        {efC6, 0, 295, 339, {}},
        {efC5, 0, 295, 516, {}},
        {efC4, 0, 295, 516, {}},
        {efLargeLetter, 0, 295, 366, {}},
        {efA4Page, 0, 295, 531, QStringLiteral(", A4-Seite, Grundposition 25/45 mm")},
        {efHermaSheet, 0, 103, 87, QStringLiteral(", HERMA 4363 Etikett 1")},
        // Right column of the sixth row: cell origin 105 / 244.5 mm.
        {efHermaSheet, 11, 1343, 2921, QStringLiteral(", HERMA 4363 Etikett 12")},
        {efHermaSheet, -1, 103, 87, QStringLiteral(", HERMA 4363 Etikett 1")},
        {efLetterPdf, 0, 295, 531,
         QStringLiteral(", auf Brief-PDF bei ") + Decimal("25", "0") + "/" + Decimal("45", "0") + " mm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " label " << c.label);
        // Twice in a row: each rebuild renders afresh and leaves exactly one suffix.
        for (int rebuild = 0; rebuild < 2; ++rebuild) Compose(GetParam(), c.format, pdf, c.label);
        EXPECT_EQ(form->PreviewInfo(), renderer + c.suffix);
        EXPECT_EQ(form->PageBitmap()->format(), QImage::Format_RGB32);
        ExpectImprintAt(c.x, c.y);
        if (c.format != efA4Page) {
            // Only the imprint is taken over, and no typed line joins it, whatever the
            // address boxes hold.
            ASSERT_FALSE(form->memRecipient->toPlainText().isEmpty());
            EXPECT_TRUE(QRect(c.x, c.y, 1034, 500).contains(InkBox(*form->PageBitmap())));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, EPortoPlacementTest, ::testing::Values(TRenderer::Script, TRenderer::Pdfium),
                         [](const auto& info) { return info.param == TRenderer::Script ? "Script" : "Pdfium"; });

TEST_F(EPortoTest, A4PageBlanksTheOldImprintPlaceAndAddsFoldMarks)
{
    Compose(TRenderer::Script, efA4Page, Pdf(QStringLiteral("vollflächig.pdf"), FullBleedPdf()));
    const QColor grey = BleedColor();
    // The online-postage page fills the sheet.
    EXPECT_TRUE(Near(Pixel(2000, 3000), grey));
    EXPECT_TRUE(Near(Pixel(2, 2), grey));
    // Blanked: left 156, top 365, right 1194, bottom 869, right and bottom excluded.
    EXPECT_TRUE(Near(Pixel(155, 400), grey, 20));
    EXPECT_EQ(Pixel(156, 400), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(1193, 400), 0xFFFFFFFFu);
    EXPECT_TRUE(Near(Pixel(1194, 400), grey, 20));
    EXPECT_TRUE(Near(Pixel(200, 364), grey, 20));
    EXPECT_EQ(Pixel(200, 365), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(200, 868), 0xFFFFFFFFu);
    EXPECT_TRUE(Near(Pixel(200, 869), grey, 20));
    ExpectImprintAt(295, 531);
    // Fold marks: rows 1240 and 2480, x 59 to 154 and 2327 to 2421, 2 pixels wide.
    for (int row : {1240, 2480}) {
        for (int x : {60, 100, 150, 2330, 2380, 2418}) {
            SCOPED_TRACE(testing::Message() << x << "," << row);
            EXPECT_TRUE(Near(Pixel(x, row), Qt::black, 20) || Near(Pixel(x, row - 1), Qt::black, 20));
            EXPECT_TRUE(Near(Pixel(x, row - 4), grey, 20));
            EXPECT_TRUE(Near(Pixel(x, row + 4), grey, 20));
        }
        EXPECT_TRUE(Near(Pixel(40, row), grey, 20));
        EXPECT_TRUE(Near(Pixel(180, row), grey, 20));
        EXPECT_TRUE(Near(Pixel(1200, row), grey, 20));
    }
}

TEST_F(EPortoTest, BlockCorrectionMovesTheImprintButNotTheSheet)
{
    const QString pdf = Pdf(QStringLiteral("vollflächig.pdf"), FullBleedPdf());
    TMainFormTestAccess::SetOffsets(*form, -30, 30);
    Compose(TRenderer::Script, efA4Page, pdf);
    EXPECT_EQ(form->PreviewInfo(), QStringLiteral("Windows-PDF-Renderer, A4-Seite, Grundposition 25/45 mm"));
    // The imprint at (-5, 75) mm = (-59, 886) pixels, its left part off the sheet.
    EXPECT_TRUE(Near(Pixel(0, 886), CornerColor()));
    EXPECT_TRUE(Near(Pixel(500, 1200), ImprintColor()));
    EXPECT_EQ(Pixel(200, 400), 0xFFFFFFFFu) << "the blanked place stays";
    // The fold mark at row 1240 is drawn over the moved imprint.
    EXPECT_TRUE(Near(Pixel(100, 1240), Qt::black, 20) || Near(Pixel(100, 1239), Qt::black, 20));

    form->edLetterPdf->setText(Pdf(QStringLiteral("Brief.pdf"), BlankPdf(595, 842)));
    Compose(TRenderer::Script, efLetterPdf, pdf);
    EXPECT_EQ(form->PreviewInfo(), QStringLiteral("Windows-PDF-Renderer, auf Brief-PDF bei ") + "-" + Decimal("5", "0")
                                       + "/" + Decimal("75", "0") + " mm");
    Compose(TRenderer::Script, efDinLang, pdf);
    // 25 - 30 mm and 52 - 23.28 + 30 mm: (-59, 693) pixels.
    EXPECT_TRUE(Near(Pixel(1, 694), CornerColor()));
    EXPECT_FALSE(Near(Pixel(1, 690), CornerColor()));
}

TEST_F(EPortoTest, LetterPdfLiesUnderTheImprintStretchedOverTheWholePage)
{
    // A US-letter page on the A4 page image: stretched, proportions not kept.
    form->edLetterPdf->setText(QStringLiteral("  ") + Pdf(QStringLiteral("Brief Müller.pdf"), UsLetterPdf())
                               + QStringLiteral("  "));
    Compose(TRenderer::Script, efLetterPdf, Pdf(QStringLiteral("ePorto.pdf"), A4Pdf()));
    const QImage& page = *form->PageBitmap();
    EXPECT_EQ(page.size(), QSize(2480, 3508));
    EXPECT_TRUE(Near(Pixel(3, 3), Qt::black)) << "letter's top-left square";
    EXPECT_TRUE(Near(Pixel(2476, 3504), Qt::black)) << "letter's bottom-right square reaches the page corner";
    // The letter's green frame at 28 pt across, 78 to 218 pt down, scaled by 3508/3300 in y.
    EXPECT_TRUE(Near(Pixel(125, 600), FrameColor()));
    ExpectImprintAt(295, 531);

    // Stamp mode draws the letter too, under the typed block.
    form->rbNoStamp->setChecked(true);
    EXPECT_EQ(FailureOfRebuild(), QString());
    EXPECT_TRUE(Near(Pixel(3, 3), Qt::black));
    EXPECT_EQ(form->PreviewInfo(), QStringLiteral("Brief-PDF mit manuellem Adressblock"));
}

TEST_F(EPortoTest, OnlinePostagePathReachesTheRenderersUntrimmed)
{
    // The file's name itself ends in a blank: only the untrimmed text finds it.
    const QString pdf = Pdf(QStringLiteral("Porto mit Blank .pdf "), A4Pdf());
    for (TRenderer r : {TRenderer::Script, TRenderer::Pdfium}) {
        Compose(r, efDinLang, pdf);
        ExpectImprintAt(295, 339);
    }
    form->edPdf->setText(QStringLiteral(" \t "));
    form->cbEnvelope->setCurrentIndex(efDinLang);
    const QString before = form->PreviewInfo();
    EXPECT_EQ(FailureOfRebuild(), QStringLiteral("Bitte zuerst eine ePorto-PDF auswählen."));
    EXPECT_EQ(form->PreviewInfo(), before);
}

TEST_F(EPortoTest, SmallOnlinePostagePageGivesASmallerCutOut)
{
    // 200 x 150 pt: the cut-out is pixels 158 to 832 across, 367 to 624 down (675 x 258),
    // centred in label 1 at (23.925, 17.578) mm.
    Compose(TRenderer::Pdfium, efHermaSheet, Pdf(QStringLiteral("klein.pdf"), SmallPagePdf()));
    EXPECT_TRUE(Near(Pixel(284, 209), CornerColor()));
    EXPECT_FALSE(Near(Pixel(281, 209), CornerColor()));
    EXPECT_TRUE(Near(Pixel(283 + 400, 208 + 256), ImprintColor())) << "bottom edge of the cut-out";
    EXPECT_FALSE(Near(Pixel(283 + 400, 208 + 260), ImprintColor()));
    EXPECT_TRUE(Near(Pixel(283 + 673, 208 + 100), ImprintColor())) << "right edge of the cut-out";
    EXPECT_FALSE(Near(Pixel(283 + 677, 208 + 100), ImprintColor()));

    // A page no wider than 38 pt leaves nothing to cut out.
    for (TRenderer r : {TRenderer::Script, TRenderer::Pdfium}) {
        form->edPdf->setText(Pdf(QStringLiteral("schmal.pdf"), BlankPdf(30, 400)));
        TCurrentDir cwd(r == TRenderer::Script ? BuildDir() : Empty.path());
        EXPECT_EQ(FailureOfRebuild(), QStringLiteral("Ungültiger ePorto-Ausschnitt."));
        EXPECT_EQ(form->PreviewInfo(),
                  r == TRenderer::Script ? QStringLiteral("Windows-PDF-Renderer") : QStringLiteral("PDFium-Fallback"));
    }
}

TEST_F(EPortoTest, FailuresKeepTheirWordingAndLeaveThePreviewInfo)
{
    const QString good = Pdf(QStringLiteral("ePorto.pdf"), A4Pdf());
    Compose(TRenderer::Script, efDinLang, good);
    const QString info = form->PreviewInfo();
    const QString missing = Files.filePath(QStringLiteral("fehlt.pdf"));
    const QString noScript = QStringLiteral("RenderPdf.sh fehlt neben der EXE bzw. im Projektordner.");

    // Script fails, PDFium fails too: PDFium's sentence.
    form->edPdf->setText(missing);
    EXPECT_EQ(FailureOfRebuild(), QStringLiteral("Die PDF-Datei konnte nicht geöffnet werden."));
    {
        TCurrentDir cwd(Empty.path());
        form->edPdf->setText(Pdf(QStringLiteral("ohne Seite.pdf"), PagelessPdf()));
        EXPECT_EQ(FailureOfRebuild(), QStringLiteral("Die PDF-Datei enthält keine Seite."));
    }
    EXPECT_EQ(form->PreviewInfo(), info);

    // The letter format renders the online-postage page first, then wants the letter.
    form->edPdf->setText(good);
    form->cbEnvelope->setCurrentIndex(efLetterPdf);
    form->edLetterPdf->setText(QStringLiteral("   "));
    EXPECT_EQ(FailureOfRebuild(), QStringLiteral("Bitte zuerst die Brief-PDF auswählen."));
    EXPECT_EQ(form->PreviewInfo(), QStringLiteral("Windows-PDF-Renderer"));
    form->edLetterPdf->setText(missing);
    EXPECT_EQ(FailureOfRebuild(), QStringLiteral("Die ausgewählte Brief-PDF wurde nicht gefunden."));
    form->edLetterPdf->setText(Files.path());
    EXPECT_EQ(FailureOfRebuild(), QStringLiteral("Die ausgewählte Brief-PDF wurde nicht gefunden."));

    // Without PDFium the same script failure reads differently in the two operations.
    MakeForm(Files.filePath(QStringLiteral("kein/libpdfium.so")));
    ASSERT_TRUE(form->Pdfium() == nullptr || !form->Pdfium()->IsLoaded());
    TCurrentDir cwd(Empty.path());
    form->rbEPorto->setChecked(true);
    form->cbEnvelope->setCurrentIndex(efDinLang);
    form->edPdf->setText(good);
    EXPECT_EQ(FailureOfRebuild(),
              QStringLiteral("PDF-Vorschau fehlgeschlagen. ") + noScript + QStringLiteral(" PDFium ist ebenfalls nicht verfügbar."));
    form->rbNoStamp->setChecked(true);
    form->cbEnvelope->setCurrentIndex(efLetterPdf);
    form->edLetterPdf->setText(good);
    EXPECT_EQ(FailureOfRebuild(), noScript);
}

TEST_F(EPortoTest, HostilePdfEndsInASentenceInTimeAndTheWindowRendersTheNextFile)
{
    // Twelve nested forms, each drawing the next six times: PDFium would work for hours
    // and eat all memory. The first renderer is absent, so PDFium gets the file at once.
    QTemporaryDir tmp;
    TEnvVar tmpdir("TMPDIR", tmp.path().toUtf8());
    TRenderTimeLimit limit(1500);
    TCurrentDir cwd(Empty.path());
    form->rbEPorto->setChecked(true);
    form->cbEnvelope->setCurrentIndex(efDinLang);
    form->edPdf->setText(Pdf(QStringLiteral("verschachtelt.pdf"), NestedFormsPdf()));
    form->PreviewClick(nullptr);
    const QString status = form->lblStatus->text();
    // Which bound it meets first depends on the machine's speed.
    EXPECT_TRUE(status == QStringLiteral("PDFium hat zu lange benötigt.")
                || status == QStringLiteral("Beim Umwandeln der PDF-Seite ist PDFium der Speicher ausgegangen."))
        << status.toStdString();
    EXPECT_EQ(ChildProcessCount(), 0);
    EXPECT_TRUE(FolderIsEmpty(tmp.path()));

    form->edPdf->setText(Pdf(QStringLiteral("ePorto.pdf"), A4Pdf()));
    form->PreviewClick(nullptr);
    EXPECT_EQ(form->lblStatus->text(), QStringLiteral("Vorschau aktualisiert: PDFium-Fallback."));
    ExpectImprintAt(295, 339);
    EXPECT_EQ(ChildProcessCount(), 0);
    EXPECT_TRUE(FolderIsEmpty(tmp.path()));
}

TEST_F(EPortoTest, FifoInEitherPdfFieldIsRefusedWithoutBlocking)
{
    // Both renderers are there: the script refuses the FIFO, and PDFium must not be left
    // waiting in open() for a writer that never comes. A regression ends at the time limit.
    const QString fifo = Files.filePath(QStringLiteral("Porto-Röhre.pdf"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    TRenderTimeLimit limit(20000);
    TCurrentDir cwd(BuildDir());
    const QString refused = QStringLiteral("Die PDF-Datei konnte nicht geöffnet werden.");

    form->rbEPorto->setChecked(true);
    form->cbEnvelope->setCurrentIndex(efDinLang);
    form->edPdf->setText(fifo);
    form->PreviewClick(nullptr);
    EXPECT_EQ(form->lblStatus->text(), refused) << "online-postage field";

    form->rbNoStamp->setChecked(true);
    form->cbEnvelope->setCurrentIndex(efLetterPdf);
    form->edLetterPdf->setText(fifo);
    form->PreviewClick(nullptr);
    EXPECT_EQ(form->lblStatus->text(), refused) << "letter field";
    EXPECT_EQ(ChildProcessCount(), 0);
}

} // namespace
