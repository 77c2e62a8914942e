#include "pdf/PdfiumRender.h"

#include "platform/NativeLibrary.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include <sys/stat.h>

const char* const kPdfiumEntryPointNames[kPdfiumEntryPointCount] = {
    "FPDF_InitLibrary",      "FPDF_DestroyLibrary",  "FPDF_LoadDocument",    "FPDF_CloseDocument",
    "FPDF_GetPageCount",     "FPDF_LoadPage",        "FPDF_ClosePage",       "FPDF_GetPageWidth",
    "FPDF_GetPageHeight",    "FPDFBitmap_Create",    "FPDFBitmap_Destroy",   "FPDFBitmap_GetBuffer",
    "FPDFBitmap_GetStride",  "FPDFBitmap_FillRect",  "FPDF_RenderPageBitmap",
};

namespace {

template <typename T>
bool Bind(void* library, int index, T& target)
{
    target = reinterpret_cast<T>(platform::ResolveSymbol(library, kPdfiumEntryPointNames[index]));
    return target != nullptr;
}

// Opened document, page and PDFium bitmap of one render, given back in reverse order on
// every path out of the render.
struct TRenderResources {
    const TPdfiumEntryPoints& Entry;
    void* Document = nullptr;
    void* Page = nullptr;
    void* Bitmap = nullptr;

    ~TRenderResources()
    {
        if (Bitmap) Entry.BitmapDestroy(Bitmap);
        if (Page) Entry.ClosePage(Page);
        if (Document) Entry.CloseDocument(Document);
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
std::int64_t PixelsOf(double points, int dpi)
{
    const double px = std::round(points * dpi / 72.0);
    if (!std::isfinite(px) || px < 1.0 || px > 2147483647.0) return 0;
    return static_cast<std::int64_t>(px);
}

// PDFium opens whatever the path names; a FIFO would block it in open() for good and a
// device file is no document. Only a regular file goes on.
bool IsRegularFile(const char* path)
{
    struct stat st {};
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

int BindPdfiumEntryPoints(void* library, TPdfiumEntryPoints& e)
{
    int i = 0;
    if (!Bind(library, i, e.InitLibrary)) return i;
    if (!Bind(library, ++i, e.DestroyLibrary)) return i;
    if (!Bind(library, ++i, e.LoadDocument)) return i;
    if (!Bind(library, ++i, e.CloseDocument)) return i;
    if (!Bind(library, ++i, e.GetPageCount)) return i;
    if (!Bind(library, ++i, e.LoadPage)) return i;
    if (!Bind(library, ++i, e.ClosePage)) return i;
    if (!Bind(library, ++i, e.GetPageWidth)) return i;
    if (!Bind(library, ++i, e.GetPageHeight)) return i;
    if (!Bind(library, ++i, e.BitmapCreate)) return i;
    if (!Bind(library, ++i, e.BitmapDestroy)) return i;
    if (!Bind(library, ++i, e.BitmapGetBuffer)) return i;
    if (!Bind(library, ++i, e.BitmapGetStride)) return i;
    if (!Bind(library, ++i, e.BitmapFillRect)) return i;
    if (!Bind(library, ++i, e.RenderPageBitmap)) return i;
    return -1;
}

TPdfiumOutcome RenderPdfiumFirstPage(const TPdfiumEntryPoints& entry, const char* utf8Path, int dpi,
                                     TPdfiumPageSink& sink)
{
    TRenderResources res{entry};

    if (!IsRegularFile(utf8Path)) return TPdfiumOutcome::CannotOpen;
    res.Document = entry.LoadDocument(utf8Path, nullptr);
    if (!res.Document) return TPdfiumOutcome::CannotOpen;

    // PDFium opens a document with an empty page tree without complaint.
    if (entry.GetPageCount(res.Document) < 1) return TPdfiumOutcome::NoPage;

    res.Page = entry.LoadPage(res.Document, 0);
    if (!res.Page) return TPdfiumOutcome::PageNotLoaded;

    const double widthPt = StatedPoints(entry.GetPageWidth(res.Page));
    const double heightPt = StatedPoints(entry.GetPageHeight(res.Page));
    const std::int64_t width = PixelsOf(widthPt, dpi);
    const std::int64_t height = PixelsOf(heightPt, dpi);
    // Refuse a page whose image cannot sensibly be held before anything large is asked
    // for.
    if (width < 1 || height < 1 || width > kPdfiumMaxBitmapBytes / 4 / height) return TPdfiumOutcome::NoBitmap;
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);

    res.Bitmap = entry.BitmapCreate(w, h, 0);
    if (!res.Bitmap) return TPdfiumOutcome::NoBitmap;

    entry.BitmapFillRect(res.Bitmap, 0, 0, w, h, 0xFFFFFFFFul);
    entry.RenderPageBitmap(res.Bitmap, res.Page, 0, 0, w, h, 0, 0);

    const auto* buffer = static_cast<const unsigned char*>(entry.BitmapGetBuffer(res.Bitmap));
    const std::int64_t stride = entry.BitmapGetStride(res.Bitmap);
    if (!buffer || stride <= 0 || stride < width * 4) return TPdfiumOutcome::InvalidBuffer;

    std::int64_t bytesPerLine = 0;
    unsigned char* target = sink.Take(w, h, stride, bytesPerLine);
    if (!target || bytesPerLine < width * 4) return TPdfiumOutcome::OutOfMemory;

    // PDFium's buffer holds the top row first; a 32-bit page word wants 0xFF in its
    // fourth byte, which PDFium leaves undefined without alpha.
    for (int y = 0; y < h; ++y) {
        const unsigned char* from = buffer + std::int64_t(y) * stride;
        unsigned char* to = target + std::int64_t(y) * bytesPerLine;
        for (int x = 0; x < w; ++x) {
            std::uint32_t word;
            std::memcpy(&word, from + std::size_t(x) * 4, 4);
            word |= 0xFF000000u;
            std::memcpy(to + std::size_t(x) * 4, &word, 4);
        }
    }
    return TPdfiumOutcome::Rendered;
}
