/*
 * Keeps one process-wide printer object that caches the CUPS printer list, tracks the current
 * printer by name and owns a single settings record for it. Printers reads the list lazily, and
 * PrinterIndex falls back to the system default when nothing is chosen or the chosen name has left
 * the list. GetPrinter builds the record from DefaultDevMode on demand and hands out its address
 * as a handle. LockDevMode, UnlockDevMode and SetPrinter accept that handle only while it matches
 * the kept record. Changing the name through MakeCurrent drops the record.
 */
#include "platform/Printer.h"

#include "platform/Exception.h"

#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <cmath>

TPrinter& TPrinter::Global()
{
    // Function-local static: built on the first call and shared by every caller afterwards.
    static TPrinter printer;
    return printer;
}

QStringList TPrinter::Printers() const
{
    if (!FPrintersRead) {
        FPrinters = QPrinterInfo::availablePrinterNames();
        FPrintersRead = true;
    }
    return FPrinters;
}

void TPrinter::Refresh()
{
    FPrintersRead = false;
    Printers();
}

int TPrinter::PrinterIndex()
{
    const QStringList names = Printers();
    // A name missing from a re-read list counts as not chosen, so the default printer replaces it.
    if (!FChosen || !names.contains(FCurrent)) {
        MakeCurrent(QPrinterInfo::defaultPrinterName());
        // With no default printer the name is empty and FChosen stays false, so the next call
        // tries the default again.
        FChosen = !FCurrent.isEmpty();
    }
    if (!FChosen) return -1;
    return static_cast<int>(names.indexOf(FCurrent));
}

void TPrinter::SetPrinterIndex(int index)
{
    const QStringList names = Printers();
    if (index < 0 || index >= names.size()) throw Exception(QStringLiteral("Drucker ist nicht gültig."));
    MakeCurrent(names.at(index));
    FChosen = true;
}

void TPrinter::Reset()
{
    FPrinters.clear();
    FPrintersRead = false;
    FCurrent.clear();
    FChosen = false;
    FDevMode.reset();
}

void TPrinter::MakeCurrent(const QString& name)
{
    // The same name keeps the record with whatever was written into it; only a change of printer
    // drops it.
    if (name != FCurrent) FDevMode.reset();
    FCurrent = name;
}

void TPrinter::GetPrinter(QString& device, QString& driver, QString& port, TDevModeHandle& deviceMode)
{
    if (!FChosen) PrinterIndex();
    device = FCurrent;
    driver.clear();
    port.clear();
    deviceMode = 0;
    if (FCurrent.isEmpty()) return;
    // The record is rebuilt when it is missing or belongs to another name; if DefaultDevMode
    // fails, the handle stays 0.
    if (!FDevMode || FDevMode->Printer != FCurrent) {
        auto block = std::make_unique<TDevModeBlock>();
        if (!DefaultDevMode(FCurrent, block->Record)) {
            FDevMode.reset();
            return;
        }
        block->Printer = FCurrent;
        FDevMode = std::move(block);
    }
    // The handle is the block's address and stays usable until the record is dropped or replaced.
    deviceMode = reinterpret_cast<TDevModeHandle>(FDevMode.get());
}

void TPrinter::SetPrinter(const QString& device, const QString&, const QString&, TDevModeHandle deviceMode)
{
    if (!Printers().contains(device)) throw Exception(QStringLiteral("Drucker ist nicht gültig."));
    // Only the handle GetPrinter gave out is adopted; any other handle, 0 included, goes through
    // MakeCurrent, which drops the record on a change of name.
    const bool ownRecord = FDevMode && deviceMode == reinterpret_cast<TDevModeHandle>(FDevMode.get());
    if (ownRecord) {
        // The written record goes with the printer it was written for.
        FCurrent = device;
        FDevMode->Printer = device;
    } else {
        MakeCurrent(device);
    }
    FChosen = true;
}

TDevMode* TPrinter::LockDevMode(TDevModeHandle deviceMode)
{
    if (deviceMode == 0 || !FDevMode || deviceMode != reinterpret_cast<TDevModeHandle>(FDevMode.get())) return nullptr;
    ++FDevMode->Locks;
    return &FDevMode->Record;
}

bool TPrinter::UnlockDevMode(TDevModeHandle deviceMode)
{
    if (deviceMode == 0 || !FDevMode || deviceMode != reinterpret_cast<TDevModeHandle>(FDevMode.get())) return false;
    // An unlock without a matching lock returns false instead of driving the count below zero.
    if (FDevMode->Locks <= 0) return false;
    --FDevMode->Locks;
    return true;
}

bool DefaultDevMode(const QString& printerName, TDevMode& record)
{
    const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
    if (info.isNull()) return false;

    record = TDevMode();
    record.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DUPLEX;
    record.dmOrientation = DMORIENT_PORTRAIT;
    record.dmCopies = 1;

    const QPageSize page = info.defaultPageSize();
    // windowsId gives 0 for a size with no Windows code, which sends it to the custom-size branch.
    const int code = page.isValid() ? page.windowsId() : 0;
    if (code > 0) {
        record.dmPaperSize = static_cast<int16_t>(code);
    } else if (page.isValid()) {
        // A paper Windows has no code for travels as its size.
        const QSizeF mm = page.size(QPageSize::Millimeter);
        record.dmPaperSize = 0;
        // Example: a 100 x 150 mm page is stored as width 1000 and length 1500.
        record.dmPaperWidth = static_cast<int16_t>(std::lround(mm.width() * 10.0));
        record.dmPaperLength = static_cast<int16_t>(std::lround(mm.height() * 10.0));
        record.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
    } else {
        // An invalid default page size falls back to A4.
        record.dmPaperSize = DMPAPER_A4;
    }

    switch (info.defaultDuplexMode()) {
    case QPrinter::DuplexLongSide:
    // Automatic duplex is recorded as long-side binding.
    case QPrinter::DuplexAuto: record.dmDuplex = DMDUP_VERTICAL; break;
    case QPrinter::DuplexShortSide: record.dmDuplex = DMDUP_HORIZONTAL; break;
    default: record.dmDuplex = DMDUP_SIMPLEX; break;
    }
    return true;
}
