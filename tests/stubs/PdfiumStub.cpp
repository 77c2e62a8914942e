// A stand-in for libpdfium.so with the fifteen entry points the binding uses, for the
// failures real PDFium shows only on documents nobody can make on demand. The variable
// VELMORA_PDFIUM_STUB, read at each call, picks the failure:
//   abort     FPDF_RenderPageBitmap aborts, as PDFium does on a broken invariant
//   hog       FPDF_RenderPageBitmap allocates until nothing is left, then aborts, as
//             PDFium does when an allocation fails
//   nopage    FPDF_LoadPage fails
//   nobitmap  FPDFBitmap_Create fails
//   nobuffer  FPDFBitmap_GetBuffer gives no buffer
//   stride    FPDFBitmap_GetStride gives 0
// Otherwise every document is one blank page of 72 x 36 pt.
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool Mode(const char* name)
{
    const char* mode = std::getenv("VELMORA_PDFIUM_STUB");
    return mode && std::strcmp(mode, name) == 0;
}

struct Bitmap {
    int Width, Height;
    std::vector<unsigned char> Pixels;
};

int gDocument, gPage;
// Kept where the optimiser cannot see that nobody reads it.
void* volatile gHeld;

} // namespace

extern "C" {

__attribute__((visibility("default"))) void FPDF_InitLibrary() {}
__attribute__((visibility("default"))) void FPDF_DestroyLibrary() {}
__attribute__((visibility("default"))) void* FPDF_LoadDocument(const char*, const char*) { return &gDocument; }
__attribute__((visibility("default"))) void FPDF_CloseDocument(void*) {}
__attribute__((visibility("default"))) int FPDF_GetPageCount(void*) { return 1; }
__attribute__((visibility("default"))) void* FPDF_LoadPage(void*, int) { return Mode("nopage") ? nullptr : &gPage; }
__attribute__((visibility("default"))) void FPDF_ClosePage(void*) {}
__attribute__((visibility("default"))) double FPDF_GetPageWidth(void*) { return 72; }
__attribute__((visibility("default"))) double FPDF_GetPageHeight(void*) { return 36; }

__attribute__((visibility("default"))) void* FPDFBitmap_Create(int width, int height, int)
{
    if (Mode("nobitmap")) return nullptr;
    return new Bitmap{width, height, std::vector<unsigned char>(size_t(width) * height * 4)};
}

__attribute__((visibility("default"))) void FPDFBitmap_Destroy(void* bitmap) { delete static_cast<Bitmap*>(bitmap); }

__attribute__((visibility("default"))) void* FPDFBitmap_GetBuffer(void* bitmap)
{
    return Mode("nobuffer") ? nullptr : static_cast<Bitmap*>(bitmap)->Pixels.data();
}

__attribute__((visibility("default"))) int FPDFBitmap_GetStride(void* bitmap)
{
    return Mode("stride") ? 0 : static_cast<Bitmap*>(bitmap)->Width * 4;
}

__attribute__((visibility("default"))) void FPDFBitmap_FillRect(void* bitmap, int, int, int, int, unsigned long)
{
    auto* b = static_cast<Bitmap*>(bitmap);
    std::memset(b->Pixels.data(), 0xFF, b->Pixels.size());
}

__attribute__((visibility("default"))) void FPDF_RenderPageBitmap(void*, void*, int, int, int, int, int, int)
{
    if (Mode("abort")) std::abort();
    if (Mode("hog")) {
        // Address space only: the blocks are never touched, so no memory is really used.
        while ((gHeld = std::malloc(size_t(256) << 20))) {
        }
        std::abort();
    }
}

} // extern "C"
