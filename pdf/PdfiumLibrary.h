#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>

// Binding to the PDFium library (libpdfium.so), loaded at run time: the fallback
// rasteriser behind the renderer script. The library file is looked for once, when the
// binding is made: beside the executable first, then through the library search path.
// A missing library is no error (IsLoaded() is false); a library that lacks one of the
// entry points makes the constructor raise "PDFium-Funktion fehlt: <name>".
class TPdfiumLibrary {
public:
    TPdfiumLibrary();
    ~TPdfiumLibrary();
    TPdfiumLibrary(const TPdfiumLibrary&) = delete;
    TPdfiumLibrary& operator=(const TPdfiumLibrary&) = delete;

    bool IsLoaded() const { return FModule != nullptr; }

    // Rasterises the first page of the PDF at dpi into a new Format_RGB32 image, upright,
    // white where the page is empty, as many pixels as the page's points x dpi / 72
    // (rounded, halves away from zero). Raises Exception with a German sentence.
    std::unique_ptr<QImage> RenderFirstPage(const QString& path, int dpi);

    // Largest image either side may hold (PDFium's buffer and the copy): a page beyond it
    // is refused before anything is allocated.
    static constexpr qint64 MaxBitmapBytes = qint64(1) << 30;

    // Test seam: the library files tried in order, in place of the file beside the
    // executable and the bare name. An empty list restores those two.
    static void SetLibraryFilesForTesting(const QStringList& files);

private:
    using TInitLibrary = void (*)();
    using TDestroyLibrary = void (*)();
    using TLoadDocument = void* (*)(const char* path, const char* password);
    using TCloseDocument = void (*)(void* document);
    using TGetPageCount = int (*)(void* document);
    using TLoadPage = void* (*)(void* document, int index);
    using TClosePage = void (*)(void* page);
    using TGetPageWidth = double (*)(void* page);
    using TGetPageHeight = double (*)(void* page);
    using TBitmapCreate = void* (*)(int width, int height, int alpha);
    using TBitmapDestroy = void (*)(void* bitmap);
    using TBitmapGetBuffer = void* (*)(void* bitmap);
    using TBitmapGetStride = int (*)(void* bitmap);
    using TBitmapFillRect = void (*)(void* bitmap, int left, int top, int width, int height, unsigned long color);
    using TRenderPageBitmap = void (*)(void* bitmap, void* page, int x, int y, int sizeX, int sizeY, int rotate,
                                       int flags);

    void Load();
    void Unload();
    void* Require(const char* name);

    void* FModule = nullptr;
    TInitLibrary FInitLibrary = nullptr;
    TDestroyLibrary FDestroyLibrary = nullptr;
    TLoadDocument FLoadDocument = nullptr;
    TCloseDocument FCloseDocument = nullptr;
    TGetPageCount FGetPageCount = nullptr;
    TLoadPage FLoadPage = nullptr;
    TClosePage FClosePage = nullptr;
    TGetPageWidth FGetPageWidth = nullptr;
    TGetPageHeight FGetPageHeight = nullptr;
    TBitmapCreate FBitmapCreate = nullptr;
    TBitmapDestroy FBitmapDestroy = nullptr;
    TBitmapGetBuffer FBitmapGetBuffer = nullptr;
    TBitmapGetStride FBitmapGetStride = nullptr;
    TBitmapFillRect FBitmapFillRect = nullptr;
    TRenderPageBitmap FRenderPageBitmap = nullptr;
};
