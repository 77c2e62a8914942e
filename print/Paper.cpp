/*
 * Turns an envelope format index into a paper code and writes that code, the orientation, one copy
 * and one-sided printing into a printer record.
 */
#include "print/Paper.h"

int PaperSizeCodeOf(int format)
{
    switch (format) {
    case 1: return DMPAPER_ENV_C6;
    case 2: return DMPAPER_ENV_C5;
    case 3: return DMPAPER_ENV_C4;
    case 4: return DMPAPER_ENV_C5; // the folded large letter is 162 x 229 mm, the C5 sheet
    case 5:
    case 6:
    case 7: return DMPAPER_A4;
    // Index 0 and any other value, including the -1 passed when there is no envelope box, fall
    // back to DIN lang.
    default: return DMPAPER_ENV_DL;
    }
}

void WritePaperRecord(TDevMode& record, int format, bool turn)
{
    // The flags are ORed in, so fields the record already marked stay marked.
    record.dmFields |= DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DUPLEX;
    record.dmPaperSize = static_cast<int16_t>(PaperSizeCodeOf(format));
    record.dmCopies = 1;
    record.dmDuplex = DMDUP_SIMPLEX;
    switch (format) {
    case 4:
        record.dmFields &= ~(DM_PAPERLENGTH | DM_PAPERWIDTH);
        record.dmPaperSize = DMPAPER_ENV_C5;
        record.dmOrientation = DMORIENT_PORTRAIT;
        break;
    case 5:
    case 6:
    case 7:
        record.dmFields &= ~(DM_PAPERLENGTH | DM_PAPERWIDTH);
        record.dmPaperSize = DMPAPER_A4;
        record.dmOrientation = DMORIENT_PORTRAIT;
        break;
    default:
        // Envelope papers are defined upright; a landscape page carries the image unturned.
        record.dmOrientation = turn ? DMORIENT_PORTRAIT : DMORIENT_LANDSCAPE;
        break;
    }
}
