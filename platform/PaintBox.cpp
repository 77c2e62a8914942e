/*
 * Turns Qt paint and mouse events into calls to the box's handlers, with positions rounded to
 * whole pixels; during a paint it wraps the painter in a TCanvas that Canvas() exposes.
 */
#include "platform/PaintBox.h"

#include "platform/Canvas.h"

#include <QMouseEvent>
#include <QPainter>

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent)
{
    // Qt does not clear the background first, so OnPaint must cover every pixel.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void TPaintBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    TCanvas canvas(&painter);
    FCanvas = &canvas;
    // Clears FCanvas on any exit, even by exception, so Canvas() never points at this stack canvas
    // after the paint.
    struct Reset { TCanvas*& c; ~Reset() { c = nullptr; } } reset{FCanvas};
    if (OnPaint) OnPaint();
}

void TPaintBox::mousePressEvent(QMouseEvent* event)
{
    if (OnMouseDown) OnMouseDown(event->button(), event->position().toPoint().x(), event->position().toPoint().y());
}

void TPaintBox::mouseMoveEvent(QMouseEvent* event)
{
    if (OnMouseMove) OnMouseMove(event->position().toPoint().x(), event->position().toPoint().y());
}

void TPaintBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (OnMouseUp) OnMouseUp(event->button(), event->position().toPoint().x(), event->position().toPoint().y());
}
