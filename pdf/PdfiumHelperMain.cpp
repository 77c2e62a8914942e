// velmora-pdfium: renders the first page of a PDF with PDFium for the program, in a
// process of its own, so that a document that makes PDFium crash, abort or eat memory
// without end takes only this process down. See PdfiumHelper.h for the arguments and
// the reply.
#include "pdf/PdfiumHelper.h"
#include "pdf/PdfiumRender.h"
#include "platform/NativeLibrary.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(VELMORA_SANITIZE)
// The sanitizer's shadow memory does not fit under an address space limit; its own limit
// on resident memory stands in for it.
extern "C" const char* __asan_default_options() { return "hard_rss_limit_mb=3072"; }
#endif

namespace {

using namespace pdfiumhelper;

void Reply(int outcome, int detail, std::int64_t width, std::int64_t height, std::int64_t bytesPerLine)
{
    char line[160];
    const int n = std::snprintf(line, sizeof line, "%s %d %d %lld %lld %lld\n", kReplyTag, outcome, detail,
                                static_cast<long long>(width), static_cast<long long>(height),
                                static_cast<long long>(bytesPerLine));
    if (n <= 0) return;
    // One short write into an empty pipe: it never blocks and arrives whole.
    while (write(kReplyDescriptor, line, size_t(n)) < 0 && errno == EINTR) {
    }
}

// The page goes straight into the memory file the program maps, rows as PDFium spaced them.
class TMemoryFileSink final : public TPdfiumPageSink {
public:
    unsigned char* Take(int width, int height, std::int64_t pdfiumStride, std::int64_t& bytesPerLine) override
    {
        bytesPerLine = pdfiumStride % 4 == 0 ? pdfiumStride : std::int64_t(width) * 4;
        const std::int64_t bytes = bytesPerLine * height;
        // The program hands over an empty file, which can grow but never shrink.
        struct stat st {};
        if (fstat(kImageDescriptor, &st) != 0) return nullptr;
        if (st.st_size < bytes && ftruncate(kImageDescriptor, bytes) != 0) return nullptr;
        // Mapped in one go: far fewer page faults than touching it page by page.
        void* memory =
            mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, kImageDescriptor, 0);
        if (memory == MAP_FAILED) return nullptr;
        Width = width;
        Height = height;
        BytesPerLine = bytesPerLine;
        return static_cast<unsigned char*>(memory);
    }

    std::int64_t Width = 0, Height = 0, BytesPerLine = 0;
};

// PDFium answers a failed allocation by ending the process (an abort, or a deliberate
// crash). When that happens with not even an eighth of the address space left, the cause
// was memory; the program is told so before the signal takes its course.
bool AddressSpaceExhausted()
{
    const size_t probeBytes = size_t(kAddressSpaceLimit / 8);
    void* probe = mmap(nullptr, probeBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (probe == MAP_FAILED) return errno == ENOMEM;
    munmap(probe, probeBytes);
    return false;
}

void OnFatalSignal(int signal)
{
    if (AddressSpaceExhausted()) {
        Reply(kMemoryExhausted, 0, 0, 0, 0);
        _exit(3);
    }
    // The handler was reset on entry: the signal, raised again, ends the process as it
    // would have, and the program sees which one it was.
    raise(signal);
}

void WatchForFatalSignals()
{
    // A stack of its own, so that a stack overflow still reaches the handler.
    static char alternateStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE, SIGTRAP}) sigaction(signal, &action, nullptr);
}

void LimitResources()
{
    // A crash leaves no core file behind.
    rlimit core{0, 0};
    setrlimit(RLIMIT_CORE, &core);
#if !defined(VELMORA_SANITIZE)
    rlimit space{};
    if (getrlimit(RLIMIT_AS, &space) == 0) {
        const rlim_t limit = rlim_t(kAddressSpaceLimit);
        if (space.rlim_max == RLIM_INFINITY || space.rlim_max > limit) space.rlim_max = limit;
        space.rlim_cur = space.rlim_max;
        setrlimit(RLIMIT_AS, &space);
    }
#endif
}

int Render(const char* libraryFile, const char* pdf, const char* dpiText)
{
    int dpi = 0;
    const char* dpiEnd = dpiText + std::strlen(dpiText);
    if (std::from_chars(dpiText, dpiEnd, dpi).ptr != dpiEnd) return 2;

    void* library = platform::LoadLibraryFile(libraryFile, platform::LibraryBinding::Isolated);
    if (!library) {
        Reply(int(TPdfiumOutcome::NotLoaded), 0, 0, 0, 0);
        return 0;
    }
    TPdfiumEntryPoints entry;
    const int missing = BindPdfiumEntryPoints(library, entry);
    if (missing >= 0) {
        Reply(int(TPdfiumOutcome::EntryPointMissing), missing, 0, 0, 0);
        return 0;
    }
    entry.InitLibrary();
    TMemoryFileSink sink;
    const TPdfiumOutcome outcome = RenderPdfiumFirstPage(entry, pdf, dpi, sink);
    entry.DestroyLibrary();
    if (outcome == TPdfiumOutcome::Rendered)
        Reply(int(outcome), 0, sink.Width, sink.Height, sink.BytesPerLine);
    else
        Reply(int(outcome), 0, 0, 0, 0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Ends with the program, should the program end first.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    LimitResources();
    WatchForFatalSignals();
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s LIBRARY PDF DPI (image on descriptor %d, reply on %d)\n", kExecutableName,
                     kImageDescriptor, kReplyDescriptor);
        return 2;
    }
    int code;
    try {
        code = Render(argv[1], argv[2], argv[3]);
    } catch (const std::bad_alloc&) {
        Reply(kMemoryExhausted, 0, 0, 0, 0);
        code = 3;
    }
    // Nothing is left to tidy that the end of the process does not release.
    std::fflush(stderr);
    _exit(code);
}
