#include "platform/Printer.h"

#include "platform/Exception.h"

#include <QPrinterInfo>

TPrinter& TPrinter::Global()
{
    static TPrinter printer;
    return printer;
}

QStringList TPrinter::Printers() const
{
    return QPrinterInfo::availablePrinterNames();
}

int TPrinter::PrinterIndex()
{
    const QStringList names = Printers();
    if (!FChosen || !names.contains(FCurrent)) {
        FCurrent = QPrinterInfo::defaultPrinterName();
        FChosen = !FCurrent.isEmpty();
    }
    if (!FChosen) return -1;
    return static_cast<int>(names.indexOf(FCurrent));
}

void TPrinter::SetPrinterIndex(int index)
{
    const QStringList names = Printers();
    if (index < 0 || index >= names.size()) throw Exception(QStringLiteral("Drucker ist nicht gültig."));
    FCurrent = names.at(index);
    FChosen = true;
}

void TPrinter::Reset()
{
    FCurrent.clear();
    FChosen = false;
}
