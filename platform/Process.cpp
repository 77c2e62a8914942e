#include "platform/Process.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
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

// A child must inherit no descriptor but those named for it, and only the C library can
// close the rest between fork and exec of posix_spawn.
#if !defined(__GLIBC__) || __GLIBC__ < 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ < 34)
#error "posix_spawn_file_actions_addclosefrom_np (glibc 2.34 or later) is needed"
#endif

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// A pipe with both ends closed on exec and above the standard descriptors.
bool openPipe(FileDescriptor& readEnd, FileDescriptor& writeEnd)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    readEnd.reset(AboveStandardDescriptors(ends[0]));
    writeEnd.reset(AboveStandardDescriptors(ends[1]));
    return readEnd.isValid() && writeEnd.isValid();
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
// output meanwhile when one is given), until the deadline. The ended child is left to be
// collected, so that its group can be ended first. True once it has ended (or cannot be
// waited for), false at the deadline.
bool waitBySleeping(pid_t pid, Clock::time_point deadline, OutputCopy* output = nullptr)
{
    for (;;) {
        siginfo_t info{};
        const int r = waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if ((r == 0 && info.si_pid == pid) || (r < 0 && errno != EINTR)) {
            if (output) output->drain();
            return true;
        }
        const long long left = millisecondsLeft(deadline);
        if (left == 0) return false;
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
        if (openPipe(readEnd, writeEnd) && fcntl(readEnd.get(), F_SETFL, O_NONBLOCK) != 0) readEnd.reset();
    }

    bool isValid() const { return readEnd.isValid() && writeEnd.isValid(); }
    void closeWriteEnd() { writeEnd.reset(); }

    FileDescriptor readEnd;
    FileDescriptor writeEnd;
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

// The program's environment, with the given "NAME=value" entries in place of their
// namesakes.
class Environment {
public:
    explicit Environment(const std::vector<QByteArray>& overrides)
    {
        for (char** e = environ; e && *e; ++e) {
            const char* equals = std::strchr(*e, '=');
            const size_t nameLength = equals ? size_t(equals - *e) + 1 : std::strlen(*e);
            bool replaced = false;
            for (const QByteArray& entry : overrides)
                replaced = replaced
                    || (size_t(entry.size()) >= nameLength && std::strncmp(entry.constData(), *e, nameLength) == 0);
            if (!replaced) FPointers.push_back(*e);
        }
        for (const QByteArray& entry : overrides) FPointers.push_back(const_cast<char*>(entry.constData()));
        FPointers.push_back(nullptr);
    }
    char** data() { return FPointers.data(); }

private:
    std::vector<char*> FPointers;
};

// Stands for /dev/null where a descriptor of the child is named.
constexpr int kNullDevice = -1;

// What one child is started with. Descriptors 0 to 2 are each the program's own
// descriptor of that number, another descriptor of the program's above 2, or kNullDevice; the
// descriptors in passed become the child's 3, 4, ... in order. The child inherits no
// other descriptor, whatever the program holds open without close-on-exec (a launcher's
// descriptor, a library's).
struct Launch {
    char** argv = nullptr;
    char** env = environ;
    bool searchPath = false;     // a bare argv[0] is looked up on PATH
    int standard[3] = {kNullDevice, kNullDevice, kNullDevice};
    std::vector<int> passed;
    pid_t group = 0;             // the process group to join; 0: a new one led by the child
};

// Own or given process group, no blocked signals, and no signal disposition of ours (an
// ignored SIGPIPE, say) passed on.
bool setUpChildSignals(posix_spawnattr_t& attr, pid_t group)
{
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    return posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0
        && posix_spawnattr_setpgroup(&attr, group) == 0 && posix_spawnattr_setsigmask(&attr, &none) == 0
        && posix_spawnattr_setsigdefault(&attr, &all) == 0;
}

// The one place a child is started. Returns its process id, or -1 when it could not be
// started (glibc reports a failed exec, a missing or unexecutable program, as the result
// of posix_spawn, so a child that never ran is told apart from one that failed).
pid_t spawn(const Launch& launch)
{
    // Every descriptor to hand on is first copied above all the numbers it is going to, so
    // that no dup2 in the child overwrites one that is still to be handed on, or lands on
    // itself (which would leave it closed on exec).
    const int lastTarget = 2 + static_cast<int>(launch.passed.size());
    const int above = std::max(lastTarget + 1, 10);
    std::vector<FileDescriptor> copies;
    auto copyAbove = [&](int fd) {
        copies.emplace_back(fcntl(fd, F_DUPFD_CLOEXEC, above));
        return copies.back().get();
    };

    SpawnSetup setup;
    for (int target = 0; target <= 2; ++target) {
        const int source = launch.standard[target];
        int r = 0;
        if (source == kNullDevice) {
            r = posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
        } else if (source != target) {
            const int copy = copyAbove(source);
            r = copy < 0 ? -1 : posix_spawn_file_actions_adddup2(&setup.actions, copy, target);
        }
        if (r != 0) return -1;
    }
    for (size_t i = 0; i < launch.passed.size(); ++i) {
        const int copy = copyAbove(launch.passed[i]);
        if (copy < 0 || posix_spawn_file_actions_adddup2(&setup.actions, copy, 3 + static_cast<int>(i)) != 0) return -1;
    }
    // Everything above goes, the copies made here included.
    if (posix_spawn_file_actions_addclosefrom_np(&setup.actions, lastTarget + 1) != 0) return -1;
    if (!setUpChildSignals(setup.attr, launch.group)) return -1;

    pid_t pid = -1;
    const int spawned = launch.searchPath
        ? posix_spawnp(&pid, launch.argv[0], &setup.actions, &setup.attr, launch.argv, launch.env)
        : posix_spawn(&pid, launch.argv[0], &setup.actions, &setup.attr, launch.argv, launch.env);
    return spawned == 0 ? pid : -1;
}

// Every child runs in a process group of its own together with a guard: a shell that
// waits on a pipe nobody writes to, of which only the program holds the write end. When
// the program is gone, however it ended (even by SIGKILL, which it cannot act on), the
// pipe ends and the guard kills the whole group at once: the child, whatever the child
// started, and itself. A death signal would reach the child only, not what it starts.
const char kGuardScript[] = "while read -r line; do :; done; kill -s KILL 0";

pid_t spawnGuard(int lifeline)
{
    const bool haveBinSh = access("/bin/sh", X_OK) == 0;
    char shell[] = "/bin/sh";
    char dashC[] = "-c";
    char script[sizeof kGuardScript];
    std::memcpy(script, kGuardScript, sizeof kGuardScript);
    char* argv[] = {haveBinSh ? shell : shell + 5, dashC, script, nullptr};
    Launch guard;
    guard.argv = argv;
    guard.searchPath = !haveBinSh;
    guard.standard[0] = lifeline;
    return spawn(guard);
}

// Waits for a started child until the deadline, copying its output meanwhile when one is
// given, and then ends the child's whole process group before the child is collected:
// nothing the child started outlives its run, whether it ended by itself or ran out of
// time. The guard leads the group and is collected last, so the group's number cannot be
// taken by another process while it is killed.
ProcessResult awaitChild(pid_t pid, pid_t group, unsigned timeoutMs, OutputCopy* output = nullptr)
{
    ProcessResult result;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool ended;
    if (const std::optional<bool> e = waitOnPidfd(pid, deadline, output))
        ended = *e;
    else
        ended = waitBySleeping(pid, deadline, output);
    kill(-group, SIGKILL);
    // A child that left the group at the time limit goes as well.
    if (!ended) kill(pid, SIGKILL);
    const int code = reap(pid);
    reap(group);
    if (ended) {
        result.status = ProcessResult::Status::Exited;
        result.exitCode = code;
    } else {
        result.status = ProcessResult::Status::TimedOut;
        result.exitCode = 1;
    }
    return result;
}

// Starts the child with its guard, waits for it and ends its group (see awaitChild).
// started runs once the child has been started or has failed to start.
ProcessResult run(Launch launch, unsigned timeoutMs, OutputCopy* output = nullptr,
                  const std::function<void()>& started = {})
{
    ProcessResult result;
    FileDescriptor lifelineRead, lifelineWrite;
    if (!openPipe(lifelineRead, lifelineWrite)) return result;

    const pid_t guard = spawnGuard(lifelineRead.get());
    lifelineRead.reset();
    if (guard < 0) return result;

    launch.group = guard;
    const pid_t pid = spawn(launch);
    if (started) started();
    if (pid < 0) {
        kill(-guard, SIGKILL);
        reap(guard);
        return result;
    }
    return awaitChild(pid, guard, timeoutMs, output);
}

} // namespace

void IgnoreFileSizeSignal()
{
    signal(SIGXFSZ, SIG_IGN);
}

int openChildOutput(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        fd = open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    return AboveStandardDescriptors(fd);
}

ProcessResult runProcess(const QStringList& argv, int outputFd, unsigned timeoutMs)
{
    ProcessResult result;
    if (argv.isEmpty() || argv.first().isEmpty() || outputFd < 0) return result;

    ArgumentVector arguments(argv);
    // The child writes into a pipe that we empty into the output file while we wait.
    OutputPipe pipe;
    if (!pipe.isValid()) return result;

    Launch launch;
    launch.argv = arguments.data();
    launch.searchPath = true;
    // Standard input stays the program's; standard output and standard error into the pipe.
    launch.standard[0] = STDIN_FILENO;
    launch.standard[1] = pipe.writeEnd.get();
    launch.standard[2] = pipe.writeEnd.get();

    OutputCopy output(pipe.readEnd.get(), outputFd);
    // Our write end goes as soon as the child has it: the pipe ends when the child and
    // what it started are done with it.
    return run(launch, timeoutMs, &output, [&] { pipe.closeWriteEnd(); });
}

bool createPipe(FileDescriptor& readEnd, FileDescriptor& writeEnd)
{
    return openPipe(readEnd, writeEnd) && fcntl(readEnd.get(), F_SETFL, O_NONBLOCK) == 0;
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
    Environment env(environment);
    Launch launch;
    launch.argv = arguments.data();
    launch.env = env.data();
    // Standard input and output are /dev/null; standard error stays the program's.
    launch.standard[2] = STDERR_FILENO;
    launch.passed = descriptors;
    return run(launch, timeoutMs);
}

} // namespace platform
