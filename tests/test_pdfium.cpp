// The PDFium binding against the real libpdfium.so, and both rasterisers side by side.
#include "pdf/PdfiumLibrary.h"
#include "pdf/WindowsRenderer.h"
#include "platform/Exception.h"
#include "platform/PageImage.h"
#include "support/PdfFixtures.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtGlobal>
#include <gtest/gtest.h>

#include <vector>

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>
#include <sys/stat.h>

using namespace fixtures;

namespace {

class PdfiumTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(QFileInfo::exists(PdfiumLibraryPath()))
            << "libpdfium.so missing: run scripts/PDFium_holen_Linux64.sh on the build folder";
        TPdfiumLibrary::SetLibraryFilesForTesting({PdfiumLibraryPath()});
        Pdfium = new TPdfiumLibrary;
    }
    static void TearDownTestSuite()
    {
        delete Pdfium;
        Pdfium = nullptr;
        TPdfiumLibrary::SetLibraryFilesForTesting({});
    }

    QString Write(const QString& name, const QByteArray& bytes) { return WriteFile(Dir.filePath(name), bytes); }

    // A FIFO nobody writes to: opening it for reading would wait for ever.
    QString Fifo(const QString& name)
    {
        const QString path = Dir.filePath(name);
        EXPECT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return path;
    }

    // Renders and reports the exception's message, or "" on success.
    QString FailureOf(const QString& path, int dpi = 300)
    {
        try {
            Pdfium->RenderFirstPage(path, dpi);
        } catch (const Exception& e) {
            return e.Message();
        }
        return QString();
    }

    static TPdfiumLibrary* Pdfium;
    QTemporaryDir Dir;
};
TPdfiumLibrary* PdfiumTest::Pdfium = nullptr;

// Every pixel word carries 0xFF in its fourth byte, as Format_RGB32 requires.
bool AllOpaque(const QImage& img)
{
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((line[x] >> 24) != 0xFF) return false;
    }
    return true;
}

// The pattern page's marks where they must be at 300 dpi on a page heightPx high.
void ExpectPatternAt300Dpi(const QImage& img)
{
    SCOPED_TRACE(testing::Message() << img.width() << " x " << img.height());
    EXPECT_TRUE(Near(img.pixel(3, 3), Qt::black)) << "page top-left corner square (row 0 is the top)";
    EXPECT_TRUE(Near(img.pixel(3, img.height() - 4), Qt::white)) << "bottom-left stays white";
    EXPECT_TRUE(Near(img.pixel(img.width() - 4, img.height() - 4), Qt::black)) << "bottom-right square";
    // Imprint rectangle from 158.3/366.7 px: corner square up to 241.7/450, red beyond.
    EXPECT_TRUE(Near(img.pixel(160, 369), CornerColor()));
    EXPECT_TRUE(Near(img.pixel(239, 447), CornerColor()));
    EXPECT_TRUE(Near(img.pixel(700, 600), ImprintColor()));
    EXPECT_TRUE(Near(img.pixel(1189, 864), ImprintColor())) << "bottom-right of the imprint rectangle";
    EXPECT_TRUE(Near(img.pixel(1195, 870), Qt::white)) << "gap outside the imprint rectangle";
    EXPECT_TRUE(Near(img.pixel(120, 600), FrameColor()));
}

TEST_F(PdfiumTest, PageSizeInPixelsIsPointsTimesDpiOver72RoundedHalfAway)
{
    struct Case {
        const char* name;
        QByteArray pdf;
        int width, height;
    } cases[] = {
        {"us-letter", UsLetterPdf(), 2550, 3300},
        {"a4", A4Pdf(), 2479, 3508},
        {"landscape", LandscapePdf(), 3508, 2479},
        {"100.2pt", BlankPdf(100.2, 50), 418, 208},  // 417.5 and 208.33
        {"two-pages", TwoPagePdf(), 2479, 3508},     // the landscape second page is never looked at
    };
    ASSERT_TRUE(Pdfium->IsLoaded());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto img = Pdfium->RenderFirstPage(Write(QString::fromLatin1(c.name) + ".pdf", c.pdf), 300);
        ASSERT_TRUE(img);
        EXPECT_EQ(img->format(), QImage::Format_RGB32);
        EXPECT_EQ(img->width(), c.width);
        EXPECT_EQ(img->height(), c.height);
        EXPECT_TRUE(AllOpaque(*img));
    }
}

TEST_F(PdfiumTest, PageArrivesUprightWithThePatternInPlace)
{
    auto a4 = Pdfium->RenderFirstPage(Write("a4.pdf", A4Pdf()), 300);
    ExpectPatternAt300Dpi(*a4);
    auto second = Pdfium->RenderFirstPage(Write("two.pdf", TwoPagePdf()), 300);
    ExpectPatternAt300Dpi(*second);

    auto blank = Pdfium->RenderFirstPage(Write("blank.pdf", BlankPdf(100.2, 50)), 300);
    for (int y = 0; y < blank->height(); ++y)
        for (int x = 0; x < blank->width(); ++x) ASSERT_EQ(blank->pixel(x, y), 0xFFFFFFFFu) << x << "," << y;
}

TEST_F(PdfiumTest, PathWithUmlautsAndBlanksOpens)
{
    const QString path = Write(QStringLiteral("Ordner äöü ß/Brief für Müller é.pdf"), A4Pdf());
    auto img = Pdfium->RenderFirstPage(path, 300);
    EXPECT_EQ(img->width(), 2479);
}

TEST_F(PdfiumTest, BadInputEndsInOneSentenceAndTheBindingStaysUsable)
{
    const QString opened = QStringLiteral("Die PDF-Datei konnte nicht geöffnet werden.");
    const struct {
        const char* name;
        QString path;
        QString message;
    } cases[] = {
        {"missing", Dir.filePath("fehlt.pdf"), opened},
        {"folder", Dir.path(), opened},
        {"empty", Write("leer.pdf", {}), opened},
        {"text", Write("text.pdf", "Das ist kein PDF.\n"), opened},
        {"truncated", Write("kaputt.pdf", TruncatedPdf()), opened},
        {"password", Write("passwort.pdf", PasswordPdf()), opened},
        {"pageless", Write("leer-seiten.pdf", PagelessPdf()), QStringLiteral("Die PDF-Datei enthält keine Seite.")},
        {"huge", Write("riesig.pdf", HugePagePdf()), QStringLiteral("PDFium konnte keinen Bildpuffer anlegen.")},
        {"fifo", Fifo("röhre.pdf"), opened},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FailureOf(c.path), c.message);
        EXPECT_TRUE(Pdfium->IsLoaded());
        // The next call starts afresh.
        EXPECT_EQ(Pdfium->RenderFirstPage(Write("ok.pdf", A4Pdf()), 300)->width(), 2479);
    }
}

TEST_F(PdfiumTest, ResolutionWithoutPixelsIsRefusedBeforeAllocating)
{
    const QString path = Write("a4.pdf", A4Pdf());
    for (int dpi : {0, -300})
        EXPECT_EQ(FailureOf(path, dpi), QStringLiteral("PDFium konnte keinen Bildpuffer anlegen.")) << dpi;
    EXPECT_EQ(Pdfium->RenderFirstPage(path, 72)->size(), QSize(595, 842));
}

TEST(PdfiumBinding, MissingLibraryLeavesAnUnloadedBindingThatSaysWhatToDo)
{
    QTemporaryDir dir;
    TPdfiumLibrary::SetLibraryFilesForTesting({dir.filePath("libpdfium.so"), dir.filePath("nirgends/libpdfium.so")});
    TPdfiumLibrary binding;
    TPdfiumLibrary::SetLibraryFilesForTesting({});
    EXPECT_FALSE(binding.IsLoaded());
    try {
        binding.RenderFirstPage(dir.filePath("a.pdf"), 300);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("libpdfium.so wurde nicht gefunden. Bitte zuerst PDFium_holen_Linux64.sh ausführen."));
    }
}

TEST(PdfiumBinding, LibraryWithoutTheEntryPointsIsRefusedAndReleased)
{
    // A real shared library that is not PDFium: Qt's core library.
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&qVersion), &info), 0);
    const QString qtCore = QString::fromLocal8Bit(info.dli_fname);
    TPdfiumLibrary::SetLibraryFilesForTesting({qtCore});
    try {
        TPdfiumLibrary binding;
        ADD_FAILURE() << "constructor did not raise";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("PDFium-Funktion fehlt: FPDF_InitLibrary"));
    }
    // The first candidate that loads decides; a later PDFium is not looked for.
    TPdfiumLibrary::SetLibraryFilesForTesting({qtCore, PdfiumLibraryPath()});
    EXPECT_THROW(TPdfiumLibrary(), Exception);
    // Beside the executable first: a real library there wins over the next candidate.
    TPdfiumLibrary::SetLibraryFilesForTesting({PdfiumLibraryPath(), qtCore});
    TPdfiumLibrary binding;
    TPdfiumLibrary::SetLibraryFilesForTesting({});
    EXPECT_TRUE(binding.IsLoaded());
}

TEST(PdfiumBinding, TwoBindingsAtOnceDoNotPullTheLibraryFromUnderEachOther)
{
    QTemporaryDir dir;
    const QString path = WriteFile(dir.filePath("a4.pdf"), A4Pdf());
    TPdfiumLibrary::SetLibraryFilesForTesting({PdfiumLibraryPath()});
    auto first = std::make_unique<TPdfiumLibrary>();
    {
        TPdfiumLibrary second;
        EXPECT_EQ(second.RenderFirstPage(path, 300)->width(), 2479);
    }
    TPdfiumLibrary::SetLibraryFilesForTesting({});
    ExpectPatternAt300Dpi(*first->RenderFirstPage(path, 300));
}

// A binding on the real library, for the tests that set both rasterisers side by side.
std::unique_ptr<TPdfiumLibrary> LoadedPdfium()
{
    TPdfiumLibrary::SetLibraryFilesForTesting({PdfiumLibraryPath()});
    auto pdfium = std::make_unique<TPdfiumLibrary>();
    TPdfiumLibrary::SetLibraryFilesForTesting({});
    EXPECT_TRUE(pdfium->IsLoaded()) << PdfiumLibraryPath().toStdString();
    return pdfium;
}

// The script's page, or null with its message.
std::unique_ptr<QImage> ScriptPage(const QString& path, QString* message = nullptr)
{
    try {
        return RenderPdfWithWindows(path, 300);
    } catch (const Exception& e) {
        if (message) *message = e.Message();
        return nullptr;
    }
}

// The script renderer (poppler) and PDFium deliver the same pixels for the same page.
TEST(BothRasterisers, SamePixelSizeAndPatternAtTheSamePlace)
{
    QTemporaryDir dir;
    TPdfiumLibrary::SetLibraryFilesForTesting({PdfiumLibraryPath()});
    TPdfiumLibrary pdfium;
    TPdfiumLibrary::SetLibraryFilesForTesting({});
    ASSERT_TRUE(pdfium.IsLoaded());
    const struct {
        const char* name;
        QByteArray pdf;
        QSize size;
    } cases[] = {
        {"a4", A4Pdf(), {2479, 3508}},
        {"letter", UsLetterPdf(), {2550, 3300}},
        {"landscape", LandscapePdf(), {3508, 2479}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = WriteFile(dir.filePath(QStringLiteral("Porto %1 ä.pdf").arg(c.name)), c.pdf);
        std::unique_ptr<QImage> script;
        try {
            script = RenderPdfWithWindows(path, 300);
        } catch (const Exception& e) {
            FAIL() << "renderer script: " << e.what();
        }
        auto inProcess = pdfium.RenderFirstPage(path, 300);
        ASSERT_TRUE(script);
        EXPECT_EQ(script->format(), QImage::Format_RGB32);
        EXPECT_EQ(inProcess->size(), c.size);
        EXPECT_EQ(script->size(), c.size);
        ExpectPatternAt300Dpi(*script);
        ExpectPatternAt300Dpi(*inProcess);
        // Along the imprint's edges the two agree to within anti-aliasing.
        int differing = 0;
        for (int y = 300; y < 940; y += 3)
            for (int x = 100; x < 1260; x += 3)
                if (!Near(script->pixel(x, y), QColor::fromRgb(inProcess->pixel(x, y)), 60)) ++differing;
        EXPECT_LT(differing, 400) << "pixels that differ between the renderers";
    }
}

// Bounding box of the pixels of one colour (within a tight tolerance, so the blends of
// anti-aliased edges stay out).
QRect ColourBox(const QImage& img, const QColor& colour)
{
    int l = img.width(), t = img.height(), r = -1, b = -1;
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if (!Near(line[x], colour, 30)) continue;
            l = std::min(l, x);
            r = std::max(r, x);
            t = std::min(t, y);
            b = std::max(b, y);
        }
    }
    return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

// A rectangle of the upright A4 page (points from its top-left corner) where it lies once
// the page is turned clockwise by quarter turns, in pixels at 300 dpi.
QRect TurnedPx(const QRectF& pt, int quarterTurns)
{
    const double w = 595, h = 842;
    QRectF turned;
    switch (quarterTurns) {
    case 0: turned = pt; break;
    case 1: turned = QRectF(QPointF(h - pt.bottom(), pt.left()), QPointF(h - pt.top(), pt.right())); break;
    case 2: turned = QRectF(QPointF(w - pt.right(), h - pt.bottom()), QPointF(w - pt.left(), h - pt.top())); break;
    default: turned = QRectF(QPointF(pt.top(), w - pt.right()), QPointF(pt.bottom(), w - pt.left())); break;
    }
    const double k = 300.0 / 72;
    return QRect(QPoint(qRound(turned.left() * k), qRound(turned.top() * k)),
                 QPoint(qRound(turned.right() * k) - 1, qRound(turned.bottom() * k) - 1));
}

// Each edge within the given number of pixels.
bool Close(const QRect& a, const QRect& b, int px)
{
    return std::abs(a.left() - b.left()) <= px && std::abs(a.top() - b.top()) <= px
        && std::abs(a.right() - b.right()) <= px && std::abs(a.bottom() - b.bottom()) <= px;
}

std::string Str(const QRect& r)
{
    return QStringLiteral("(%1,%2)-(%3,%4)").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom()).toStdString();
}

// A turned first page comes out of both renderers at the turned size, to the pixel, with
// the imprint and its corner square in the same place. PDFium turns by whole quarter turns
// towards zero from the page's /Rotate (45 stays upright, -90 is 270, 315 is 270). poppler
// reports every value brought into 0..359 (-45 as 315), so the script refuses every value
// that is no multiple of 90 and the program's fallback delivers PDFium's page. A real
// number poppler does not see at all: that page stays upright there.
TEST(BothRasterisers, RotatedFirstPagesComeOutAlike)
{
    QTemporaryDir dir;
    auto pdfium = LoadedPdfium();
    ASSERT_TRUE(pdfium->IsLoaded());
    enum Script { Alike, Refuses, Upright };
    const struct {
        const char* rotate;
        int quarterTurns; // clockwise, as PDFium turns the page
        Script script;
    } cases[] = {
        {"0", 0, Alike},     {"90", 1, Alike},    {"-90", 3, Alike},   {"180", 2, Alike},    {"270", 3, Alike},
        {"450", 1, Alike},   {"-180", 2, Alike},  {"45", 0, Refuses},  {"-45", 0, Refuses},  {"135", 1, Refuses},
        {"-100", 3, Refuses}, {"315", 3, Refuses}, {"271", 3, Refuses}, {"300", 3, Refuses}, {"90.0", 1, Upright},
    };
    const QRectF imprint(QPointF(kImprintLeftPt, kImprintTopPt), QPointF(kImprintRightPt, kImprintBottomPt));
    const QRectF corner(QPointF(kImprintLeftPt, kImprintTopPt),
                        QPointF(kImprintLeftPt + kCornerSquarePt, kImprintTopPt + kCornerSquarePt));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "/Rotate " << c.rotate);
        const QString path = WriteFile(dir.filePath(QStringLiteral("gedreht %1.pdf").arg(QLatin1String(c.rotate))),
                                       RotatedPdf(c.rotate));
        const QSize size = c.quarterTurns % 2 ? QSize(3508, 2479) : QSize(2479, 3508);

        auto inProcess = pdfium->RenderFirstPage(path, 300);
        ASSERT_TRUE(inProcess);
        EXPECT_EQ(inProcess->size(), size);
        EXPECT_TRUE(Close(ColourBox(*inProcess, ImprintColor()), TurnedPx(imprint, c.quarterTurns), 2))
            << Str(ColourBox(*inProcess, ImprintColor())) << " vs " << Str(TurnedPx(imprint, c.quarterTurns));
        EXPECT_TRUE(Close(ColourBox(*inProcess, CornerColor()), TurnedPx(corner, c.quarterTurns), 2))
            << Str(ColourBox(*inProcess, CornerColor()));

        QString message;
        const std::unique_ptr<QImage> script = ScriptPage(path, &message);
        if (c.script == Refuses) {
            EXPECT_FALSE(script);
            EXPECT_TRUE(message.contains(QStringLiteral("Grad gedreht"))) << message.toStdString();
            continue;
        }
        EXPECT_TRUE(script) << message.toStdString();
        if (!script) continue;
        if (c.script == Upright) {
            EXPECT_EQ(script->size(), QSize(2479, 3508));
            EXPECT_TRUE(Close(ColourBox(*script, ImprintColor()), TurnedPx(imprint, 0), 2));
            continue;
        }
        EXPECT_EQ(script->size(), size);
        for (const QColor& colour : {ImprintColor(), CornerColor(), FrameColor()}) {
            const QRect a = ColourBox(*script, colour), b = ColourBox(*inProcess, colour);
            EXPECT_FALSE(a.isEmpty());
            EXPECT_TRUE(Close(a, b, 1)) << Str(a) << " vs " << Str(b);
        }
    }
}

// Neither renderer draws annotations or form fields: the page the user gets does not
// depend on which renderer ran.
TEST(BothRasterisers, AnnotationsAndFormFieldsAreLeftOut)
{
    QTemporaryDir dir;
    const QString path = WriteFile(dir.filePath(QStringLiteral("Kommentar.pdf")), AnnotatedPdf());
    const QRectF areas[] = {AnnotationRectPt(), FormFieldRectPt()};

    // The fixture's annotations are there to be drawn: poppler draws them when asked to.
    QProcess drawn;
    drawn.start(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("72"),
                                             QStringLiteral("-singlefile"), path, dir.filePath(QStringLiteral("mit"))});
    ASSERT_TRUE(drawn.waitForFinished(60000));
    const QImage withAnnotations(dir.filePath(QStringLiteral("mit.png")));
    ASSERT_FALSE(withAnnotations.isNull());
    for (const QRectF& area : areas)
        EXPECT_TRUE(Near(withAnnotations.pixel(area.center().toPoint()), Qt::black)) << "fixture: " << Str(area.toRect());

    auto pdfium = LoadedPdfium();
    ASSERT_TRUE(pdfium->IsLoaded());
    QString message;
    const std::unique_ptr<QImage> script = ScriptPage(path, &message);
    ASSERT_TRUE(script) << message.toStdString();
    const std::unique_ptr<QImage> inProcess = pdfium->RenderFirstPage(path, 300);
    for (const QImage* page : {script.get(), inProcess.get()}) {
        SCOPED_TRACE(page == script.get() ? "script" : "PDFium");
        ExpectPatternAt300Dpi(*page);
        for (const QRectF& area : areas) {
            const QRect px = TurnedPx(area, 0).adjusted(-2, -2, 2, 2);
            EXPECT_TRUE(ColourBox(page->copy(px), Qt::black).isEmpty()) << "ink in " << Str(px);
        }
    }
}

// The page the helper process hands back is the page the binding rendered in the
// program's own process before it had a helper, pixel for pixel: with every page still
// held while the next is rendered, and again with each let go before the next, larger and
// smaller pages in turn.
TEST_F(PdfiumTest, HelperImageEqualsTheInProcessRender)
{
    const QStringList paths{Write("a4.pdf", A4Pdf()), Write("quer.pdf", LandscapePdf()),
                            Write("klein.pdf", BlankPdf(100.2, 50)), Write("voll.pdf", FullBleedPdf())};
    std::vector<std::unique_ptr<QImage>> references;
    TPdfiumLibrary::SetInProcessRenderForTesting(true);
    for (const QString& path : paths) references.push_back(Pdfium->RenderFirstPage(path, 300));
    TPdfiumLibrary::SetInProcessRenderForTesting(false);

    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::unique_ptr<QImage>> held;
        for (const QString& path : paths) held.push_back(Pdfium->RenderFirstPage(path, 300));
        for (size_t i = 0; i < held.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "pass " << pass << ", " << paths[int(i)].toStdString());
            ASSERT_EQ(held[i]->format(), QImage::Format_RGB32);
            ASSERT_EQ(held[i]->size(), references[i]->size());
            EXPECT_TRUE(*held[i] == *references[i]);
        }
        // One page at a time, each let go before the next.
        for (size_t i = 0; i < paths.size(); ++i)
            EXPECT_TRUE(*Pdfium->RenderFirstPage(paths[int(i)], 300) == *references[i]) << i;
    }
    // The helper's image is mapped read-only; drawing on it works on a copy.
    const std::unique_ptr<QImage> page = Pdfium->RenderFirstPage(paths[0], 300);
    QImage drawn = *page;
    drawn.setPixel(0, 0, 0xFF123456u);
    EXPECT_EQ(drawn.pixel(0, 0), 0xFF123456u);
    EXPECT_EQ(page->pixel(0, 0), references[0]->pixel(0, 0));
    EXPECT_EQ(ChildProcessCount(), 0);
}

// Failures real PDFium shows only on documents nobody can make on demand, through a
// stand-in library, each through the helper process.
TEST(PdfiumHelper, EveryWayTheHelperCanFailGivesItsSentence)
{
    QTemporaryDir dir;
    const QString pdf = WriteFile(dir.filePath("a.pdf"), A4Pdf());
    TPdfiumLibrary::SetLibraryFilesForTesting({PdfiumStubPath()});
    TPdfiumLibrary stub;
    TPdfiumLibrary::SetLibraryFilesForTesting({});
    ASSERT_TRUE(stub.IsLoaded());
    const QString noBuffer = QStringLiteral("PDFium lieferte keinen gültigen Bildpuffer.");
    const struct {
        const char* mode;
        QString message;
    } cases[] = {
        {"nopage", QStringLiteral("Die erste PDF-Seite konnte nicht geladen werden.")},
        {"nobitmap", QStringLiteral("PDFium konnte keinen Bildpuffer anlegen.")},
        {"nobuffer", noBuffer},
        {"stride", noBuffer},
        {"abort", QStringLiteral("PDFium ist beim Umwandeln der PDF-Seite abgebrochen.")},
#if !defined(VELMORA_SANITIZE)
        // The sanitizer build sets no address space limit, so this one would not end.
        {"hog", QStringLiteral("Beim Umwandeln der PDF-Seite ist PDFium der Speicher ausgegangen.")},
        // One large request fails while well over half the address space is in use: what
        // is still free says nothing about that.
        {"spike", QStringLiteral("Beim Umwandeln der PDF-Seite ist PDFium der Speicher ausgegangen.")},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        {
            TEnvVar mode("VELMORA_PDFIUM_STUB", QByteArray(c.mode));
            try {
                stub.RenderFirstPage(pdf, 300);
                ADD_FAILURE() << "no exception";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), c.message);
            }
        }
        // The binding stays loaded and the next render starts afresh: the stand-in's
        // blank page of 72 x 36 pt.
        EXPECT_TRUE(stub.IsLoaded());
        EXPECT_EQ(stub.RenderFirstPage(pdf, 300)->size(), QSize(300, 150));
        EXPECT_EQ(ChildProcessCount(), 0);
    }
}

#if !defined(VELMORA_SANITIZE)
// Real PDFium on a real document that needs more memory than the helper may have (under
// a smaller address space limit, so the test ends in a second or two): the user reads
// that memory ran out, also where the C library would otherwise end the helper without a
// word when it first makes PDFium's thread-local data.
TEST(PdfiumHelper, DocumentThatExhaustsMemoryIsReportedAsSuch)
{
    QTemporaryDir dir;
    const QString pdf = WriteFile(dir.filePath("riesig.pdf"), HugeContentStreamPdf(32));
    const QString helper = WriteFile(dir.filePath("velmora-pdfium"),
                                     "#!/bin/sh\nulimit -v 262144\nexec '" + PdfiumHelperPath().toUtf8() + "' \"$@\"\n");
    ASSERT_TRUE(QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    auto pdfium = LoadedPdfium();
    ASSERT_TRUE(pdfium->IsLoaded());
    TPdfiumLibrary::SetHelperFileForTesting(helper);
    for (int run = 0; run < 3; ++run) {
        try {
            pdfium->RenderFirstPage(pdf, 300);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Beim Umwandeln der PDF-Seite ist PDFium der Speicher ausgegangen."))
                << run;
        }
    }
    TPdfiumLibrary::SetHelperFileForTesting(PdfiumHelperPath());
}
#endif

std::vector<qint64> PidsIn(const QString& file)
{
    std::vector<qint64> pids;
    QFile f(file);
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.toLongLong() > 0) pids.push_back(line.toLongLong());
    return pids;
}

bool DiesSoon(qint64 pid)
{
    for (int i = 0; i < 100 && !ProcessEnded(pid); ++i) QThread::msleep(20);
    return ProcessEnded(pid);
}

// A process the helper started (through a stand-in library) that lingers with the page
// memory mapped writable and writes over it once the helper has ended. Left in the
// helper's process group, it is ended with the helper and the page handed over stays as
// it was, now and after the next render.
TEST(PdfiumHelper, NothingTheHelperLeftBehindChangesThePageHandedOver)
{
    QTemporaryDir dir;
    const QString pdf = WriteFile(dir.filePath("a.pdf"), A4Pdf());
    const QString pidFile = dir.filePath("pids");
    TPdfiumLibrary::SetLibraryFilesForTesting({PdfiumStubPath()});
    TPdfiumLibrary stub;
    TPdfiumLibrary::SetLibraryFilesForTesting({});
    ASSERT_TRUE(stub.IsLoaded());
    TEnvVar pids("VELMORA_PDFIUM_STUB_PIDS", QFile::encodeName(pidFile));

    std::unique_ptr<QImage> first, second;
    {
        TEnvVar mode("VELMORA_PDFIUM_STUB", QByteArray("linger"));
        first = stub.RenderFirstPage(pdf, 300);
        second = stub.RenderFirstPage(pdf, 300);
    }
    ASSERT_EQ(PidsIn(pidFile).size(), 2u);
    for (qint64 pid : PidsIn(pidFile)) EXPECT_TRUE(DiesSoon(pid)) << pid;
    const QImage firstSeen = first->copy(), secondSeen = second->copy();
    QThread::msleep(100);
    EXPECT_TRUE(*first == firstSeen);
    EXPECT_TRUE(*second == secondSeen);
    EXPECT_EQ(ChildProcessCount(), 0);
}

// Memory of the pages of this process's memory files, in bytes.
qint64 PageMemoryFileBytes()
{
    qint64 bytes = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
        if (!QFile::symLinkTarget(fds.filePath(fd)).contains(QLatin1String("memfd:velmora-page"))) continue;
        struct stat st {};
        if (stat(QFile::encodeName(fds.filePath(fd)).constData(), &st) == 0) bytes += qint64(st.st_blocks) * 512;
    }
    return bytes;
}

// Address space of this process in bytes.
qint64 AddressSpace()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return -1;
    return statm.readAll().split(' ').value(0).toLongLong() * sysconf(_SC_PAGESIZE);
}

// A page of 1 GiB of pixels (3900 pt square at 300 dpi: 16250 x 16250) from the helper,
// then an ordinary one: once the large page's image is let go, none of its memory stays
// behind. The same for a page image of that size made in this process. An A4 page's
// memory may stay for the next page.
TEST_F(PdfiumTest, MemoryOfALargePageIsGivenBackWithItsImage)
{
    const QString large = Write("gross.pdf", BlankPdf(3900, 3900));
    const QString a4 = Write("a4.pdf", A4Pdf());
    const qint64 a4Bytes = qint64(2480) * 3508 * 4 + (qint64(2) << 20);
    const qint64 slack = qint64(64) << 20;

    const qint64 before = AddressSpace();
    {
        const std::unique_ptr<QImage> page = Pdfium->RenderFirstPage(large, 300);
        ASSERT_EQ(page->size(), QSize(16250, 16250));
        EXPECT_GE(PageMemoryFileBytes(), page->sizeInBytes());
    }
    EXPECT_LE(PageMemoryFileBytes(), a4Bytes);
    Pdfium->RenderFirstPage(a4, 300);
    EXPECT_LE(PageMemoryFileBytes(), a4Bytes);
    EXPECT_LT(AddressSpace() - before, a4Bytes + slack);

    {
        const QImage page = platform::NewRgb32Image(16250, 16250);
        ASSERT_FALSE(page.isNull());
        // An A4 page's memory kept from an earlier page may have made room for it.
        EXPECT_GE(AddressSpace() - before + a4Bytes, page.sizeInBytes());
    }
    EXPECT_LT(AddressSpace() - before, a4Bytes + slack);
    const QImage ordinary = platform::NewRgb32Image(2480, 3508);
    EXPECT_LT(AddressSpace() - before, a4Bytes + slack);
}

// The page memory file an image lies in (its inode number), read from this process's
// mappings; 0 when the image lies in none.
quint64 PageMemoryFileOf(const QImage& image)
{
    const auto address = quintptr(image.constBits());
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        if (!line.contains("memfd:velmora-page")) continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        const QList<QByteArray> range = fields.value(0).split('-');
        bool ok = false;
        const quintptr from = range.value(0).toULongLong(&ok, 16), to = range.value(1).toULongLong(nullptr, 16);
        if (ok && address >= from && address < to) return fields.value(4).toULongLong();
    }
    return 0;
}

// The memory of a page whose image has gone takes the next page, smaller or of the same
// size, so it is not found and zeroed anew for every render; whatever the earlier page left
// there shows nowhere. A page still held keeps its memory to itself.
TEST_F(PdfiumTest, PageMemoryOfAnImageThatHasGoneTakesTheNextPage)
{
    const QString a4 = Write("a4.pdf", A4Pdf());
    const QString blank = Write("leer.pdf", BlankPdf(300, 200));
    TPdfiumLibrary::SetInProcessRenderForTesting(true);
    const std::unique_ptr<QImage> reference = Pdfium->RenderFirstPage(a4, 300);
    TPdfiumLibrary::SetInProcessRenderForTesting(false);

    quint64 file = 0;
    {
        const std::unique_ptr<QImage> page = Pdfium->RenderFirstPage(a4, 300);
        file = PageMemoryFileOf(*page);
        ASSERT_NE(file, 0u) << "the page does not lie in a page memory file";
        EXPECT_TRUE(*page == *reference);
    }
    {
        const std::unique_ptr<QImage> page = Pdfium->RenderFirstPage(blank, 300);
        EXPECT_EQ(PageMemoryFileOf(*page), file);
        ASSERT_EQ(page->size(), QSize(1250, 833));
        QImage white(page->size(), QImage::Format_RGB32);
        white.fill(Qt::white);
        EXPECT_TRUE(*page == white) << "the earlier page shows through";
    }
    const std::unique_ptr<QImage> again = Pdfium->RenderFirstPage(a4, 300);
    EXPECT_EQ(PageMemoryFileOf(*again), file);
    EXPECT_TRUE(*again == *reference);
    const std::unique_ptr<QImage> besides = Pdfium->RenderFirstPage(a4, 300);
    EXPECT_NE(PageMemoryFileOf(*besides), file);
    EXPECT_TRUE(*besides == *reference);
    EXPECT_TRUE(*again == *reference);
}

TEST(PdfiumHelper, MissingHelperOrVanishedLibraryIsReportedNotFatal)
{
    QTemporaryDir dir;
    const QString pdf = WriteFile(dir.filePath("a.pdf"), A4Pdf());
    const QString copy = dir.filePath("libpdfium.so");
    ASSERT_TRUE(QFile::copy(PdfiumStubPath(), copy));
    TPdfiumLibrary::SetLibraryFilesForTesting({copy});
    TPdfiumLibrary binding;
    TPdfiumLibrary::SetLibraryFilesForTesting({});
    ASSERT_TRUE(binding.IsLoaded());

    TPdfiumLibrary::SetHelperFileForTesting(dir.filePath("velmora-pdfium"));
    try {
        binding.RenderFirstPage(pdf, 300);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("PDFium konnte nicht gestartet werden."));
    }
    TPdfiumLibrary::SetHelperFileForTesting(PdfiumHelperPath());

    // The library file removed while the program runs: the helper finds none.
    ASSERT_TRUE(QFile::remove(copy));
    try {
        binding.RenderFirstPage(pdf, 300);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("libpdfium.so wurde nicht gefunden. Bitte zuerst PDFium_holen_Linux64.sh ausführen."));
    }
}

} // namespace
