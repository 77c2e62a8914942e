#include "pdf/PdfiumLibrary.h"

#include "platform/Exception.h"
#include "platform/Library.h"
#include "platform/Numbers.h"
#include "platform/PageImage.h"

#include <QCoreApplication>
#include <QDir>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>


namespace {

const char* const kLibraryFile = "libpdfium.so";

QStringList gLibraryFilesForTesting;

// PDFium's initialisation is global to the loaded library, while several bindings may be
// alive at once (each main window holds one). Each library (one module handle per file)
// is initialised by the first binding that loads it and torn down by the last, so no
// binding pulls the state from under another, and a second library file still gets its
// own initialisation.
std::map<void*, int> gInitialisedBindings;

QStringList LibraryFiles()
{
    if (!gLibraryFilesForTesting.isEmpty()) return gLibraryFilesForTesting;
    // The copy beside the executable wins over whatever the search path would find.
    return {QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(kLibraryFile)),
            QLatin1String(kLibraryFile)};
}

// Opened document, page and PDFium bitmap of one render, given back in reverse order on
// every path out of RenderFirstPage.
struct TRenderResources {
    void (*CloseDocument)(void*);
    void (*ClosePage)(void*);
    void (*DestroyBitmap)(void*);
    void* Document = nullptr;
    void* Page = nullptr;
    void* Bitmap = nullptr;

    ~TRenderResources()
    {
        if (Bitmap) DestroyBitmap(Bitmap);
        if (Page) ClosePage(Page);
        if (Document) CloseDocument(Document);
    }
};

// PDFium keeps page sizes in single precision, so a page stated as 100.2 pt wide arrives
// as 100.19999694824219 and would round to one pixel less than the page asks for. The
// shortest decimal that gives back the same float is the size the file states.
double StatedPoints(double reported)
{
    const float single = static_cast<float>(reported);
    if (!std::isfinite(reported) || static_cast<double>(single) != reported) return reported;
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, single);
    double stated = reported;
    if (written.ec == std::errc()) std::from_chars(text, written.ptr, stated);
    return stated;
}

// Pixels of one side at dpi, halves away from zero; 0 when the page gives no usable size.
qint64 PixelsOf(double points, int dpi)
{
    const double px = platform::RoundHalfAway(points * dpi / 72.0);
    if (!std::isfinite(px) || px < 1.0 || px > 2147483647.0) return 0;
    return static_cast<qint64>(px);
}

// The page image in memory the kernel may back with huge pages (see NewRgb32Image).
std::unique_ptr<QImage> NewPageImage(int width, int height)
{
    QImage image = platform::NewRgb32Image(width, height);
    if (image.isNull()) return nullptr;
    return std::make_unique<QImage>(std::move(image));
}

} // namespace

void TPdfiumLibrary::SetLibraryFilesForTesting(const QStringList& files) { gLibraryFilesForTesting = files; }

TPdfiumLibrary::TPdfiumLibrary() { Load(); }

TPdfiumLibrary::~TPdfiumLibrary() { Unload(); }

void TPdfiumLibrary::Load()
{
    FModule = nullptr;
    for (const QString& file : LibraryFiles()) {
        FModule = platform::LoadLibrary(file, platform::LibraryBinding::Isolated);
        if (FModule) break;
    }
    if (!FModule) return;

    try {
        FInitLibrary = reinterpret_cast<TInitLibrary>(Require("FPDF_InitLibrary"));
        FDestroyLibrary = reinterpret_cast<TDestroyLibrary>(Require("FPDF_DestroyLibrary"));
        FLoadDocument = reinterpret_cast<TLoadDocument>(Require("FPDF_LoadDocument"));
        FCloseDocument = reinterpret_cast<TCloseDocument>(Require("FPDF_CloseDocument"));
        FGetPageCount = reinterpret_cast<TGetPageCount>(Require("FPDF_GetPageCount"));
        FLoadPage = reinterpret_cast<TLoadPage>(Require("FPDF_LoadPage"));
        FClosePage = reinterpret_cast<TClosePage>(Require("FPDF_ClosePage"));
        FGetPageWidth = reinterpret_cast<TGetPageWidth>(Require("FPDF_GetPageWidth"));
        FGetPageHeight = reinterpret_cast<TGetPageHeight>(Require("FPDF_GetPageHeight"));
        FBitmapCreate = reinterpret_cast<TBitmapCreate>(Require("FPDFBitmap_Create"));
        FBitmapDestroy = reinterpret_cast<TBitmapDestroy>(Require("FPDFBitmap_Destroy"));
        FBitmapGetBuffer = reinterpret_cast<TBitmapGetBuffer>(Require("FPDFBitmap_GetBuffer"));
        FBitmapGetStride = reinterpret_cast<TBitmapGetStride>(Require("FPDFBitmap_GetStride"));
        FBitmapFillRect = reinterpret_cast<TBitmapFillRect>(Require("FPDFBitmap_FillRect"));
        FRenderPageBitmap = reinterpret_cast<TRenderPageBitmap>(Require("FPDF_RenderPageBitmap"));
        if (gInitialisedBindings[FModule]++ == 0) FInitLibrary();
    } catch (...) {
        platform::FreeLibrary(FModule);
        FModule = nullptr;
        throw;
    }
}

void TPdfiumLibrary::Unload()
{
    if (!FModule) return;
    const auto it = gInitialisedBindings.find(FModule);
    if (it != gInitialisedBindings.end() && --it->second == 0) {
        gInitialisedBindings.erase(it);
        FDestroyLibrary();
    }
    platform::FreeLibrary(FModule);
    FModule = nullptr;
}

void* TPdfiumLibrary::Require(const char* name)
{
    void* address = platform::ResolveSymbol(FModule, name);
    if (!address) throw Exception(QStringLiteral("PDFium-Funktion fehlt: ") + QLatin1String(name));
    return address;
}

std::unique_ptr<QImage> TPdfiumLibrary::RenderFirstPage(const QString& path, int dpi)
{
    if (!IsLoaded())
        throw Exception(QStringLiteral("libpdfium.so wurde nicht gefunden. Bitte zuerst PDFium_holen_Linux64.sh ausführen."));

    const QByteArray utf8Path = path.toUtf8();
    TRenderResources res{FCloseDocument, FClosePage, FBitmapDestroy};

    res.Document = FLoadDocument(utf8Path.constData(), nullptr);
    if (!res.Document) throw Exception(QStringLiteral("Die PDF-Datei konnte nicht geöffnet werden."));

    // PDFium opens a document with an empty page tree without complaint.
    if (FGetPageCount(res.Document) < 1) throw Exception(QStringLiteral("Die PDF-Datei enthält keine Seite."));

    res.Page = FLoadPage(res.Document, 0);
    if (!res.Page) throw Exception(QStringLiteral("Die erste PDF-Seite konnte nicht geladen werden."));

    const double widthPt = StatedPoints(FGetPageWidth(res.Page));
    const double heightPt = StatedPoints(FGetPageHeight(res.Page));
    const qint64 width = PixelsOf(widthPt, dpi);
    const qint64 height = PixelsOf(heightPt, dpi);
    // Refuse a page whose image cannot sensibly be held before anything large is asked
    // for: a failed allocation of that size must not take the program down.
    if (width < 1 || height < 1 || width > MaxBitmapBytes / 4 / height)
        throw Exception(QStringLiteral("PDFium konnte keinen Bildpuffer anlegen."));
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);

    res.Bitmap = FBitmapCreate(w, h, 0);
    if (!res.Bitmap) throw Exception(QStringLiteral("PDFium konnte keinen Bildpuffer anlegen."));

    FBitmapFillRect(res.Bitmap, 0, 0, w, h, 0xFFFFFFFFul);
    FRenderPageBitmap(res.Bitmap, res.Page, 0, 0, w, h, 0, 0);

    const auto* buffer = static_cast<const uchar*>(FBitmapGetBuffer(res.Bitmap));
    const int stride = FBitmapGetStride(res.Bitmap);
    if (!buffer || stride <= 0 || stride < w * 4)
        throw Exception(QStringLiteral("PDFium lieferte keinen gültigen Bildpuffer."));

    std::unique_ptr<QImage> image = NewPageImage(w, h);
    if (!image || image->isNull())
        throw Exception(QStringLiteral("Für das Vorschaubild ist nicht genügend Speicher frei."));

    // PDFium's buffer holds the top row first; Format_RGB32 wants the fourth byte at 0xFF.
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<quint32*>(image->scanLine(y));
        std::memcpy(line, buffer + qint64(y) * stride, size_t(w) * 4);
        for (int x = 0; x < w; ++x) line[x] |= 0xFF000000u;
    }
    return image;
}
