#pragma once

#include "mainform/MainForm.h"

#include <QImage>
#include <QString>
#include <memory>

// Reaches into the main window's state where a test sets up a situation that the window
// only reaches through a long road (a stored correction, a page image of a given kind).
class TMainFormTestAccess {
public:
    static void SetOffsets(TMainForm& f, double x, double y)
    {
        f.FOffsetXmm = x;
        f.FOffsetYmm = y;
    }
    static void SetPreviewInfo(TMainForm& f, const QString& text) { f.FPreviewInfo = text; }
    static void SetPage(TMainForm& f, const QImage& page) { f.FPageBitmap = std::make_unique<QImage>(page); }
    // A white page image of w x h pixels standing for a page of wMm x hMm.
    static QImage& SetPage(TMainForm& f, int w, int h, double wMm, double hMm)
    {
        f.FPageBitmap = std::make_unique<QImage>(w, h, QImage::Format_RGB32);
        f.FPageBitmap->fill(Qt::white);
        f.FPageWidthMm = wMm;
        f.FPageHeightMm = hMm;
        return *f.FPageBitmap;
    }
    static void DropPage(TMainForm& f) { f.FPageBitmap.reset(); }
    static void SetPan(TMainForm& f, int x, int y)
    {
        f.FPanX = x;
        f.FPanY = y;
    }
};
