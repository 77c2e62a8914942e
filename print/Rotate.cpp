#include "print/Rotate.h"

#include "platform/Exception.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace {

// Running out of memory for the turned copy is told in the same words as for the page
// image itself, not in the library's.
[[noreturn]] void NoMemory()
{
    throw Exception(QStringLiteral("Für das gedrehte Druckbild ist nicht genügend Speicher frei."));
}

// Writes the quarter turn of a 32-bit source into a result of the turned size.
void TurnInto(const QImage& source, QImage& result)
{
    const int w = source.width();
    const int h = source.height();
    const uchar* src = source.constBits();
    const qsizetype srcStride = source.bytesPerLine();
    uchar* dst = result.bits();
    const qsizetype dstStride = result.bytesPerLine();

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
}

} // namespace

std::unique_ptr<QImage> RotateBitmap90(const QImage& image)
{
    if (image.isNull()) return std::make_unique<QImage>();
    std::unique_ptr<QImage> result;
    try {
        // The page image and its copies are 32-bit already; anything narrower is widened
        // first rather than read past its rows.
        const QImage source = image.depth() == 32 ? image : image.convertToFormat(QImage::Format_RGB32);
        if (source.isNull()) NoMemory();
        result = std::make_unique<QImage>(source.height(), source.width(), QImage::Format_RGB32);
        if (result->isNull()) NoMemory();
        TurnInto(source, *result);
    } catch (const std::bad_alloc&) {
        NoMemory();
    }
    return result;
}
