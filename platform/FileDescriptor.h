#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace platform {

// A descriptor with one owner, closed with it.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other) reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    bool isValid() const { return m_fd >= 0; }
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (m_fd >= 0) close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// Moves a descriptor of 0 to 2 above them, closed on exec; others stay as they are. Every
// descriptor handed on to a child lies above 0 to 2 before it is handed on: one that lay on
// the standard number it is to have in the child would not be copied there, and being
// closed on exec, the child would start without it. With descriptor 0 free, a new pipe's
// end or memory file lands on 0.
inline int AboveStandardDescriptors(int fd)
{
    if (fd < 0 || fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

} // namespace platform
