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

#include <fcntl.h>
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

void WriteLine(const char* line, size_t length)
{
    // One short write into an empty pipe: it never blocks and arrives whole.
    while (write(kReplyDescriptor, line, length) < 0 && errno == EINTR) {
    }
}

void Reply(int outcome, int detail, std::int64_t width, std::int64_t height, std::int64_t bytesPerLine)
{
    char line[160];
    const int n = std::snprintf(line, sizeof line, "%s %d %d %lld %lld %lld\n", kReplyTag, outcome, detail,
                                static_cast<long long>(width), static_cast<long long>(height),
                                static_cast<long long>(bytesPerLine));
    if (n > 0) WriteLine(line, size_t(n));
}

// Made before anything can fail, for the fatal-signal path, which may call no more than
// write(): the reply that memory ran out, the address space limit and the page size.
char gMemoryReply[80];
size_t gMemoryReplyLength = 0;
std::int64_t gAddressSpaceLimit = 0;
std::int64_t gPageSize = 4096;

void PrepareForFatalSignals()
{
    const int n = std::snprintf(gMemoryReply, sizeof gMemoryReply, "%s %d 0 0 0 0\n", kReplyTag, kMemoryExhausted);
    gMemoryReplyLength = n > 0 ? size_t(n) : 0;
    rlimit space{};
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY)
        gAddressSpaceLimit = std::int64_t(space.rlim_cur);
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0) gPageSize = page;
}

void ReplyMemoryExhausted() { WriteLine(gMemoryReply, gMemoryReplyLength); }

// The page goes straight into a memory file the program maps, rows as PDFium spaced them.
class TMemoryFileSink final : public TPdfiumPageSink {
public:
    unsigned char* Take(int width, int height, std::int64_t pdfiumStride, std::int64_t& bytesPerLine) override
    {
        bytesPerLine = pdfiumStride % 4 == 0 ? pdfiumStride : std::int64_t(width) * 4;
        const std::int64_t bytes = bytesPerLine * height;
        // The program's page file, which may hold an earlier page's memory already, takes
        // every page that fits; a larger one goes into the other file, which grows to fit.
        int file = kImageDescriptor;
        struct stat st {};
        if (fstat(file, &st) != 0) return nullptr;
        if (st.st_size < bytes) {
            file = kLargeImageDescriptor;
            if (fstat(file, &st) != 0) return nullptr;
            if (st.st_size < bytes && ftruncate(file, bytes) != 0) return nullptr;
        }
        // Mapped in one go: far fewer page faults than touching it page by page.
        void* memory = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, file, 0);
        if (memory == MAP_FAILED) return nullptr;
        Descriptor = file;
        Width = width;
        Height = height;
        BytesPerLine = bytesPerLine;
        return static_cast<unsigned char*>(memory);
    }

    int Descriptor = 0;
    std::int64_t Width = 0, Height = 0, BytesPerLine = 0;
};

// The address space the process has mapped, in bytes, read from /proc/self/statm with
// open() and read() alone; -1 when it cannot be read.
std::int64_t AddressSpaceInUse()
{
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[64];
    ssize_t n;
    do {
        n = read(fd, text, sizeof text);
    } while (n < 0 && errno == EINTR);
    close(fd);
    std::int64_t pages = 0;
    ssize_t i = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) pages = pages * 10 + (text[i] - '0');
    return i > 0 ? pages * gPageSize : -1;
}

// PDFium answers a failed allocation by ending the process (an abort, or a deliberate
// crash). The request that failed may have been large, so what is still free says
// nothing; what is in use does: a document whose render holds more than half of the
// address space has gone beyond what any page needs (only the largest pages come near,
// while their image is handed back, after PDFium has done its work). Then the program is
// told that memory ran out, before the signal takes its course.
bool AddressSpaceExhausted()
{
    if (gAddressSpaceLimit <= 0) return false;
    const std::int64_t inUse = AddressSpaceInUse();
    return inUse >= 0 && inUse > gAddressSpaceLimit / 2;
}

void OnFatalSignal(int signal)
{
    if (AddressSpaceExhausted()) {
        ReplyMemoryExhausted();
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
    // While memory is plentiful: made on first use deep inside a render, it would end the
    // process without a word when memory has run out.
    platform::MakeThreadLocalData(library);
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
        Reply(int(outcome), sink.Descriptor, sink.Width, sink.Height, sink.BytesPerLine);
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
    PrepareForFatalSignals();
    WatchForFatalSignals();
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s LIBRARY PDF DPI (images on descriptors %d and %d, reply on %d)\n",
                     kExecutableName, kImageDescriptor, kLargeImageDescriptor, kReplyDescriptor);
        return 2;
    }
    int code;
    try {
        code = Render(argv[1], argv[2], argv[3]);
    } catch (const std::bad_alloc&) {
        ReplyMemoryExhausted();
        code = 3;
    }
    // Nothing is left to tidy that the end of the process does not release.
    std::fflush(stderr);
    _exit(code);
}
