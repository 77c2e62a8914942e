#include "platform/Dialogs.h"

#include "platform/PrintDevice.h"
#include "platform/Printer.h"

#include <QPrintDialog>
#include <QPrinter>

bool TPrinterSetupDialog::Execute()
{
    if (ExecuteHook) return ExecuteHook(*this);

    TPrinter& printer = TPrinter::Global();
    QString device, driver, port;
    TDevModeHandle handle = 0;
    printer.GetPrinter(device, driver, port, handle);

    // The dialog opens on the current printer with the settings its record holds now.
    QPrinter setup(QPrinter::HighResolution);
    if (!device.isEmpty()) setup.setPrinterName(device);
    if (TDevMode* record = printer.LockDevMode(handle)) {
        ConfigurePrinter(setup, *record);
        printer.UnlockDevMode(handle);
    }

    QPrintDialog dialog(&setup, FParent);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    if (dialog.exec() != QDialog::Accepted) return false;

    // The printer chosen in the dialog becomes current and its record takes the chosen
    // paper, orientation, copies and duplex. The dialog lists CUPS's printers as they are
    // now, so the kept list is read again first; the caller fills the printer box from it.
    printer.Refresh();
    const int index = static_cast<int>(printer.Printers().indexOf(setup.printerName()));
    if (index < 0) return true;
    printer.SetPrinterIndex(index);
    printer.GetPrinter(device, driver, port, handle);
    if (TDevMode* record = printer.LockDevMode(handle)) {
        RecordFromPrinter(setup, *record);
        printer.UnlockDevMode(handle);
        printer.SetPrinter(device, driver, port, handle);
    }
    return true;
}
