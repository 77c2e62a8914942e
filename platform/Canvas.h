#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QString>

// A drawing surface with the rules the program's drawing code is written for:
//  - rectangles are (left, top, right, bottom) with right and bottom just outside;
//  - FillRect fills without the right and bottom edges; LineTo leaves out its end point;
//  - TextOut puts the top-left corner of the character cell at the point (baseline = y + ascent);
//  - a negative font height -n means a character height (em size) of n pixels;
//  - brush, pen and font are state of the canvas and stay set between calls.
// QPainter does the drawing; this class only translates those rules.

enum class TBrushStyle { bsSolid, bsClear };
enum class TPenStyle { psSolid, psDash, psDot };

struct TCanvasBrush {
    QColor Color = Qt::white;
    TBrushStyle Style = TBrushStyle::bsSolid;
};

struct TCanvasPen {
    QColor Color = Qt::black;
    TPenStyle Style = TPenStyle::psSolid;
    int Width = 1;
};

struct TCanvasFont {
    QString Name = QStringLiteral("Arial");
    QColor Color = Qt::black;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    // Either Height (pixels; negative = character height without internal leading) or
    // Size (points on the device) is in force: the one set last.
    int Height = -12;
    int Size = 0;
    bool SizeInPoints = false;

    void SetHeight(int h) { Height = h; SizeInPoints = false; }
    void SetSize(int pt) { Size = pt; SizeInPoints = true; }

    bool operator==(const TCanvasFont&) const = default;
};

// Builds the QFont that a canvas font stands for on a device of the given logical dpi.
QFont MakeQFont(const TCanvasFont& font);

class TCanvas {
public:
    // Draws on the given device for the lifetime of the canvas.
    explicit TCanvas(QPaintDevice* device);
    // Draws through a painter that someone else has begun (a widget's paint event).
    explicit TCanvas(QPainter* painter);
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TCanvasBrush Brush;
    TCanvasPen Pen;
    TCanvasFont Font;

    void FillRect(const QRect& r);                           // r as (l, t, r, b) via Rect()
    void FillRect(int left, int top, int right, int bottom);
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    QPoint PenPos() const { return FPenPos; }
    // Outline with the pen, inside with the brush (when solid); right and bottom exclusive.
    void Rectangle(int left, int top, int right, int bottom);
    void TextOut(int x, int y, const QString& text);
    int TextWidth(const QString& text);
    int TextHeight(const QString& text);
    // Whole source scaled into (left, top, right, bottom), smooth resampling.
    void StretchDraw(int left, int top, int right, int bottom, const QImage& source);
    // Pixel copy of source rectangle onto destination rectangle (same size: 1:1, opaque).
    void CopyRect(int dl, int dt, int dr, int db, const QImage& source, int sl, int st, int sr, int sb);
    // Draws the image at (x, y) with its transparency over what is there.
    void Draw(int x, int y, const QImage& source);

    QPainter& Painter() { return *FPainter; }

private:
    void ApplyPen();
    void ApplyFont();

    QPainter FOwnPainter;
    QPainter* FPainter = nullptr;
    QPoint FPenPos;
    // The font last handed to the painter, so that a run of lines in one font builds
    // the font and its metrics once.
    TCanvasFont FAppliedFont;
    QFont FQFont;
    int FAscent = 0;
    bool FFontValid = false;
};

// (left, top, right, bottom) with right/bottom exclusive, as a QRect.
inline QRect Rect(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}
