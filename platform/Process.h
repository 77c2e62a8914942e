#pragma once

#include <QString>
#include <QStringList>

// Child processes: started from an argument vector (no shell ever parses a command
// line), output into a file, waited for with a time limit. The only place that knows
// posix_spawn, waitpid and kill.
namespace platform {

// Opens a file for a child's output: created or truncated, write only, never through a
// symbolic link, not inherited by children other than the one it is handed to, and never
// one of the standard descriptors 0 to 2. Returns the descriptor, or -1.
int openChildOutput(const QString& path);

struct ProcessResult {
    enum class Status {
        Exited,     // the child ended; exitCode holds its code
        NotStarted, // the program could not be started (missing, not executable, no resources)
        TimedOut    // still running at the time limit: it and its process group were killed and reaped
    };
    Status status = Status::NotStarted;
    // The child's exit code; 128 + the signal number for a child ended by a signal, and 1
    // when the end could not be queried (someone else reaped it).
    int exitCode = 1;
};

// Runs argv[0] (a path, or a bare name looked up on PATH) with the arguments argv, the
// program's environment, current directory and standard input, and outputFd as standard
// output and standard error. The child leads a process group of its own, so that a
// time-out ends whatever it started as well. Waits at most timeoutMs without polling.
ProcessResult runProcess(const QStringList& argv, int outputFd, unsigned timeoutMs);

} // namespace platform
