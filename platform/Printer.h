#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstdint>
#include <map>
#include <memory>

class QPrinter;

// Handle of the settings record the printer object keeps; 0 means no record.
using TDevModeHandle = quintptr;

// The printer settings record that the printer object keeps for its selected printer,
// with the fields and flag values the printing code writes.
struct TDevMode {
    uint32_t dmFields = 0;
    int16_t dmOrientation = 1;   // DMORIENT_PORTRAIT / DMORIENT_LANDSCAPE
    int16_t dmPaperSize = 9;     // DMPAPER_* code
    int16_t dmPaperLength = 0;   // tenths of a millimetre, valid with DM_PAPERLENGTH
    int16_t dmPaperWidth = 0;    // tenths of a millimetre, valid with DM_PAPERWIDTH
    int16_t dmCopies = 1;
    int16_t dmDuplex = 1;        // DMDUP_SIMPLEX
    // The printer's own settings chosen in its properties (the driver's part of the record):
    // CUPS option names and values, one after the other. A job sends them along, except
    // those it sets itself (paper, sides, orientation, copies) and those that would scale,
    // move, mirror, multiply or leave out its page, whatever the case of their names.
    QStringList dmDriverOptions;
};

constexpr uint32_t DM_ORIENTATION = 0x0001;
constexpr uint32_t DM_PAPERSIZE = 0x0002;
constexpr uint32_t DM_PAPERLENGTH = 0x0004;
constexpr uint32_t DM_PAPERWIDTH = 0x0008;
constexpr uint32_t DM_COPIES = 0x0100;
constexpr uint32_t DM_DUPLEX = 0x1000;
constexpr int16_t DMORIENT_PORTRAIT = 1;
constexpr int16_t DMORIENT_LANDSCAPE = 2;
constexpr int16_t DMDUP_SIMPLEX = 1;
constexpr int16_t DMDUP_VERTICAL = 2;
constexpr int16_t DMDUP_HORIZONTAL = 3;
constexpr int16_t DMPAPER_A4 = 9;
constexpr int16_t DMPAPER_ENV_DL = 27;
constexpr int16_t DMPAPER_ENV_C5 = 28;
constexpr int16_t DMPAPER_ENV_C4 = 30;
constexpr int16_t DMPAPER_ENV_C6 = 31;

// The application's printer object: the installed CUPS printers, the current one and the
// settings record kept for it.
class TPrinter {
public:
    static TPrinter& Global();

    // Names of the installed printers, in CUPS's order: the list as it was last read from
    // CUPS (on first use, or by Refresh). Kept, so that an index taken from it (the printer
    // box's) still names the same printer when CUPS's own list has changed since.
    QStringList Printers() const;
    // Reads the printer list from CUPS again. The current printer stays current by its name;
    // one that is no longer listed gives way to the default printer at the next PrinterIndex.
    void Refresh();
    // Position of the current printer in Printers(); when none has been made current yet,
    // the system's default printer is made current first; -1 without a default printer.
    int PrinterIndex();
    // Makes printer i of Printers() current; raises Exception for an index out of range.
    void SetPrinterIndex(int index);
    // Name of the current printer; empty when there is none.
    QString CurrentName() const { return FCurrent; }

    // Forgets the printer list, the current printer and its record (tests).
    void Reset();

    // Names of the current printer (driver and port are empty under CUPS) and the handle of
    // the record kept for it. The record is made from the printer's CUPS defaults when it
    // is first asked for after that printer became current, and stays, with whatever is
    // written into it, for as long as the printer stays current. Handle 0 when there is no
    // current printer or CUPS does not know it.
    void GetPrinter(QString& device, QString& driver, QString& port, TDevModeHandle& deviceMode);
    // Makes the named printer current and takes the record of the handle as its settings.
    // Raises Exception for a printer that is not in Printers().
    void SetPrinter(const QString& device, const QString& driver, const QString& port, TDevModeHandle deviceMode);

    // Access to the record behind a handle, counted: every successful lock needs one unlock.
    // Null for handle 0 and for a handle that is not the current record's.
    TDevMode* LockDevMode(TDevModeHandle deviceMode);
    // False when the handle was not locked.
    bool UnlockDevMode(TDevModeHandle deviceMode);

private:
    struct TDevModeBlock {
        QString Printer;
        TDevMode Record;
        int Locks = 0;
    };
    // Switches to another printer; its record is dropped, the new printer gets a fresh one.
    void MakeCurrent(const QString& name);

    // The printer list as last read from CUPS; read on first use.
    mutable QStringList FPrinters;
    mutable bool FPrintersRead = false;
    QString FCurrent;
    bool FChosen = false;
    std::unique_ptr<TDevModeBlock> FDevMode;
};

// The record a printer starts with: its CUPS default paper (by DMPAPER code, or as a custom
// size in tenths of a millimetre), portrait, one copy and its default duplex mode. False
// when CUPS does not know the printer.
bool DefaultDevMode(const QString& printerName, TDevMode& record);
