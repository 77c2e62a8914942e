#pragma once

#include <QImage>

namespace platform {

// A Format_RGB32 image whose pixels lie in memory that the kernel may back with huge
// pages: a page image at 300 dpi is tens of MiB, and touching it for the first time
// 4 KiB at a time costs more than drawing a simple page. The pixels are uninitialised.
// Null when the memory cannot be had or the size is not a valid image size.
QImage NewRgb32Image(int width, int height);

} // namespace platform
