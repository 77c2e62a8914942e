#include "mainform/MainForm.h"

#include "platform/Canvas.h"

std::unique_ptr<QImage> TMainForm::CropPortoArea(const QImage&, double, double, double, double) { return nullptr; }
void TMainForm::DrawBitmapAtMm(const QImage*, double, double) {}
void TMainForm::DrawTextLines(TCanvas&, const QStringList&, int, int, int) {}
