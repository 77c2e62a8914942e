#pragma once

#include <array>

// Where the page and everything drawn over it lands in the preview box. Every paint
// works these values out afresh from the box size, the page image size, the zoom, the
// pan and the page size in millimetres; nothing here needs a window or a canvas.
//
// Integer rules: "div" truncates toward zero (C++'s own integer division), and every
// rounding is to the nearest integer with halves away from zero.

// Margins around the available area, in plain screen pixels: room for the rulers at the
// left and top, a little air at the right and bottom.
constexpr int PreviewMarginLeft = 44;
constexpr int PreviewMarginTop = 32;
constexpr int PreviewMarginRight = 18;
constexpr int PreviewMarginBottom = 18;

struct TPreviewLayout {
    int AvailW = 0;
    int AvailH = 0;
    double Fit = 0.0;
    double Scale = 0.0;
    int DrawnW = 0;
    int DrawnH = 0;
    int OriginX = 0;
    int OriginY = 0;
    // Pixels per millimetre of the A4 sheet (210 x 297 mm): fold guides and label grid.
    double SheetPxPerMmX = 0.0;
    double SheetPxPerMmY = 0.0;
    // Pixels per millimetre of the page itself: the rulers; 0 for a page without size.
    double RulerPxPerMmX = 0.0;
    double RulerPxPerMmY = 0.0;
};

// The layout of a page image of imageW x imageH pixels in a box whose client area is
// clientW x clientH. AvailW/AvailH are always set; the other values only when the
// available area and the image are both at least one pixel (see PreviewHasRoom).
TPreviewLayout ComputePreviewLayout(int clientW, int clientH, int imageW, int imageH, double zoom, int panX,
                                    int panY, double pageWidthMm, double pageHeightMm);

// True when the box leaves room for the page: the image has pixels and the available
// area is at least one pixel each way. Otherwise the box shows only its grey fill.
bool PreviewHasRoom(int clientW, int clientH, int imageW, int imageH);

// Box rows of the A4 fold guides at 105 and 210 mm.
std::array<int, 2> FoldGuideRows(const TPreviewLayout& l);

// Box column of the label sheet's middle line at 105 mm.
int LabelGridColumn(const TPreviewLayout& l);

// Box rows of the seven lines between and around the six label rows.
std::array<int, 7> LabelGridRows(const TPreviewLayout& l);

// The outline of a label as (left, top, right, bottom) in box pixels. An index outside
// 0 to 11 outlines the first label.
struct TBoxRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool operator==(const TBoxRect&) const = default;
};
TBoxRect LabelOutline(const TPreviewLayout& l, int index);

// Rulers: a tick for every whole millimetre from 0 to the limit, 9 pixels long at
// multiples of 10, 6 at multiples of 5, otherwise 3; numbers every step millimetres.
int RulerLimit(double pageMm);
int RulerTickLength(int mm);
// Top ruler: numbers every 20 mm below 2 pixels per millimetre, else every 10.
int TopRulerStep(double pxPerMm);
// Left ruler: its numbers stand one above the other and need only their height, so
// the threshold is 1.5 pixels per millimetre.
int LeftRulerStep(double pxPerMm);
// Box position of a millimetre on a ruler that starts at origin.
int RulerPosition(int origin, int mm, double pxPerMm);
