#include "mainform/MainForm.h"

#include "mainform/PreviewLayout.h"
#include "platform/Canvas.h"
#include "platform/PageImage.h"
#include "platform/PaintBox.h"

#include <QPainter>
#include <QRect>
#include <algorithm>
#include <cmath>

namespace {

const QColor BoxGrey(232, 232, 232);
const QColor FoldGuideBlue(64, 128, 192);
const QColor LabelGridGrey(144, 144, 144);
const QColor LabelOutlineRed(255, 0, 0);
const QColor FrameGrey(128, 128, 128);

constexpr double ZoomStep = 0.25;
constexpr double ZoomMin = 1.0;
constexpr double ZoomMax = 4.0;

void Line(TCanvas& c, int x1, int y1, int x2, int y2)
{
    c.MoveTo(x1, y1);
    c.LineTo(x2, y2);
}

// The page image in its drawn rectangle. Resampling the whole page (35 MB for A4) on every
// paint would make a drag lag behind the mouse, so the scaled copy is kept until the page
// image or the drawn size changes, and only its visible part is copied into the box. The
// cache key of a QImage changes whenever it is replaced or written to, so every paint
// shows the current page. A copy far larger than the page itself (a magnified page in a
// very large box) is not worth its memory: then the visible part is scaled straight from
// the page on each paint.
void DrawPage(TCanvas& c, const TPreviewLayout& l, const QRect& client, const QImage& page, QImage& scaled,
              qint64& scaledKey)
{
    const QRect drawn(l.OriginX, l.OriginY, l.DrawnW, l.DrawnH);
    const QRect visible = drawn.intersected(client);
    if (visible.isEmpty()) return;

    // On a screen with more device pixels than layout pixels the copy is made at the
    // screen's own resolution, so the page stays as sharp as the screen can show it.
    const QPaintDevice* device = c.Painter().device();
    const qreal ratio = device ? std::max<qreal>(1.0, device->devicePixelRatioF()) : 1.0;
    const QSize copySize = ratio == 1.0 ? drawn.size() : (QSizeF(drawn.size()) * ratio).toSize();

    const qint64 pagePixels = qint64(page.width()) * page.height();
    const qint64 copyPixels = qint64(copySize.width()) * copySize.height();
    if (copyPixels <= 2 * pagePixels && (scaledKey != page.cacheKey() || scaled.size() != copySize)) {
        scaled = QImage(); // give the old copy back before making the new one
        if (copySize.width() > page.width()) {
            // Enlarging: the painter's bilinear filter gives what QImage's smooth scaling
            // gives upwards, in a fraction of the time, and the same mapping as drawing
            // straight from the page below.
            // Every pixel is drawn over, so the copy's memory needs no clearing first.
            scaled = platform::NewRgb32Image(copySize.width(), copySize.height());
            if (!scaled.isNull()) {
                QPainter p(&scaled);
                p.setRenderHint(QPainter::SmoothPixmapTransform, true);
                p.drawImage(QRect(QPoint(0, 0), copySize), page);
            }
        } else {
            // Reducing: area averaging keeps thin strokes and small print readable.
            scaled = page.scaled(copySize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        scaledKey = page.cacheKey();
    }
    if (scaledKey == page.cacheKey() && scaled.size() == copySize) {
        const auto px = [ratio](int v) { return ratio == 1.0 ? v : int(std::lround(v * ratio)); };
        c.CopyRect(visible.left(), visible.top(), visible.right() + 1, visible.bottom() + 1, scaled,
                   px(visible.left() - l.OriginX), px(visible.top() - l.OriginY), px(visible.right() + 1 - l.OriginX),
                   px(visible.bottom() + 1 - l.OriginY));
        return;
    }

    // No copy (too large, or there was no memory for it): the same mapping of the drawn
    // rectangle onto the page, for the visible part only.
    scaled = QImage();
    const double sx = double(page.width()) / l.DrawnW;
    const double sy = double(page.height()) / l.DrawnH;
    const QRectF source((visible.left() - l.OriginX) * sx, (visible.top() - l.OriginY) * sy, visible.width() * sx,
                        visible.height() * sy);
    c.Painter().drawImage(QRectF(visible), page, source);
}

} // namespace

void TMainForm::PaintPreview()
{
    TCanvas* box = paintPreview->Canvas();
    if (!box) return; // the canvas exists only while the box paints
    TCanvas& c = *box;
    const int clientW = paintPreview->width();
    const int clientH = paintPreview->height();

    c.Brush.Color = BoxGrey;
    c.Brush.Style = TBrushStyle::bsSolid;
    c.FillRect(0, 0, clientW, clientH);

    // An image without pixels counts as none: there is nothing to fit.
    if (!FPageBitmap || FPageBitmap->isNull()) return;
    const QImage& page = *FPageBitmap;
    if (!PreviewHasRoom(clientW, clientH, page.width(), page.height())) return;
    const TPreviewLayout l = ComputePreviewLayout(clientW, clientH, page.width(), page.height(), FZoom, FPanX,
                                                  FPanY, FPageWidthMm, FPageHeightMm);

    DrawPage(c, l, QRect(0, 0, clientW, clientH), page, FPreviewScaled, FPreviewScaledKey);

    // Fold guides of the A4 page, at the heights of the fold marks on the page image.
    if (IsA4Page()) {
        c.Pen.Style = TPenStyle::psDash;
        c.Pen.Width = 1;
        c.Pen.Color = FoldGuideBlue;
        for (const int y : FoldGuideRows(l)) Line(c, l.OriginX, y, l.OriginX + l.DrawnW, y);
    }

    // Label grid of the label sheet, with the chosen label outlined.
    if (IsHermaSheet()) {
        c.Pen.Style = TPenStyle::psDot;
        c.Pen.Width = 1;
        c.Pen.Color = LabelGridGrey;
        const int x = LabelGridColumn(l);
        Line(c, x, l.OriginY, x, l.OriginY + l.DrawnH);
        for (const int y : LabelGridRows(l)) Line(c, l.OriginX, y, l.OriginX + l.DrawnW, y);

        const int index = cbLabelPosition ? cbLabelPosition->currentIndex() : 0;
        const TBoxRect r = LabelOutline(l, index);
        c.Pen.Style = TPenStyle::psSolid;
        c.Pen.Color = LabelOutlineRed;
        c.Pen.Width = 2;
        c.Brush.Style = TBrushStyle::bsClear;
        c.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
        c.Pen.Width = 1;
    }

    // Page frame.
    c.Brush.Style = TBrushStyle::bsClear;
    c.Pen.Style = TPenStyle::psSolid;
    c.Pen.Width = 1;
    c.Pen.Color = FrameGrey;
    c.Rectangle(l.OriginX, l.OriginY, l.OriginX + l.DrawnW, l.OriginY + l.DrawnH);

    // Millimetre rulers along the page's top and left edges; they move with the page.
    c.Font.Name = QStringLiteral("Segoe UI");
    c.Font.SetSize(7);
    c.Font.Bold = false;
    c.Font.Italic = false;
    c.Font.Underline = false;
    c.Font.StrikeOut = false;
    c.Font.Color = Qt::black;
    c.Pen.Color = Qt::black;
    c.Pen.Style = TPenStyle::psSolid;
    c.Pen.Width = 1;

    // Ticks and numbers outside the box would only be clipped away. Skipping them keeps a
    // magnified page, whose rulers mostly lie outside, as quick to paint as a fitted one.
    // reach: how far any tick, number or unit label extends from its ruler position.
    const QString unit = QStringLiteral("mm");
    const int textH = c.TextHeight(unit);
    const int reach = 9 + 2 + textH + c.TextWidth(QStringLiteral("0000")) + c.TextWidth(unit);
    auto outside = [reach](int pos, int size) { return pos + reach < 0 || pos - reach >= size; };
    {
        const int base = l.OriginY - 2;
        const int limit = RulerLimit(FPageWidthMm);
        const int step = TopRulerStep(l.RulerPxPerMmX);
        if (base >= 0 && base - reach < clientH) {
            for (int mm = 0; mm <= limit; ++mm) {
                const int x = RulerPosition(l.OriginX, mm, l.RulerPxPerMmX);
                if (outside(x, clientW)) continue;
                const int t = RulerTickLength(mm);
                Line(c, x, base, x, base - t);
                if (mm % step == 0) {
                    const QString text = QString::number(mm);
                    const int w = c.TextWidth(text);
                    const int h = c.TextHeight(text);
                    c.TextOut(x - w / 2, base - t - h, text);
                }
            }
            c.TextOut(l.OriginX + l.DrawnW + 4, base - c.TextHeight(unit), unit);
        }
    }
    {
        const int base = l.OriginX - 2;
        const int limit = RulerLimit(FPageHeightMm);
        const int step = LeftRulerStep(l.RulerPxPerMmY);
        if (base >= 0 && base - reach < clientW) {
            for (int mm = 0; mm <= limit; ++mm) {
                const int y = RulerPosition(l.OriginY, mm, l.RulerPxPerMmY);
                if (outside(y, clientH)) continue;
                const int t = RulerTickLength(mm);
                Line(c, base, y, base - t, y);
                if (mm % step == 0) {
                    const QString text = QString::number(mm);
                    const int w = c.TextWidth(text);
                    const int h = c.TextHeight(text);
                    c.TextOut(base - t - w - 2, y - h / 2, text);
                }
            }
            c.TextOut(base - c.TextWidth(unit) - 2, l.OriginY + l.DrawnH + 3, unit);
        }
    }

    c.Pen.Width = 1;
    c.Brush.Style = TBrushStyle::bsSolid;
}

void TMainForm::PreviewPaint(QObject*)
{
    PaintPreview();
}

void TMainForm::PreviewZoomClick(QObject* sender)
{
    if (sender == btnZoomIn) {
        FZoom = std::min(ZoomMax, FZoom + ZoomStep);
    } else if (sender == btnZoomOut) {
        FZoom = std::max(ZoomMin, FZoom - ZoomStep);
    } else if (sender == btnZoomFit) {
        FZoom = ZoomMin;
        FPanX = 0;
        FPanY = 0;
    }
    // Back at the fitted size the page returns to the middle.
    if (FZoom <= ZoomMin) {
        FZoom = ZoomMin;
        FPanX = 0;
        FPanY = 0;
    }
    UpdateZoomLabel();
    paintPreview->Invalidate();
}

void TMainForm::PreviewMouseDown(QObject*, Qt::MouseButton button, int x, int y)
{
    // Only a magnified page can be moved.
    if (button != Qt::LeftButton || !(FZoom > ZoomMin)) return;
    FDragging = true;
    FDragX = x;
    FDragY = y;
    paintPreview->setCursor(Qt::SizeAllCursor);
}

void TMainForm::PreviewMouseMove(QObject*, int x, int y)
{
    if (!FDragging) return;
    FPanX += x - FDragX;
    FPanY += y - FDragY;
    FDragX = x;
    FDragY = y;
    paintPreview->Invalidate();
}

void TMainForm::PreviewMouseUp(QObject*, Qt::MouseButton button, int, int)
{
    if (button != Qt::LeftButton) return;
    FDragging = false;
    paintPreview->unsetCursor();
}

void TMainForm::FormResize(QObject*)
{
    if (paintPreview) paintPreview->Invalidate();
}
