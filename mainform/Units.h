#pragma once

#include "platform/Numbers.h"

// Page size of a format in millimetres, width being the horizontal extent of the page image.
struct TPageSizeMm {
    double Width;
    double Height;
};

// Page size of format index i; every index outside 0 to 7 counts as DIN lang.
inline TPageSizeMm PageSizeOfFormat(int index)
{
    switch (index) {
    case 1: return {162.0, 114.0};
    case 2: return {229.0, 162.0};
    case 3: return {324.0, 229.0};
    case 4: return {162.0, 229.0};
    case 5:
    case 6:
    case 7: return {210.0, 297.0};
    default: return {220.0, 110.0};
    }
}

// Millimetres to whole pixels: mm x dpi / 25.4, product first, halves away from zero;
// NaN, infinity or a result outside the 32-bit range gives 0.
inline int MmToPx(double mm, int dpi)
{
    return platform::RoundToInt32((mm * static_cast<double>(dpi)) / 25.4);
}

// Points to whole pixels: pt x dpi / 72, with the same rounding.
inline int PtToPx(double pt, int dpi)
{
    return platform::RoundToInt32((pt * static_cast<double>(dpi)) / 72.0);
}
