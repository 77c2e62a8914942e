#include "print/BlankColumns.h"

#include <QImage>
#include <cstdint>

namespace {
constexpr uint32_t kWhiteFloor = 235;

inline bool IsInk(uint32_t word)
{
    return (word & 0xFF) < kWhiteFloor || ((word >> 8) & 0xFF) < kWhiteFloor || ((word >> 16) & 0xFF) < kWhiteFloor;
}
} // namespace

int CountBlankLeftColumns(QImage* bitmap)
{
    if (!bitmap || bitmap->isNull() || bitmap->width() <= 0 || bitmap->height() <= 0) return 0;
    if (bitmap->format() != QImage::Format_RGB32) bitmap->convertTo(QImage::Format_RGB32);

    const int width = bitmap->width();
    int limit = width;
    // Each row is read only up to the leftmost ink found so far, so a page with ink near
    // its left edge costs one pass over that narrow strip.
    for (int y = bitmap->height() - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const uint32_t*>(bitmap->constScanLine(y));
        for (int x = 0; x < limit; ++x) {
            if (IsInk(row[x])) {
                if (x == 0) return 0;
                limit = x;
                break;
            }
        }
    }
    return limit < width ? limit : 0;
}
