#include "mainform/MainForm.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Printer.h"

#include <memory>

namespace {
const QString SectionBlock = QStringLiteral("Adressblock");
const QString KeyOffsetX = QStringLiteral("OffsetXmm");
const QString KeyOffsetY = QStringLiteral("OffsetYmm");

// The block correction stays within plus or minus 30 mm, whatever the file holds.
double ClampOffset(double v)
{
    const double upper = v < 30.0 ? v : 30.0;
    return upper > -30.0 ? upper : -30.0;
}
} // namespace

QString TMainForm::GetSettingsFileName()
{
    QString folder = platform::SettingsBaseFolder();
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    folder += QStringLiteral("Velmora");
    // A folder that cannot be made is not reported here: reading then finds no file, and
    // writing fails where its failure is swallowed.
    platform::ForceDirectories(folder);
    return folder + QStringLiteral("/Einstellungen.ini");
}

void TMainForm::LoadSettings()
{
    // Settings are a convenience: whatever goes wrong, the window opens with no correction.
    try {
        auto ini = std::make_unique<TIniFile>(GetSettingsFileName());
        FOffsetXmm = ini->ReadFloat(SectionBlock, KeyOffsetX, 0.0);
        FOffsetYmm = ini->ReadFloat(SectionBlock, KeyOffsetY, 0.0);
        FOffsetXmm = ClampOffset(FOffsetXmm);
        FOffsetYmm = ClampOffset(FOffsetYmm);
    } catch (...) {
        FOffsetXmm = 0.0;
        FOffsetYmm = 0.0;
    }
}

void TMainForm::SaveSettings()
{
    auto ini = std::make_unique<TIniFile>(GetSettingsFileName());
    ini->WriteFloat(SectionBlock, KeyOffsetX, FOffsetXmm);
    ini->WriteFloat(SectionBlock, KeyOffsetY, FOffsetYmm);
    ini->UpdateFile();
}

void TMainForm::FillPrinterList()
{
    TPrinter& printer = TPrinter::Global();
    // The box and the printer object share one reading of CUPS's list, so that an item's
    // index is the printer object's index of the same printer until the list is filled again.
    printer.Refresh();
    // Replacing the items leaves the list without a selection.
    cbPrinter->clear();
    cbPrinter->addItems(printer.Printers());
    cbPrinter->setCurrentIndex(-1);
    const int i = printer.PrinterIndex();
    if (i >= 0 && i < cbPrinter->count())
        cbPrinter->setCurrentIndex(i);
    else if (cbPrinter->count() > 0)
        cbPrinter->setCurrentIndex(0);
}
