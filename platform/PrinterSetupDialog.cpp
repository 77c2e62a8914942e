#include "platform/Dialogs.h"

#include "platform/PrintDevice.h"
#include "platform/Printer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QSpinBox>
#include <cstring>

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

// The records libcups keeps for a PPD option and its choices (cups/ppd.h). Qt's properties
// dialog hangs the option's record on each of its PPD option boxes, and gives each entry
// of a box the index of its choice.
struct TPpdChoice {
    char marked;
    char choice[41];
    char text[81];
    char* code;
    void* option;
};
struct TPpdOption {
    char conflicted;
    char keyword[41];
    char defchoice[41];
    char text[81];
    int ui;
    int section;
    float order;
    int num_choices;
    TPpdChoice* choices;
};

// Qt registers the record's pointer type under libcups' struct tag or its typedef name.
bool IsPpdOptionRecord(const QVariant& record)
{
    const QByteArray type = record.typeName();
    return type.endsWith("ppd_option_s*") || type.endsWith("ppd_option_t*");
}

// The printer's own settings kept from an earlier setup of the same printer, while Qt's
// print dialog is open. Qt's dialog makes its properties anew from the queue's defaults
// and hands those to the printer when it is confirmed, whether its properties were opened
// or not; the kept settings are what the user chose, so they stay until the user confirms
// the properties or picks another printer. Qt offers no way to hand them to its properties
// dialog, so they are put into its boxes whenever it is shown before the user confirmed it:
// the job priority, the billing information and every option of the printer's PPD.
class TKeptProperties : public QObject {
public:
    TKeptProperties(QPrintDialog& dialog, const QString& printer, const QStringList& options)
        : FDialog(dialog), FPrinter(printer), FOptions(options)
    {
        if (auto* printers = dialog.findChild<QComboBox*>(QStringLiteral("printers")))
            connect(printers, &QComboBox::currentIndexChanged, this, [this] { FConfirmed = false; });
        qApp->installEventFilter(this);
    }
    ~TKeptProperties() override { qApp->removeEventFilter(this); }

    // True once the properties were confirmed for the printer chosen in the dialog now.
    bool Confirmed() const { return FConfirmed; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->inherits("QPrintPropertiesDialog")
            && watched->parent() == &FDialog) {
            auto* properties = static_cast<QDialog*>(watched);
            if (!FWatched.contains(properties)) {
                FWatched << properties;
                connect(properties, &QDialog::accepted, this, [this] { FConfirmed = true; });
            }
            if (!FConfirmed && FDialog.printer()->printerName() == FPrinter) ShowKept(*properties);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QString Kept(const QString& name) const
    {
        for (qsizetype i = 0; i + 1 < FOptions.size(); i += 2)
            if (FOptions.at(i) == name) return FOptions.at(i + 1);
        return {};
    }

    void ShowKept(QDialog& properties) const
    {
        bool number = false;
        const int priority = Kept(QStringLiteral("job-priority")).toInt(&number);
        if (auto* box = properties.findChild<QSpinBox*>(QStringLiteral("jobPrioritySpinBox")); box && number)
            box->setValue(priority);
        const QString billing = Kept(QStringLiteral("job-billing"));
        if (auto* edit = properties.findChild<QLineEdit*>(QStringLiteral("jobBillingLineEdit")); edit && !billing.isEmpty())
            edit->setText(billing);

        for (QComboBox* box : properties.findChildren<QComboBox*>()) {
            const QVariant record = box->property("_q_ppd_option");
            // Only the record this Qt stores there; another Qt keeps something else, or nothing.
            if (!record.isValid() || !record.constData() || !IsPpdOptionRecord(record))
                continue;
            const auto* option = *static_cast<const TPpdOption* const*>(record.constData());
            if (!option || !option->choices) continue;
            const QString value = Kept(QString::fromLatin1(option->keyword));
            if (value.isEmpty()) continue;
            for (int choice = 0; choice < option->num_choices; ++choice) {
                if (QString::fromLatin1(option->choices[choice].choice) != value) continue;
                const int entry = box->findData(choice);
                if (entry < 0) break;
                box->setCurrentIndex(entry);
                // Cancelling the properties goes back to this choice.
                box->setProperty("_q_ppd_originally_selected_choice", choice);
                break;
            }
        }
    }

    QPrintDialog& FDialog;
    QString FPrinter;
    QStringList FOptions;
    QList<QPointer<QDialog>> FWatched;
    bool FConfirmed = false;
};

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
    QStringList kept;
    if (TDevMode* record = printer.LockDevMode(handle)) {
        ConfigurePrinter(setup, *record);
        kept = record->dmDriverOptions;
        printer.UnlockDevMode(handle);
    }

    // The printer the kept properties belong to; device names the chosen one further down.
    const QString keptFor = device;
    QPrintDialog dialog(&setup, FParent);
    MakeSetupDialog(dialog);
    TKeptProperties properties(dialog, keptFor, kept);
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
        // Properties not confirmed in the dialog are the queue's defaults: the same printer
        // keeps what was chosen before, another one starts from its defaults.
        if (!properties.Confirmed()) record->dmDriverOptions = device == keptFor ? kept : QStringList();
        printer.UnlockDevMode(handle);
        printer.SetPrinter(device, driver, port, handle);
    }
    return true;
}
