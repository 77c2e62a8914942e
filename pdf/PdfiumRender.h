#pragma once

#include <cstddef>
#include <cstdint>

// The PDFium render itself, free of Qt, so that the helper process that renders for the
// program (velmora-pdfium) and the program's own binding share one call sequence, one
// set of size checks and one set of outcomes.

// The fifteen entry points the render uses, in the order they are bound.
struct TPdfiumEntryPoints {
    void (*InitLibrary)() = nullptr;
    void (*DestroyLibrary)() = nullptr;
    void* (*LoadDocument)(const char* path, const char* password) = nullptr;
    void (*CloseDocument)(void* document) = nullptr;
    int (*GetPageCount)(void* document) = nullptr;
    void* (*LoadPage)(void* document, int index) = nullptr;
    void (*ClosePage)(void* page) = nullptr;
    double (*GetPageWidth)(void* page) = nullptr;
    double (*GetPageHeight)(void* page) = nullptr;
    void* (*BitmapCreate)(int width, int height, int alpha) = nullptr;
    void (*BitmapDestroy)(void* bitmap) = nullptr;
    void* (*BitmapGetBuffer)(void* bitmap) = nullptr;
    int (*BitmapGetStride)(void* bitmap) = nullptr;
    void (*BitmapFillRect)(void* bitmap, int left, int top, int width, int height, unsigned long color) = nullptr;
    void (*RenderPageBitmap)(void* bitmap, void* page, int x, int y, int sizeX, int sizeY, int rotate,
                             int flags) = nullptr;
};

constexpr int kPdfiumEntryPointCount = 15;

// The entry points' names, in binding order.
extern const char* const kPdfiumEntryPointNames[kPdfiumEntryPointCount];

// Resolves the entry points of a loaded library one after the other in binding order.
// Returns -1 when all are there, else the index of the first missing one (in that case
// the entry points before it are set and the rest are not).
int BindPdfiumEntryPoints(void* library, TPdfiumEntryPoints& entry);

// How a render ended. The numbers travel between the helper process and the program.
enum class TPdfiumOutcome : int {
    Rendered = 0,
    NotLoaded = 1,         // the library file could not be loaded
    EntryPointMissing = 2, // the library lacks an entry point
    CannotOpen = 3,        // not a regular file, or PDFium cannot open it
    NoPage = 4,
    PageNotLoaded = 5,
    NoBitmap = 6,          // the page's image is too large, or PDFium cannot make it
    InvalidBuffer = 7,     // no buffer, or a stride too short for the rows
    OutOfMemory = 8,       // no memory for the image handed back
    Last = OutOfMemory
};

// Receives the page's pixels. Take is called once, when the size is known, and returns
// memory for height rows of bytesPerLine bytes each (at least width x 4), or null when it
// cannot be had. pdfiumStride is the row distance in PDFium's own bitmap.
class TPdfiumPageSink {
public:
    virtual unsigned char* Take(int width, int height, std::int64_t pdfiumStride, std::int64_t& bytesPerLine) = 0;

protected:
    ~TPdfiumPageSink() = default;
};

// Largest image either side may hold (PDFium's buffer and the one handed back): a page
// beyond it is refused before anything is allocated.
constexpr std::int64_t kPdfiumMaxBitmapBytes = std::int64_t(1) << 30;

// Renders the first page of the PDF at utf8Path at dpi, upright, white where the page is
// empty, each pixel a 32-bit word with blue in the low byte and 0xFF in the high byte, as
// many pixels as the page's points x dpi / 72 (rounded, halves away from zero). Only a
// regular file is handed to PDFium: a FIFO or a device would block it or worse. Document,
// page and PDFium bitmap are released on every path.
TPdfiumOutcome RenderPdfiumFirstPage(const TPdfiumEntryPoints& entry, const char* utf8Path, int dpi,
                                     TPdfiumPageSink& sink);
