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
//   spike     FPDF_RenderPageBitmap holds well over half the address space, then one large
//             allocation fails and it aborts, as PDFium does when an allocation fails
//   linger    FPDF_RenderPageBitmap starts a process that stays behind in the helper's
//             process group and, once the helper has ended, keeps changing the page
//             memory (descriptor 3) through a writable mapping
// The ids of the processes that linger starts are appended to the file that
// VELMORA_PDFIUM_STUB_PIDS names.
// Otherwise every document is one blank page of 72 x 36 pt.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The child of linger: maps the page memory writable at the size the page will
// have, says so through ready (so the render does not end before the mapping exists), waits
// for the helper to have filled the page and ended, and then writes a new value over the
// page every millisecond, until it is killed.
[[noreturn]] void Linger(size_t bytes, int ready)
{
    const pid_t helper = getppid();
    // A shared mapping may reach past the file's end; it is touched only once the file is long enough.
    void* page = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, 3, 0);
    if (page == MAP_FAILED) _exit(1);
    if (write(ready, "x", 1) != 1) _exit(1);
    close(ready);
    struct stat st {};
    while (fstat(3, &st) == 0 && size_t(st.st_size) < bytes) usleep(1000);
    while (getppid() == helper) usleep(1000);
    for (unsigned char value = 0;; ++value) {
        std::memset(page, value, bytes);
        usleep(1000);
    }
}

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

__attribute__((visibility("default"))) void FPDF_RenderPageBitmap(void* bitmap, void*, int, int, int, int, int, int)
{
    if (Mode("abort")) std::abort();
    if (Mode("linger")) {
        const auto* b = static_cast<const Bitmap*>(bitmap);
        int ready[2];
        if (pipe(ready) != 0) std::abort();
        const pid_t child = fork();
        if (child == 0) {
            close(ready[0]);
            Linger(size_t(b->Width) * 4 * size_t(b->Height), ready[1]);
        }
        close(ready[1]);
        char mapped;
        while (read(ready[0], &mapped, 1) < 0 && errno == EINTR) {
        }
        close(ready[0]);
        if (const char* pids = std::getenv("VELMORA_PDFIUM_STUB_PIDS")) {
            if (FILE* f = std::fopen(pids, "a")) {
                std::fprintf(f, "%d\n", int(child));
                std::fclose(f);
            }
        }
        return;
    }
    if (Mode("spike")) {
        rlimit space{};
        if (getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY) std::abort();
        const size_t block = size_t(64) << 20;
        for (size_t held = 0; held < space.rlim_cur / 10 * 6; held += block) {
            gHeld = std::malloc(block);
            if (!gHeld) break;
        }
        gHeld = std::malloc(size_t(space.rlim_cur / 2));
        if (!gHeld) std::abort();
        return;
    }
    if (Mode("hog")) {
        // Address space only: the blocks are never touched, so no memory is really used.
        while ((gHeld = std::malloc(size_t(256) << 20))) {
        }
        std::abort();
    }
}

} // extern "C"
