#pragma once

#include "platform/FileDescriptor.h"

#include <QImage>

namespace platform {

// A Format_RGB32 image whose pixels lie in memory that the kernel may back with huge
// pages: a page image at 300 dpi is tens of MiB, and touching it for the first time
// 4 KiB at a time costs more than drawing a simple page. The pixels are uninitialised.
// Null when the memory cannot be had or the size is not a valid image size. The memory of
// a released image is kept for the next one only up to an A4 page at 300 dpi; a larger
// image's memory is given back when the image goes.
QImage NewRgb32Image(int width, int height);

// A new memory file (memfd) for a child process to write a page image into, to be mapped
// with MapRgb32Image. Sealed against shrinking, so memory mapped from it can never vanish
// under a reader. Closed on exec. Invalid when none can be made.
FileDescriptor NewPageMemoryFile();

// A read-only Format_RGB32 image over the first height x bytesPerLine bytes of a file from
// NewPageMemoryFile that a child has filled, mapped rather than copied. Call it once the
// child (and whatever it started) has ended: the file is first sealed against every
// change for good, which fails while any process still has it mapped writable, and then
// the sizes are checked against the file's real size. The image owns the file; when its
// last copy goes, the mapping and the file go with it. Null when the file cannot be
// sealed, the sizes do not fit or the mapping fails.
QImage MapRgb32Image(FileDescriptor file, int width, int height, qsizetype bytesPerLine);

} // namespace platform
