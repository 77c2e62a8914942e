#include "platform/PageImage.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr size_t kHugePage = size_t(2) << 20;

// The most page memory kept for the next page: an A4 page at 300 dpi (2480 x 3508 pixels),
// rounded up to whole huge pages. The memory of a larger page goes when its image does.
constexpr size_t kKeptBytes = (size_t(2480) * 3508 * 4 + kHugePage - 1) / kHugePage * kHugePage;

struct TBuffer {
    void* Memory = nullptr;
    size_t Bytes = 0;
};

// The last page buffer that was let go. A rebuild releases the old page image right
// before it asks for a new one of the same size; handing the same memory back spares the
// kernel mapping and zeroing tens of MiB again. Only one buffer of at most kKeptBytes is
// kept, and only until the next request.
std::mutex gSpareLock;
TBuffer gSpare;

void Release(TBuffer buffer)
{
    if (buffer.Bytes > kKeptBytes) {
        std::free(buffer.Memory);
        return;
    }
    std::lock_guard<std::mutex> lock(gSpareLock);
    if (gSpare.Memory) std::free(gSpare.Memory);
    gSpare = buffer;
}

TBuffer Acquire(size_t bytes)
{
    {
        std::lock_guard<std::mutex> lock(gSpareLock);
        TBuffer spare = gSpare;
        gSpare = {};
        if (spare.Memory && spare.Bytes == bytes) return spare;
        if (spare.Memory) std::free(spare.Memory);
    }
    void* memory = std::aligned_alloc(kHugePage, bytes);
    if (!memory) return {};
    madvise(memory, bytes, MADV_HUGEPAGE);
    return {memory, bytes};
}

void CleanUp(void* info)
{
    auto* buffer = static_cast<TBuffer*>(info);
    Release(*buffer);
    delete buffer;
}
} // namespace

QImage NewRgb32Image(int width, int height)
{
    if (width <= 0 || height <= 0) return QImage();
    const size_t bytesPerLine = size_t(width) * 4;
    if (size_t(height) > size_t(std::numeric_limits<qsizetype>::max()) / bytesPerLine) return QImage();
    const size_t bytes = bytesPerLine * size_t(height);
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    auto* buffer = new (std::nothrow) TBuffer(Acquire(rounded));
    if (!buffer) return QImage();
    if (!buffer->Memory) {
        delete buffer;
        return QImage();
    }
    QImage image(static_cast<uchar*>(buffer->Memory), width, height, qsizetype(bytesPerLine), QImage::Format_RGB32,
                 CleanUp, buffer);
    if (image.isNull()) {
        // A null image never took the buffer over, so its cleanup function will not run.
        std::free(buffer->Memory);
        delete buffer;
        return QImage();
    }
    return image;
}

namespace {

struct TMapping {
    void* Memory;
    size_t Bytes;
    FileDescriptor File;
};

void Unmap(void* info)
{
    auto* mapping = static_cast<TMapping*>(info);
    munmap(mapping->Memory, mapping->Bytes);
    delete mapping;
}

// Seals the file against every change, for good. Adding the write seal fails while anyone
// still has the file mapped writable, which is exactly what must not be: a process the
// child started and that escaped its end could change the page under the program. One
// that is being killed still holds its mapping for a moment, so a refusal is tried again
// for a short while.
bool SealAgainstWriting(int fd)
{
    constexpr int kSeals = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL;
    for (int attempt = 0;; ++attempt) {
        if (fcntl(fd, F_ADD_SEALS, kSeals) == 0) break;
        // Up to two seconds, for a machine under load.
        if (errno != EBUSY || attempt == 200) return false;
        usleep(10000);
    }
    const int seals = fcntl(fd, F_GET_SEALS);
    return seals >= 0 && (seals & kSeals) == kSeals;
}

} // namespace

FileDescriptor NewPageMemoryFile()
{
    FileDescriptor file(memfd_create("velmora-page", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    // Sealed against shrinking before any child sees it: a child could otherwise cut the
    // file short under the program's mapping of it, and reading there would end the
    // program.
    if (file.isValid() && fcntl(file.get(), F_ADD_SEALS, F_SEAL_SHRINK) != 0) file.reset();
    return file;
}

QImage MapRgb32Image(FileDescriptor file, int width, int height, qsizetype bytesPerLine)
{
    if (!file.isValid() || width <= 0 || height <= 0 || bytesPerLine % 4 != 0 || bytesPerLine / 4 < width)
        return QImage();
    if (height > std::numeric_limits<qsizetype>::max() / bytesPerLine) return QImage();
    const qsizetype bytes = bytesPerLine * height;
    if (!SealAgainstWriting(file.get())) return QImage();
    struct stat st {};
    if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < bytes) return QImage();
    // Read only and shared: nothing is copied, now or later, and the pages are mapped in
    // one go rather than faulted in one by one while the page is drawn.
    void* memory = mmap(nullptr, size_t(bytes), PROT_READ, MAP_SHARED | MAP_POPULATE, file.get(), 0);
    if (memory == MAP_FAILED) return QImage();
    auto* mapping = new (std::nothrow) TMapping{memory, size_t(bytes), std::move(file)};
    if (!mapping) {
        munmap(memory, size_t(bytes));
        return QImage();
    }
    QImage image(static_cast<const uchar*>(memory), width, height, bytesPerLine, QImage::Format_RGB32, Unmap, mapping);
    if (image.isNull()) {
        munmap(memory, size_t(bytes));
        delete mapping;
    }
    return image;
}

} // namespace platform
