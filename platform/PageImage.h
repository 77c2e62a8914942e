#pragma once

#include "platform/FileDescriptor.h"

#include <QImage>

namespace platform {

// A Format_RGB32 image whose pixels lie in memory that the kernel may back with huge
// pages: a page image at 300 dpi is tens of MiB, and touching it for the first time
// 4 KiB at a time costs more than drawing a simple page. The pixels are uninitialised.
// Null when the memory cannot be had or the size is not a valid image size.
QImage NewRgb32Image(int width, int height);

// A memory file (memfd) for a child process to write a page image into, to be mapped
// with MapRgb32Image: the file of the last page image released, when one is waiting, so
// its memory need not be found and cleared again, else a new one. It can grow but never
// shrink, so memory mapped from it can never vanish under a reader. Closed on exec.
// Invalid when none can be made.
FileDescriptor TakePageMemoryFile();

// A read-only Format_RGB32 image over the first height x bytesPerLine bytes of a file from
// TakePageMemoryFile that a child has filled, mapped rather than copied; the sizes are
// checked against the file's real size. The image owns the file: when its last copy goes,
// the mapping is released and the file waits for the next TakePageMemoryFile. Null when
// the sizes do not fit or the mapping fails.
QImage MapRgb32Image(FileDescriptor file, int width, int height, qsizetype bytesPerLine);

} // namespace platform
