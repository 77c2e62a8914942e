#pragma once

#include "platform/Printer.h"

// Paper code (DMPAPER_*) of a format index; every index outside 1 to 7 is a DIN lang envelope.
int PaperSizeCodeOf(int format);

// Writes paper, orientation, one copy and one-sided printing for a format into a printer
// record and leaves every other field as it was. turn: the page image will be printed
// turned, so an envelope gets an upright (portrait) page; unturned envelopes get a
// landscape page. The upright formats always get portrait, and for them a custom paper
// length or width in the record is switched off so that the paper code counts.
void WritePaperRecord(TDevMode& record, int format, bool turn);
