#include "mainform/MainForm.h"

#include "platform/Exception.h"

int TMainForm::PaperSizeCode() const { return 27; }
bool TMainForm::ApplyPrinterPaper(bool) { return false; }
std::unique_ptr<QImage> TMainForm::RotateBitmap90(const QImage& source) { return std::make_unique<QImage>(source); }
void TMainForm::PrintPage() { throw Exception(QStringLiteral("Drucker konnte nicht geöffnet werden.")); }
