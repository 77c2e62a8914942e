#include "platform/PageImage.h"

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

// Both seals a reader relies on: no process can make the file shorter under a mapping of it,
// nor make it longer.
constexpr int kSizeSeals = F_SEAL_GROW | F_SEAL_SHRINK;

bool HasSizeSeals(int fd)
{
    const int seals = fcntl(fd, F_GET_SEALS);
    return seals >= 0 && (seals & kSizeSeals) == kSizeSeals;
}

// The page file kept from the last page whose image has gone.
std::mutex gSpareFileLock;
FileDescriptor gSpareFile;

FileDescriptor MakeMemoryFile()
{
    return FileDescriptor(AboveStandardDescriptors(memfd_create("velmora-page", MFD_CLOEXEC | MFD_ALLOW_SEALING)));
}

struct TMapping {
    void* Memory;
    size_t Bytes;
    FileDescriptor File;
};

void Unmap(void* info)
{
    auto* mapping = static_cast<TMapping*>(info);
    munmap(mapping->Memory, mapping->Bytes);
    KeepPageMemoryFile(std::move(mapping->File));
    delete mapping;
}

} // namespace

FileDescriptor TakePageMemoryFile()
{
    {
        std::lock_guard<std::mutex> lock(gSpareFileLock);
        if (gSpareFile.isValid()) return std::move(gSpareFile);
    }
    FileDescriptor file = MakeMemoryFile();
    // Its whole size at once: no memory is taken before the child writes into it.
    if (file.isValid()
        && (ftruncate(file.get(), off_t(kKeptBytes)) != 0 || fcntl(file.get(), F_ADD_SEALS, kSizeSeals | F_SEAL_SEAL) != 0))
        file.reset();
    return file;
}

void KeepPageMemoryFile(FileDescriptor file)
{
    if (!file.isValid()) return;
    struct stat st {};
    // Only a file of the kept size, sealed so, is kept; a larger page's file is closed here.
    if (fstat(file.get(), &st) != 0 || st.st_size != off_t(kKeptBytes) || !HasSizeSeals(file.get())) return;
    std::lock_guard<std::mutex> lock(gSpareFileLock);
    gSpareFile = std::move(file);
}

FileDescriptor NewPageMemoryFile()
{
    FileDescriptor file = MakeMemoryFile();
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
    // A larger page's file grew in the child; from now on its size stays.
    if (!HasSizeSeals(file.get())) {
        fcntl(file.get(), F_ADD_SEALS, kSizeSeals | F_SEAL_SEAL);
        if (!HasSizeSeals(file.get())) return QImage();
    }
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
