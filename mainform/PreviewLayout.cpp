/*
 * Works out where the page image lands in the preview box and where the sheet marks and rulers
 * fall on it. The page is fitted into the box minus its margins, multiplied by the zoom, centred
 * and shifted by the pan. The other functions only turn a finished layout into box pixels, so
 * PaintPreview checks PreviewHasRoom, builds one layout per paint and passes it to each helper.
 */
#include "mainform/PreviewLayout.h"

#include "platform/Numbers.h"

#include <cmath>

using platform::RoundToInt32;

bool PreviewHasRoom(int clientW, int clientH, int imageW, int imageH)
{
    // The margins take 62 pixels across and 50 down, so a box 62 pixels wide already has no room.
    return imageW >= 1 && imageH >= 1 && clientW - (PreviewMarginLeft + PreviewMarginRight) >= 1 &&
           clientH - (PreviewMarginTop + PreviewMarginBottom) >= 1;
}

TPreviewLayout ComputePreviewLayout(int clientW, int clientH, int imageW, int imageH, double zoom, int panX,
                                    int panY, double pageWidthMm, double pageHeightMm)
{
    TPreviewLayout l;
    l.AvailW = clientW - (PreviewMarginLeft + PreviewMarginRight);
    l.AvailH = clientH - (PreviewMarginTop + PreviewMarginBottom);
    if (!PreviewHasRoom(clientW, clientH, imageW, imageH)) return l;

    const double fitW = static_cast<double>(l.AvailW) / imageW;
    const double fitH = static_cast<double>(l.AvailH) / imageH;
    // The smaller factor keeps the whole page inside: 400 x 300 available for a 2480 x 3508 image
    // gives 0.0855, drawing 212 x 300.
    l.Fit = fitH < fitW ? fitH : fitW;
    l.Scale = l.Fit * zoom;
    l.DrawnW = RoundToInt32(imageW * l.Scale);
    l.DrawnH = RoundToInt32(imageH * l.Scale);
    // Integer division truncates toward zero, also when the magnified page is larger
    // than the available area and the difference is negative.
    l.OriginX = (l.AvailW - l.DrawnW) / 2 + PreviewMarginLeft + panX;
    l.OriginY = (l.AvailH - l.DrawnH) / 2 + PreviewMarginTop + panY;
    // Fixed A4 millimetres whatever the page size, so guides and label lines scale with the drawn
    // image.
    l.SheetPxPerMmX = l.DrawnW / 210.0;
    l.SheetPxPerMmY = l.DrawnH / 297.0;
    l.RulerPxPerMmX = pageWidthMm > 0.0 ? l.DrawnW / pageWidthMm : 0.0;
    l.RulerPxPerMmY = pageHeightMm > 0.0 ? l.DrawnH / pageHeightMm : 0.0;
    return l;
}

std::array<int, 2> FoldGuideRows(const TPreviewLayout& l)
{
    return {l.OriginY + RoundToInt32(105.0 * l.SheetPxPerMmY), l.OriginY + RoundToInt32(210.0 * l.SheetPxPerMmY)};
}

int LabelGridColumn(const TPreviewLayout& l)
{
    return l.OriginX + RoundToInt32(105.0 * l.SheetPxPerMmX);
}

std::array<int, 7> LabelGridRows(const TPreviewLayout& l)
{
    std::array<int, 7> rows{};
    // The lines lie at 4.5, 52.5 and so on up to 292.5 mm.
    for (int i = 0; i < 7; ++i) rows[i] = l.OriginY + RoundToInt32((4.5 + 48.0 * i) * l.SheetPxPerMmY);
    return rows;
}

TBoxRect LabelOutline(const TPreviewLayout& l, int index)
{
    // Index 5 gives column 1 and row 2: 105 to 210 mm across, 100.5 to 148.5 mm down.
    if (index < 0 || index > 11) index = 0;
    const int column = index % 2;
    const int row = index / 2;
    TBoxRect r;
    r.Left = l.OriginX + RoundToInt32((column * 105.0) * l.SheetPxPerMmX);
    r.Top = l.OriginY + RoundToInt32((4.5 + row * 48.0) * l.SheetPxPerMmY);
    r.Right = l.OriginX + RoundToInt32(((column + 1) * 105.0) * l.SheetPxPerMmX);
    r.Bottom = l.OriginY + RoundToInt32((4.5 + (row + 1) * 48.0) * l.SheetPxPerMmY);
    return r;
}

int RulerLimit(double pageMm)
{
    // The small allowance keeps a page of 219.9999... mm from losing its last tick.
    const double v = std::floor(pageMm + 0.001);
    // -1 makes the ruler loop draw no tick at all.
    if (!std::isfinite(v) || v < -2147483648.0 || v > 2147483647.0) return -1;
    return static_cast<int>(v);
}

int RulerTickLength(int mm)
{
    if (mm % 10 == 0) return 9;
    if (mm % 5 == 0) return 6;
    return 3;
}

int TopRulerStep(double pxPerMm)
{
    return pxPerMm < 2.0 ? 20 : 10;
}

int LeftRulerStep(double pxPerMm)
{
    return pxPerMm < 1.5 ? 20 : 10;
}

int RulerPosition(int origin, int mm, double pxPerMm)
{
    return origin + RoundToInt32(mm * pxPerMm);
}
