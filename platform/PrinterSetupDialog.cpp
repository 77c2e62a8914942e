#include "platform/Dialogs.h"

#include "platform/Printer.h"

#include <QPrintDialog>
#include <QPrinter>

bool TPrinterSetupDialog::Execute()
{
    if (ExecuteHook) return ExecuteHook(*this);

    TPrinter& printer = TPrinter::Global();
    if (printer.PrinterIndex() < 0 && !printer.Printers().isEmpty()) printer.SetPrinterIndex(0);

    QPrinter device(QPrinter::HighResolution);
    if (!printer.CurrentName().isEmpty()) device.setPrinterName(printer.CurrentName());
    QPrintDialog dialog(&device, FParent);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    if (dialog.exec() != QDialog::Accepted) return false;

    const int index = static_cast<int>(printer.Printers().indexOf(device.printerName()));
    if (index >= 0) printer.SetPrinterIndex(index);
    return true;
}
