#pragma once

#include <QImage>
#include <memory>

// A copy of a 32-bit image turned a quarter turn counter-clockwise: the source's top edge
// becomes the left edge, its right end at the top. Result pixel (x', y') is source pixel
// (W - 1 - y', x'), the whole 32-bit word copied as it is. The source is read as 32-bit
// words (Format_RGB32 / ARGB32) and not changed. Raises Exception when there is no memory
// for the copy; nothing is left behind then.
std::unique_ptr<QImage> RotateBitmap90(const QImage& source);
