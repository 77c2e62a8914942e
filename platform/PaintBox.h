#pragma once

#include <QWidget>
#include <functional>

class TCanvas;

// A plain drawing area: it paints nothing itself but hands its canvas to OnPaint, and
// reports the mouse to its handlers in box pixels. While a button pressed in the box is
// held, the box keeps the mouse, so moves and the release outside it still arrive.
class TPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TPaintBox(QWidget* parent = nullptr);

    // The canvas of the paint in progress; null outside a paint.
    TCanvas* Canvas() const { return FCanvas; }

    void Invalidate() { update(); }
    void Repaint() { repaint(); }

    std::function<void()> OnPaint;
    std::function<void(Qt::MouseButton, int, int)> OnMouseDown;
    std::function<void(int, int)> OnMouseMove;
    std::function<void(Qt::MouseButton, int, int)> OnMouseUp;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TCanvas* FCanvas = nullptr;
};
