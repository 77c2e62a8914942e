#include "mainform/MainForm.h"

#include "platform/Exception.h"

void TMainForm::DrawEPorto() { throw Exception(QStringLiteral("Bitte zuerst eine ePorto-PDF auswählen.")); }
void TMainForm::DrawLetterPdf() { throw Exception(QStringLiteral("Bitte zuerst die Brief-PDF auswählen.")); }
std::unique_ptr<QImage> TMainForm::RenderWithFallback(const QString&, bool&, bool) { return nullptr; }
std::unique_ptr<QImage> TMainForm::RenderPdfWithWindows(const QString&, int) { return nullptr; }
