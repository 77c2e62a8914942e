#include "platform/Dialogs.h"

#include "platform/PrintDevice.h"
#include "platform/Printer.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLocale>
#include <QPrintDialog>
#include <QPrinter>

namespace {

// Qt's translations hold no title for a printer-setup dialog; these are the desktop's
// words for it, German for a German user and English otherwise, like the rest of Qt.
QString SetupTitle()
{
    const QStringList languages = QLocale::system().uiLanguages();
    if (!languages.isEmpty() && languages.first().startsWith(QLatin1String("de")))
        return QStringLiteral("Druckeinrichtung");
    return QStringLiteral("Print Setup");
}

// Qt's print dialog made a printer-setup dialog: it chooses the printer and that printer's
// properties and prints nothing. Every job prints one copy of one page, one-sided, on the
// paper and in the orientation of its format, so the copies, page range, collation,
// print-to-file, colour and duplex choices would only be overridden or ignored: the panel
// that holds them stays closed and its button is gone. The page-size option keeps the
// printer's properties button.
void MakeSetupDialog(QPrintDialog& dialog)
{
    dialog.setOptions(QAbstractPrintDialog::PrintShowPageSize);
    dialog.setWindowTitle(SetupTitle());
    if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
        for (QAbstractButton* button : buttons->buttons()) {
            switch (buttons->buttonRole(button)) {
            case QDialogButtonBox::AcceptRole:
                // Confirms the choice; Qt's dialog would call it "Print".
                button->setText(QCoreApplication::translate("QPlatformTheme", "OK"));
                break;
            case QDialogButtonBox::RejectRole: break;
            default: button->hide(); break;
            }
        }
    }
    if (auto* output = dialog.findChild<QWidget*>(QStringLiteral("QPrintSettingsOutput"))) output->hide();
}

} // namespace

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
    MakeSetupDialog(dialog);
    if (dialog.exec() != QDialog::Accepted) return false;

    // The printer chosen in the dialog becomes current and its record takes what was chosen
    // in its properties: paper, orientation and the printer's own settings. The dialog
    // lists CUPS's printers as they are now, so the kept list is read again first; the
    // caller fills the printer box from it.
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
