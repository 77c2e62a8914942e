/*
 * Turns the canvas rules into QPainter calls. A canvas either begins its own painter on a device
 * or draws through a painter that is already active, and the destructor ends only its own. Brush,
 * Pen and Font are plain public fields read at each drawing call: ApplyPen builds a fresh QPen for
 * every line, while ApplyFont keeps the last QFont and its ascent and rebuilds them only when Font
 * differs from the one applied last. Solid horizontal and vertical lines and solid outlines are
 * drawn as filled rectangles, so that their pixels are exact.
 */
#include "platform/Canvas.h"

#include <QFontMetrics>
#include <cstdlib>

QFont MakeQFont(const TCanvasFont& f)
{
    QFont font(f.Name);
    font.setStyleStrategy(QFont::PreferDefault);
    if (f.SizeInPoints) {
        // A point size of 0 or less is raised to 1, just as a zero pixel height is below.
        font.setPointSize(f.Size > 0 ? f.Size : 1);
    } else {
        // A negative height is the character height (em) in pixels; a positive one the
        // whole cell height, which we take as the em height as well: the program only
        // ever sets negative heights.
        const int h = std::abs(f.Height);
        font.setPixelSize(h > 0 ? h : 1);
    }
    font.setBold(f.Bold);
    font.setItalic(f.Italic);
    font.setUnderline(f.Underline);
    font.setStrikeOut(f.StrikeOut);
    return font;
}

// FOwnPainter is declared before FPainter, so it has already begun on the device when FPainter is
// pointed at it.
TCanvas::TCanvas(QPaintDevice* device) : FOwnPainter(device), FPainter(&FOwnPainter)
{
    // With antialiasing off, fills and axis lines land on whole pixels. Text stays smooth, and
    // StretchDraw resamples smoothly.
    FPainter->setRenderHint(QPainter::Antialiasing, false);
    FPainter->setRenderHint(QPainter::TextAntialiasing, true);
    FPainter->setRenderHint(QPainter::SmoothPixmapTransform, true);
}

TCanvas::TCanvas(QPainter* painter) : FPainter(painter)
{
    FPainter->setRenderHint(QPainter::Antialiasing, false);
    FPainter->setRenderHint(QPainter::TextAntialiasing, true);
    FPainter->setRenderHint(QPainter::SmoothPixmapTransform, true);
}

TCanvas::~TCanvas()
{
    // A painter passed in belongs to its caller and is left active.
    if (FPainter == &FOwnPainter && FOwnPainter.isActive()) FOwnPainter.end();
}

void TCanvas::FillRect(const QRect& r)
{
    // A QRect's right() and bottom() are inclusive. For QRect(0, 0, 10, 5), right() is 9, so the
    // exclusive right edge passed on is 10.
    FillRect(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
}

void TCanvas::FillRect(int left, int top, int right, int bottom)
{
    // An empty or inverted rectangle draws nothing, and a clear brush fills nothing.
    if (right <= left || bottom <= top) return;
    if (Brush.Style == TBrushStyle::bsClear) return;
    FPainter->fillRect(QRect(left, top, right - left, bottom - top), Brush.Color);
}

void TCanvas::ApplyPen()
{
    QPen pen(Pen.Color);
    // A width below 1 draws as 1, as it does in LineTo and Rectangle.
    pen.setWidth(Pen.Width < 1 ? 1 : Pen.Width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    switch (Pen.Style) {
    case TPenStyle::psSolid: pen.setStyle(Qt::SolidLine); break;
    case TPenStyle::psDash: pen.setStyle(Qt::DashLine); break;
    case TPenStyle::psDot: pen.setStyle(Qt::DotLine); break;
    }
    FPainter->setPen(pen);
}

void TCanvas::ApplyFont()
{
    // The ascent is measured on the painter's device, so TextOut's baseline matches that device's
    // resolution.
    if (!FFontValid || !(FAppliedFont == Font)) {
        FAppliedFont = Font;
        FQFont = MakeQFont(Font);
        FAscent = QFontMetrics(FQFont, FPainter->device()).ascent();
        FFontValid = true;
    }
    // Someone drawing through Painter() may have set another font in between.
    if (!(FPainter->font() == FQFont)) FPainter->setFont(FQFont);
}

void TCanvas::MoveTo(int x, int y)
{
    FPenPos = QPoint(x, y);
}

void TCanvas::LineTo(int x, int y)
{
    const QPoint from = FPenPos;
    const QPoint to(x, y);
    FPenPos = to;
    // A zero-length line draws nothing, but the pen position still moves.
    if (from == to) return;
    ApplyPen();
    // The end point itself is not drawn: with a flat cap, a line that stops at the far
    // edge of the last pixel before the end covers exactly from..end-1.
    const int w = Pen.Width < 1 ? 1 : Pen.Width;
    if (from.y() == to.y()) {
        // For a line from x=2 to x=6 this gives [2, 6), so columns 2 to 5 are drawn. From 6 back
        // to 2 it gives [3, 7), which again leaves out the end point 2.
        const int left = from.x() < to.x() ? from.x() : to.x() + 1;
        const int right = from.x() < to.x() ? to.x() : from.x() + 1;
        // The width is centred on the row. With w=3 at y=10 the rows are 9 to 11; with w=2 they
        // are 9 and 10, so the extra row lies above.
        const int top = from.y() - w / 2;
        if (Pen.Style == TPenStyle::psSolid) {
            FPainter->fillRect(QRect(left, top, right - left, w), Pen.Color);
        } else {
            // Dashed and dotted lines need a stroked pen. For an odd width, the half-pixel offset
            // centres the pen on the pixel row.
            FPainter->drawLine(QPointF(left, from.y() + (w % 2 ? 0.5 : 0.0)),
                               QPointF(right, from.y() + (w % 2 ? 0.5 : 0.0)));
        }
    } else if (from.x() == to.x()) {
        const int top = from.y() < to.y() ? from.y() : to.y() + 1;
        const int bottom = from.y() < to.y() ? to.y() : from.y() + 1;
        const int left = from.x() - w / 2;
        if (Pen.Style == TPenStyle::psSolid) {
            FPainter->fillRect(QRect(left, top, w, bottom - top), Pen.Color);
        } else {
            FPainter->drawLine(QPointF(from.x() + (w % 2 ? 0.5 : 0.0), top),
                               QPointF(from.x() + (w % 2 ? 0.5 : 0.0), bottom));
        }
    } else {
        // A slanted line: stop one step short along the longer axis.
        const int dx = to.x() - from.x();
        const int dy = to.y() - from.y();
        const int n = std::max(std::abs(dx), std::abs(dy));
        // The line stops one step short of the end. From (0,0) to (4,2), n is 4 and the end is (3,
        // 1.5). The 0.5 offsets move both points onto pixel centres.
        const QPointF end(from.x() + dx * double(n - 1) / n, from.y() + dy * double(n - 1) / n);
        FPainter->drawLine(QPointF(from) + QPointF(0.5, 0.5), end + QPointF(0.5, 0.5));
    }
}

void TCanvas::Rectangle(int left, int top, int right, int bottom)
{
    if (right <= left || bottom <= top) return;
    if (Brush.Style == TBrushStyle::bsSolid) FillRect(left, top, right, bottom);
    if (Pen.Style == TPenStyle::psSolid) {
        // The outline runs through the last column and row inside the rectangle, the pen
        // centred on it like a line (an even width's extra pixel above and left), with
        // closed corners.
        const int w = Pen.Width < 1 ? 1 : Pen.Width;
        // With left 0, right 10 and w=3, o is 1, l is -1 and r is 11. The side bars cover columns
        // -1 to 1 and 8 to 10, centred on columns 0 and 9.
        const int o = w / 2;
        const int l = left - o, t = top - o;
        const int r = right - 1 - o + w, b = bottom - 1 - o + w;  // exclusive
        FPainter->fillRect(QRect(l, t, r - l, w), Pen.Color);
        FPainter->fillRect(QRect(l, b - w, r - l, w), Pen.Color);
        FPainter->fillRect(QRect(l, t, w, b - t), Pen.Color);
        FPainter->fillRect(QRect(r - w, t, w, b - t), Pen.Color);
        return;
    }
    // A dashed or dotted outline is drawn as four LineTo edges, each leaving out its end point, so
    // no corner is drawn twice. The caller's pen position is restored afterwards.
    const QPoint saved = FPenPos;
    MoveTo(left, top);
    LineTo(right - 1, top);
    LineTo(right - 1, bottom - 1);
    LineTo(left, bottom - 1);
    LineTo(left, top);
    FPenPos = saved;
}

void TCanvas::TextOut(int x, int y, const QString& text)
{
    if (text.isEmpty()) return;
    ApplyFont();
    // A solid brush first fills the text's cell, as wide as the text's advance and as high as the
    // font.
    if (Brush.Style == TBrushStyle::bsSolid) {
        const QFontMetrics fm(FPainter->font(), FPainter->device());
        FPainter->fillRect(QRect(x, y, fm.horizontalAdvance(text), fm.height()), Brush.Color);
    }
    // Text takes Font.Color. This replaces the painter's pen, which is why every line drawing call
    // runs ApplyPen again.
    FPainter->setPen(Font.Color);
    // drawText places the baseline, so adding the ascent puts the cell's top at y.
    FPainter->drawText(QPoint(x, y + FAscent), text);
}

int TCanvas::TextWidth(const QString& text)
{
    ApplyFont();
    return QFontMetrics(FPainter->font(), FPainter->device()).horizontalAdvance(text);
}

// The height depends only on the font, not on the text.
int TCanvas::TextHeight(const QString& /*text*/)
{
    ApplyFont();
    return QFontMetrics(FPainter->font(), FPainter->device()).height();
}

void TCanvas::StretchDraw(int left, int top, int right, int bottom, const QImage& source)
{
    if (right <= left || bottom <= top || source.isNull()) return;
    FPainter->drawImage(QRect(left, top, right - left, bottom - top), source);
}

void TCanvas::CopyRect(int dl, int dt, int dr, int db, const QImage& source, int sl, int st, int sr, int sb)
{
    if (dr <= dl || db <= dt || sr <= sl || sb <= st) return;
    const QPainter::CompositionMode saved = FPainter->compositionMode();
    // Source mode replaces the destination pixels, alpha included, instead of blending over them.
    // The previous mode is restored afterwards.
    FPainter->setCompositionMode(QPainter::CompositionMode_Source);
    FPainter->drawImage(QRect(dl, dt, dr - dl, db - dt), source, QRect(sl, st, sr - sl, sb - st));
    FPainter->setCompositionMode(saved);
}

void TCanvas::Draw(int x, int y, const QImage& source)
{
    // Unlike CopyRect, this uses the painter's current composition mode.
    FPainter->drawImage(QPoint(x, y), source);
}
