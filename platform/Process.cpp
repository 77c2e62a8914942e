#include "platform/Process.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Descriptors 0 to 2 would be dup2-ed onto themselves in the child, which does not
// clear close-on-exec everywhere: keep the child's output descriptor above them.
int aboveStandardDescriptors(int fd)
{
    if (fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

int exitCodeOf(int status)
{
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by a signal reports what a shell would: never 0.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

// Collects the ended child. When someone else has collected it already (SIGCHLD set to be
// ignored, for instance), its code is unknown and counts as a failure.
int reap(pid_t pid)
{
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, 0);
        if (r == pid) return exitCodeOf(status);
        if (r < 0 && errno == EINTR) continue;
        return 1;
    }
}

long long millisecondsLeft(Clock::time_point deadline)
{
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    // Rounded up, so the last wait does not come back a little early and loop on zero.
    return std::chrono::ceil<std::chrono::milliseconds>(left).count();
}

// The child's standard output and standard error on their way from a pipe into the output
// file. The first kChildOutputLimit bytes are written there; the rest is read and
// dropped, so a child that floods its output neither fills the disk (the temporary folder
// is often memory) nor blocks on a full pipe.
class OutputCopy {
public:
    OutputCopy(int pipeFd, int outputFd) : FPipe(pipeFd), FOutput(outputFd) {}

    // The descriptor to wait on, -1 once the pipe is at its end (poll skips it then).
    int fd() const { return FOpen ? FPipe : -1; }

    // One read of what the pipe holds, so that waiting and the deadline are looked at
    // between reads even while the child writes without pause.
    void readOnce() { readChunk(); }

    // After the child has ended: what it left in the pipe, never more than the pipe holds,
    // so a descendant that writes on cannot keep us here.
    void drain()
    {
        int capacity = FOpen ? fcntl(FPipe, F_GETPIPE_SZ) : 0;
        if (capacity <= 0) capacity = 1 << 20;
        for (long long taken = 0; taken < capacity;) {
            const ssize_t n = readChunk();
            if (n <= 0) break;
            taken += n;
        }
    }

private:
    // Bytes read, 0 at the end of the pipe or when nothing is waiting, -1 on an error.
    ssize_t readChunk()
    {
        if (!FOpen) return 0;
        char buffer[65536];
        ssize_t n;
        do {
            n = read(FPipe, buffer, sizeof buffer);
        } while (n < 0 && errno == EINTR);
        if (n == 0) FOpen = false;
        if (n > 0) keep(buffer, static_cast<size_t>(n));
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            FOpen = false;
            return -1;
        }
        return n < 0 ? 0 : n;
    }

    void keep(const char* data, size_t size)
    {
        size = static_cast<size_t>(std::min<long long>(static_cast<long long>(size), FRoom));
        while (size > 0) {
            const ssize_t w = write(FOutput, data, size);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                // A full disk drops the rest; the child's exit code still tells.
                FRoom = 0;
                return;
            }
            data += w;
            size -= static_cast<size_t>(w);
            FRoom -= w;
        }
    }

    int FPipe;
    int FOutput;
    bool FOpen = true;
    long long FRoom = kChildOutputLimit;
};

// Sleeps in poll() on a process descriptor until the child ends or the deadline passes,
// copying the child's output meanwhile when one is given.
// true: ended (not yet collected); false: deadline; nullopt: no process descriptors here.
std::optional<bool> waitOnPidfd(pid_t pid, Clock::time_point deadline, OutputCopy* output = nullptr)
{
#ifdef SYS_pidfd_open
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return std::nullopt;
    for (;;) {
        const long long left = millisecondsLeft(deadline);
        if (left == 0) {
            close(pidfd);
            return false;
        }
        pollfd p[2] = {{pidfd, POLLIN, 0}, {output ? output->fd() : -1, POLLIN, 0}};
        const int r = poll(p, 2, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (r > 0) {
            if (p[1].revents != 0) output->readOnce();
            if (p[0].revents == 0) continue;
            if (output) output->drain();
            close(pidfd);
            return true;
        }
        if (r == 0 || errno == EINTR) continue;
        close(pidfd);
        return std::nullopt;
    }
#else
    (void)pid;
    (void)deadline;
    (void)output;
    return std::nullopt;
#endif
}

// For kernels without process descriptors: look, then sleep a little (reading the child's
// output meanwhile when one is given), until the deadline. Returns the exit code once
// collected, nullopt at the deadline.
std::optional<int> waitBySleeping(pid_t pid, Clock::time_point deadline, OutputCopy* output = nullptr)
{
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) {
            if (output) output->drain();
            return r == pid ? exitCodeOf(status) : 1;
        }
        const long long left = millisecondsLeft(deadline);
        if (left == 0) return std::nullopt;
        const long long ms = std::min<long long>(left, 10);
        pollfd p{output ? output->fd() : -1, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(ms)) > 0) output->readOnce();
    }
}

// A pipe for a child's output: both ends closed on exec and kept above the standard
// descriptors, the read end never blocking. Whatever is left open is closed with it, so
// a descendant that still writes after we stop reading gets EPIPE instead of a reader.
struct OutputPipe {
    OutputPipe()
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return;
        readEnd = aboveStandardDescriptors(ends[0]);
        writeEnd = aboveStandardDescriptors(ends[1]);
        if (readEnd >= 0 && fcntl(readEnd, F_SETFL, O_NONBLOCK) != 0) {
            close(readEnd);
            readEnd = -1;
        }
    }
    ~OutputPipe()
    {
        closeWriteEnd();
        if (readEnd >= 0) close(readEnd);
    }
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;

    bool isValid() const { return readEnd >= 0 && writeEnd >= 0; }
    void closeWriteEnd()
    {
        if (writeEnd >= 0) close(writeEnd);
        writeEnd = -1;
    }

    int readEnd = -1;
    int writeEnd = -1;
};

class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup()
    {
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
};

// The arguments in the file-name encoding, as the null-terminated vector exec takes.
class ArgumentVector {
public:
    explicit ArgumentVector(const QStringList& argv)
    {
        FEncoded.reserve(argv.size());
        for (const QString& a : argv) FEncoded.push_back(QFile::encodeName(a));
        for (QByteArray& a : FEncoded) FPointers.push_back(a.data());
        FPointers.push_back(nullptr);
    }
    char** data() { return FPointers.data(); }

private:
    std::vector<QByteArray> FEncoded;
    std::vector<char*> FPointers;
};

// Own process group, no blocked signals, and no signal disposition of ours passed on.
bool setUpChildSignals(posix_spawnattr_t& attr)
{
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    return posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0
        && posix_spawnattr_setpgroup(&attr, 0) == 0 && posix_spawnattr_setsigmask(&attr, &none) == 0
        && posix_spawnattr_setsigdefault(&attr, &all) == 0;
}

// Waits for a started child until the deadline, copying its output meanwhile when one is
// given. At the deadline the child and its process group are killed and the child is
// reaped, so no zombie and no grandchild stays behind.
ProcessResult awaitChild(pid_t pid, unsigned timeoutMs, OutputCopy* output = nullptr)
{
    ProcessResult result;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::optional<int> code;
    if (const std::optional<bool> ended = waitOnPidfd(pid, deadline, output)) {
        if (*ended) code = reap(pid);
    } else {
        code = waitBySleeping(pid, deadline, output);
    }
    if (code) {
        result.status = ProcessResult::Status::Exited;
        result.exitCode = *code;
        return result;
    }
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    reap(pid);
    result.status = ProcessResult::Status::TimedOut;
    result.exitCode = 1;
    return result;
}

} // namespace

int openChildOutput(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        fd = open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    return aboveStandardDescriptors(fd);
}

ProcessResult runProcess(const QStringList& argv, int outputFd, unsigned timeoutMs)
{
    ProcessResult result;
    if (argv.isEmpty() || argv.first().isEmpty() || outputFd < 0) return result;

    ArgumentVector arguments(argv);
    char** args = arguments.data();

    // The child writes into a pipe that we empty into the output file while we wait.
    OutputPipe pipe;
    if (!pipe.isValid()) return result;

    SpawnSetup setup;
    // Standard output and standard error into the pipe; standard input stays the program's.
    if (posix_spawn_file_actions_adddup2(&setup.actions, pipe.writeEnd, STDOUT_FILENO) != 0
        || posix_spawn_file_actions_adddup2(&setup.actions, pipe.writeEnd, STDERR_FILENO) != 0)
        return result;

    // Own process group (so the whole group can be ended), no blocked signals, and no
    // signal disposition of ours (an ignored SIGPIPE, say) passed on.
    if (!setUpChildSignals(setup.attr)) return result;

    // glibc reports a failed exec (missing program, not executable) as posix_spawnp's
    // result, so a child that never ran is told apart from one that failed.
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args, environ);
    // Our write end goes at once: the pipe ends when the child and what it started are
    // done with it.
    pipe.closeWriteEnd();
    if (spawned != 0) return result;

    OutputCopy output(pipe.readEnd, outputFd);
    return awaitChild(pid, timeoutMs, &output);
}


bool createPipe(FileDescriptor& readEnd, FileDescriptor& writeEnd)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    readEnd.reset(ends[0]);
    writeEnd.reset(ends[1]);
    return fcntl(readEnd.get(), F_SETFL, O_NONBLOCK) == 0;
}

QByteArray readWaiting(int fd, qsizetype maxBytes)
{
    QByteArray data;
    char chunk[4096];
    while (data.size() < maxBytes) {
        const ssize_t n = read(fd, chunk, size_t(std::min<qsizetype>(sizeof chunk, maxBytes - data.size())));
        if (n > 0) {
            data.append(chunk, qsizetype(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    return data;
}

ProcessResult runProcessWithDescriptors(const QStringList& argv, const std::vector<int>& descriptors,
                                        const std::vector<QByteArray>& environment, unsigned timeoutMs)
{
    ProcessResult result;
    if (argv.isEmpty() || argv.first().isEmpty()) return result;

    ArgumentVector arguments(argv);
    char** args = arguments.data();

    // The descriptors are first moved above every number they are going to, so that no
    // dup2 in the child overwrites one that is still to be handed on, or lands on itself
    // (which would leave it closed on exec).
    const int firstTarget = 3;
    const int lastTarget = firstTarget + static_cast<int>(descriptors.size()) - 1;
    std::vector<FileDescriptor> sources;
    for (int fd : descriptors) {
        FileDescriptor copy(fcntl(fd, F_DUPFD_CLOEXEC, std::max(lastTarget + 1, 10)));
        if (!copy.isValid()) return result;
        sources.push_back(std::move(copy));
    }

    SpawnSetup setup;
    if (posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0
        || posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) != 0)
        return result;
    for (size_t i = 0; i < sources.size(); ++i)
        if (posix_spawn_file_actions_adddup2(&setup.actions, sources[i].get(), firstTarget + static_cast<int>(i)) != 0)
            return result;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Whatever a library of ours opened without close-on-exec stays behind as well.
    if (posix_spawn_file_actions_addclosefrom_np(&setup.actions, lastTarget + 1) != 0) return result;
#endif
    if (!setUpChildSignals(setup.attr)) return result;

    // The program's environment, with the given entries in place of their namesakes.
    std::vector<char*> env;
    for (char** e = environ; e && *e; ++e) {
        const char* equals = std::strchr(*e, '=');
        const size_t nameLength = equals ? size_t(equals - *e) + 1 : std::strlen(*e);
        bool replaced = false;
        for (const QByteArray& entry : environment)
            replaced = replaced || (size_t(entry.size()) >= nameLength && std::strncmp(entry.constData(), *e, nameLength) == 0);
        if (!replaced) env.push_back(*e);
    }
    for (const QByteArray& entry : environment) env.push_back(const_cast<char*>(entry.constData()));
    env.push_back(nullptr);

    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &setup.actions, &setup.attr, args, env.data()) != 0) return result;
    sources.clear();
    return awaitChild(pid, timeoutMs);
}

} // namespace platform
