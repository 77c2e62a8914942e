#include "mainform/MainForm.h"

void TMainForm::PaintPreview() {}
void TMainForm::PreviewPaint(QObject*) { PaintPreview(); }
void TMainForm::PreviewZoomClick(QObject*) {}
void TMainForm::PreviewMouseDown(QObject*, Qt::MouseButton, int, int) {}
void TMainForm::PreviewMouseMove(QObject*, int, int) {}
void TMainForm::PreviewMouseUp(QObject*, Qt::MouseButton, int, int) {}
void TMainForm::FormResize(QObject*) { if (paintPreview) paintPreview->Invalidate(); }
