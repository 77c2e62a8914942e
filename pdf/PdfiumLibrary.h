#pragma once

#include "pdf/PdfiumRender.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>

// Binding to the PDFium library (libpdfium.so), loaded at run time: the fallback
// rasteriser behind the renderer script. The library file is looked for once, when the
// binding is made: beside the executable first, then through the library search path.
// A missing library is no error (IsLoaded() is false); a library that lacks one of the
// entry points makes the constructor raise "PDFium-Funktion fehlt: <name>".
//
// A page is rendered by the helper process velmora-pdfium beside the executable, which
// loads the same library file: a document that makes PDFium crash, abort or run out of
// memory ends that process, never the program, and a render is bounded in time like the
// renderer script's.
class TPdfiumLibrary {
public:
    TPdfiumLibrary();
    ~TPdfiumLibrary();
    TPdfiumLibrary(const TPdfiumLibrary&) = delete;
    TPdfiumLibrary& operator=(const TPdfiumLibrary&) = delete;

    bool IsLoaded() const { return FModule != nullptr; }

    // Rasterises the first page of the PDF at dpi into a new Format_RGB32 image, upright,
    // white where the page is empty, as many pixels as the page's points x dpi / 72
    // (rounded, halves away from zero). Raises Exception with a German sentence. The
    // image may be read-only memory the helper filled; writing to it makes a copy.
    std::unique_ptr<QImage> RenderFirstPage(const QString& path, int dpi);

    // Largest image either side may hold (PDFium's buffer and the copy): a page beyond it
    // is refused before anything is allocated.
    static constexpr qint64 MaxBitmapBytes = kPdfiumMaxBitmapBytes;

    // Test seam: the library files tried in order, in place of the file beside the
    // executable and the bare name. An empty list restores those two.
    static void SetLibraryFilesForTesting(const QStringList& files);
    // Test seam: the helper executable, in place of the one beside the executable (a test
    // executable lives elsewhere). Empty restores it.
    static void SetHelperFileForTesting(const QString& file);
    // Test seam: render in this process, as the binding did before it had a helper, for a
    // reference image and for measuring what the helper costs.
    static void SetInProcessRenderForTesting(bool inProcess);

private:
    void Load();
    void Unload();
    std::unique_ptr<QImage> RenderInHelper(const QByteArray& utf8Path, int dpi);
    std::unique_ptr<QImage> RenderInProcess(const QByteArray& utf8Path, int dpi);

    void* FModule = nullptr;
    TPdfiumEntryPoints FEntry;
    // The file the module came from: the helper loads exactly this one.
    QString FLibraryFile;
};
