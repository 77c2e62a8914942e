#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <memory>

class QPrinter;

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

    // Names of the installed printers, in CUPS's order (read afresh on every call).
    QStringList Printers() const;
    // Position of the current printer in Printers(); when none has been made current yet,
    // the system's default printer is made current first; -1 without a default printer.
    int PrinterIndex();
    // Makes printer i of Printers() current; raises Exception for an index out of range.
    void SetPrinterIndex(int index);
    // Name of the current printer; empty when there is none.
    QString CurrentName() const { return FCurrent; }

    // Forgets the current printer (tests, and a printer that disappeared).
    void Reset();

private:
    QString FCurrent;
    bool FChosen = false;
};
