#include "print/Rotate.h"

#include <algorithm>
#include <cstdint>
#include <new>

std::unique_ptr<QImage> RotateBitmap90(const QImage& image)
{
    // The page image and its copies are 32-bit already; anything narrower is widened
    // first rather than read past its rows.
    const QImage source = image.depth() == 32 ? image : image.convertToFormat(QImage::Format_RGB32);
    const int w = source.width();
    const int h = source.height();
    auto result = std::make_unique<QImage>(h, w, QImage::Format_RGB32);
    if (result->isNull() && w > 0 && h > 0) throw std::bad_alloc();
    if (w <= 0 || h <= 0) return result;

    const uchar* src = source.constBits();
    const qsizetype srcStride = source.bytesPerLine();
    uchar* dst = result->bits();
    const qsizetype dstStride = result->bytesPerLine();

    // A plain pixel-by-pixel turn writes one word per destination row and thrashes the
    // cache on page-sized images; square tiles keep both the read and the written rows hot.
    constexpr int kTile = 64;
    for (int y0 = 0; y0 < h; y0 += kTile) {
        const int y1 = std::min(y0 + kTile, h);
        for (int x0 = 0; x0 < w; x0 += kTile) {
            const int x1 = std::min(x0 + kTile, w);
            for (int x = x0; x < x1; ++x) {
                // Source column x becomes destination row W - 1 - x.
                auto* out = reinterpret_cast<uint32_t*>(dst + (w - 1 - x) * dstStride);
                for (int y = y0; y < y1; ++y)
                    out[y] = reinterpret_cast<const uint32_t*>(src + y * srcStride)[x];
            }
        }
    }
    return result;
}
