#pragma once

#include <QImage>

namespace platform {

// A Format_RGB32 image whose pixels lie in memory that the kernel may back with huge
// pages: a page image at 300 dpi is tens of MiB, and touching it for the first time
// 4 KiB at a time costs more than drawing a simple page. The pixels are uninitialised.
// Null when the memory cannot be had or the size is not a valid image size.
QImage NewRgb32Image(int width, int height);

// A read-only Format_RGB32 image over the first height x bytesPerLine bytes of the file
// behind fd (a memory file a child has filled), mapped rather than copied; the mapping is
// released with the last copy of the image, and fd may be closed at once. The sizes are
// checked against the file's real size. Null when they do not fit or the mapping fails.
QImage MapRgb32Image(int fd, int width, int height, qsizetype bytesPerLine);

} // namespace platform
