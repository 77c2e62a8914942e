#pragma once

#include <QImage>
#include <QRect>
#include <algorithm>
#include <climits>

// Bounding box of every pixel that is not pure white inside the window (the whole image
// when no window is given); empty when there is none.
inline QRect InkBox(const QImage& image, QRect window = QRect())
{
    if (window.isNull()) window = image.rect();
    window &= image.rect();
    int l = INT_MAX, t = INT_MAX, r = INT_MIN, b = INT_MIN;
    for (int y = window.top(); y <= window.bottom(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = window.left(); x <= window.right(); ++x) {
            if ((row[x] & 0xFFFFFF) == 0xFFFFFF) continue;
            l = std::min(l, x);
            r = std::max(r, x);
            t = std::min(t, y);
            b = std::max(b, y);
        }
    }
    return l == INT_MAX ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}
