#include "mainform/MainForm.h"

#include "platform/Printer.h"

void TMainForm::LoadSettings() {}
void TMainForm::SaveSettings() {}
QString TMainForm::GetSettingsFileName() { return QString(); }

void TMainForm::FillPrinterList()
{
    TPrinter& printer = TPrinter::Global();
    cbPrinter->clear();
    cbPrinter->addItems(printer.Printers());
    cbPrinter->setCurrentIndex(-1);
    const int i = printer.PrinterIndex();
    if (i >= 0 && i < cbPrinter->count())
        cbPrinter->setCurrentIndex(i);
    else if (cbPrinter->count() > 0)
        cbPrinter->setCurrentIndex(0);
}
