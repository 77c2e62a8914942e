#include "mainform/MainForm.h"

#include "platform/Canvas.h"
#include "platform/Exception.h"
#include "platform/Text.h"

#include <cstdlib>

std::unique_ptr<QImage> TMainForm::CropPortoArea(const QImage& source, double left, double top, double right,
                                                 double bottom)
{
    int l = PtToPx(left);
    int t = PtToPx(top);
    int r = PtToPx(right);
    int b = PtToPx(bottom);

    // Only the edges that can leave the page are pulled back onto it; what is still
    // empty after that is no imprint at all.
    if (l < 0) l = 0;
    if (t < 0) t = 0;
    if (r > source.width()) r = source.width();
    if (b > source.height()) b = source.height();
    if (r <= l || b <= t) throw Exception(QStringLiteral("Ungültiger ePorto-Ausschnitt."));

    auto cut = std::make_unique<QImage>(r - l, b - t, QImage::Format_RGB32);
    if (cut->isNull()) throw Exception(QStringLiteral("Für den ePorto-Ausschnitt ist nicht genügend Speicher frei."));
    TCanvas canvas(cut.get());
    canvas.Brush.Color = Qt::white;
    canvas.FillRect(0, 0, cut->width(), cut->height());
    canvas.CopyRect(0, 0, cut->width(), cut->height(), source, l, t, r, b);
    return cut;
}

void TMainForm::DrawBitmapAtMm(const QImage* bitmap, double xMm, double yMm)
{
    if (!FPageBitmap || FPageBitmap->isNull() || !bitmap || bitmap->isNull()) return;
    const int x = MmToPx(xMm);
    const int y = MmToPx(yMm);
    const int w = bitmap->width();
    const int h = bitmap->height();
    // Opaque and unscaled: white parts of the bitmap cover the page beneath, and what
    // lies beyond the page's edges is cut off there.
    TCanvas canvas(FPageBitmap.get());
    canvas.CopyRect(x, y, x + w, y + h, *bitmap, 0, 0, w, h);
}

void TMainForm::DrawTextLines(TCanvas& canvas, const QStringList& lines, int x, int y, int sizePt)
{
    canvas.Font.Name = QStringLiteral("Arial");
    canvas.Font.Color = Qt::black;
    canvas.Font.Bold = false;
    canvas.Font.Italic = false;
    canvas.Font.Underline = false;
    canvas.Font.StrikeOut = false;
    canvas.Font.SetHeight(-PtToPx(sizePt));
    // Only the glyphs go onto the page, never a background box that would cover
    // what lies beneath (the letter page, a neighbouring line).
    canvas.Brush.Style = TBrushStyle::bsClear;

    const int step = std::abs(canvas.Font.Height) + PtToPx(1.5);
    int lineY = y;
    for (const QString& line : lines) {
        const QString text = platform::TrimLow(line);
        if (!text.isEmpty()) canvas.TextOut(x, lineY, text);
        // A blank line still takes its place, so the following lines keep theirs.
        lineY += step;
    }

    canvas.Brush.Style = TBrushStyle::bsSolid;
    canvas.Brush.Color = Qt::white;
}
