#pragma once

#include "platform/Numbers.h"

#include <QString>

// Where the print image goes on the printer page, in device pixels. Device coordinates
// start at the printable area, offX/offY pixels in from the paper's top-left corner.
struct TPrintPlacement {
    int DestW = 0;    // width of the image on the page (its physical width)
    int DestH = 0;    // height of the image on the page
    int BlankDev = 0; // the image's blank left strip in device pixels
    int Comp = 0;     // how far the image is moved right off the paper's left edge
    int X = 0;        // destination left edge
    int Y = 0;        // destination top edge
};

// The image keeps its physical size; it starts at the paper's top-left corner unless its
// first inked column would fall into the unprintable left margin, in which case it is
// moved right just far enough for that column to land on the first printable column.
inline TPrintPlacement PlacePrintImage(double widthMm, double heightMm, int imageWidthPx, int blank, int dpiX,
                                       int dpiY, int offX, int offY)
{
    TPrintPlacement p;
    p.DestW = platform::RoundToInt32(widthMm * static_cast<double>(dpiX) / 25.4);
    p.DestH = platform::RoundToInt32(heightMm * static_cast<double>(dpiY) / 25.4);
    const double scale = imageWidthPx < 1 ? 1.0 : static_cast<double>(p.DestW) / static_cast<double>(imageWidthPx);
    p.BlankDev = platform::RoundToInt32(static_cast<double>(blank) * scale);
    p.Comp = offX - p.BlankDev > 0 ? offX - p.BlankDev : 0;
    p.X = p.Comp - offX;
    p.Y = -offY;
    return p;
}

// Status sentence after a finished job; reports a moved image in millimetres.
inline QString PrintedStatusText(int comp, int dpiX)
{
    if (comp > 0 && dpiX > 0)
        return QStringLiteral("Gedruckt und Druckauftrag beendet. Linken Druckerrand automatisch um ")
            + platform::FormatOneDecimal(static_cast<double>(comp) * 25.4 / static_cast<double>(dpiX))
            + QStringLiteral(" mm ausgeglichen.");
    return QStringLiteral("Gedruckt. Druckauftrag vollständig beendet.");
}
