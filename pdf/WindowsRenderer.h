#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>

// The first rasteriser: runs the renderer script RenderPdf.sh (beside the executable, else
// in the current directory) as a child process, which renders the PDF's first page to a
// PNG, and loads that PNG into a 32-bit image (Format_RGB32, composited over white).
// The script runs as "/bin/sh RenderPdf.sh -InputPdf PATH -OutputPng PNG -Dpi N" (sh from
// PATH when /bin/sh is missing), the path handed on exactly as given. The PNG and the log
// of the script's output live in one private folder below TMPDIR, removed before the call
// returns or raises. Raises Exception with a German sentence on every failure, with up to
// 500 characters of the script's output when it failed and said why.
std::unique_ptr<QImage> RenderPdfWithWindows(const QString& path, int dpi);

// Runs argv[0] with the arguments argv[1..] (no shell) with standard output and standard
// error written into a new log file at logPath (their first MiB; the rest is dropped, so
// a child that floods its output cannot fill the disk) and the program's own standard input;
// waits at most timeoutMs; returns the child's exit code (a child ended by a signal gives
// 128 + the signal number, never 0). The log is created or truncated and never written
// through a symbolic link. Raises Exception when the log cannot be created, the child
// cannot be started or the time limit runs out (the child and what it started are killed
// and reaped first).
int RunHiddenProcess(const QStringList& argv, const QString& logPath, unsigned timeoutMs);

// Time limit of one render in milliseconds (60000; tests may shorten it).
unsigned RendererTimeoutMs();
void SetRendererTimeoutMs(unsigned ms);
