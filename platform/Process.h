#pragma once

#include "platform/FileDescriptor.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// Child processes: started from an argument vector (no shell ever parses a command
// line), output into a file, waited for with a time limit. The only place that knows
// posix_spawn, waitpid and kill.
//
// Every child is started by one routine: it inherits descriptors 0 to 2 and the
// descriptors named for it, nothing else the program holds open. It runs in a process
// group of its own beside a guard that kills the whole group the moment the program is
// gone, however the program ended. When the child has ended or run out of time, its whole
// group is killed before the child is collected: nothing it started outlives its run.
namespace platform {

// Under a file size limit (ulimit -f) the kernel answers a write past it with EFBIG and with
// SIGXFSZ, whose default action ends the program. The program ignores the signal from its
// start (the application object sets this up first thing), so every such write fails as on a
// full disk and ends in the usual message. Its children get the default action back.
void IgnoreFileSizeSignal();

// Opens a file for a child's output (see runProcess): created or truncated, write only,
// never through a symbolic link, inherited by no child, and never one of the standard
// descriptors 0 to 2. Returns the descriptor, or -1.
int openChildOutput(const QString& path);

struct ProcessResult {
    enum class Status {
        Exited,     // the child ended; exitCode holds its code
        NotStarted, // the program could not be started (missing, not executable, no resources)
        TimedOut    // still running at the time limit: it and its process group were killed, it collected
    };
    Status status = Status::NotStarted;
    // The child's exit code; 128 + the signal number for a child ended by a signal, and 1
    // when the end could not be queried (someone else reaped it).
    int exitCode = 1;
};

// How much of a child's output runProcess writes into its output file; the rest is read
// and dropped. A failure is explained by the first lines, and a child that floods its
// output must not fill the temporary folder.
constexpr long long kChildOutputLimit = 1 << 20;

// Runs argv[0] (a path, or a bare name looked up on PATH) with the arguments argv and the
// program's environment, current directory and standard input. Its standard output and
// standard error go into one pipe, which this call empties into outputFd while it waits:
// the first kChildOutputLimit bytes are written there, the rest is dropped (the child
// never blocks on it or sees it closed while it runs). Once the child has ended, what is
// left in the pipe is taken and the pipe closed. Waits at most timeoutMs without polling.
ProcessResult runProcess(const QStringList& argv, int outputFd, unsigned timeoutMs);

// A pipe whose read end never blocks; both ends closed on exec and above the standard
// descriptors. False when it cannot be made.
bool createPipe(FileDescriptor& readEnd, FileDescriptor& writeEnd);

// What is waiting in a pipe's non-blocking read end, at most maxBytes.
QByteArray readWaiting(int fd, qsizetype maxBytes);

// Runs the program argv[0] (a path; no search) with the arguments argv and the program's
// environment, current directory and standard error; standard input and standard output
// are /dev/null. Each "NAME=value" of environment is set for the child in place of the
// program's own value of NAME. The descriptors given are the child's descriptors 3, 4, ...
// in order. Like runProcess, waits at most timeoutMs without polling.
ProcessResult runProcessWithDescriptors(const QStringList& argv, const std::vector<int>& descriptors,
                                        const std::vector<QByteArray>& environment, unsigned timeoutMs);

} // namespace platform
