/*
 * Prints the page preview as a one-page job on the selected printer. PrintPage writes the paper
 * into the printer record, turns the image a quarter when an envelope is fed lengthwise, and opens
 * a device context from that record. It then places the image so that its first inked column
 * clears the unprintable margin, sends it with StretchBlt and ends the job. Any failure raises
 * Exception, after the lock, job and context taken so far have been given back.
 */
#include "mainform/MainForm.h"

#include "platform/Exception.h"
#include "platform/PrintDevice.h"
#include "platform/Printer.h"
#include "print/BlankColumns.h"
#include "print/Compensation.h"
#include "print/Paper.h"
#include "print/Rotate.h"

int TMainForm::PaperSizeCode() const
{
    // Without the envelope box the index is -1, which falls to DIN lang.
    return PaperSizeCodeOf(cbEnvelope ? cbEnvelope->currentIndex() : -1);
}

bool TMainForm::ApplyPrinterPaper(bool turn)
{
    TPrinter& printer = TPrinter::Global();
    QString device, driver, port;
    TDevModeHandle handle = 0;
    printer.GetPrinter(device, driver, port, handle);
    if (handle == 0) return false;

    TPrintApi& api = TPrintApi::Current();
    TDevMode* record = api.GlobalLock(handle);
    if (!record) return false;
    WritePaperRecord(*record, cbEnvelope ? cbEnvelope->currentIndex() : -1, turn);
    api.GlobalUnlock(handle);

    // The edited record is handed back through SetPrinter, and PrintPage reads it again with
    // GetPrinter to create the context.
    printer.SetPrinter(device, driver, port, handle);
    return true;
}

std::unique_ptr<QImage> TMainForm::RotateBitmap90(const QImage& source)
{
    return ::RotateBitmap90(source);
}

void TMainForm::PrintPage()
{
    if (!FPageBitmap) throw Exception(QStringLiteral("Keine Druckvorschau vorhanden."));
    const int printerIndex = cbPrinter->currentIndex();
    if (printerIndex < 0) throw Exception(QStringLiteral("Kein Drucker ausgewählt."));

    TPrinter& printer = TPrinter::Global();
    printer.SetPrinterIndex(printerIndex);

    // Envelopes fed lengthwise, short edge first, get an upright page and a turned image;
    // the large letter and the A4 formats are upright already.
    const bool upright = IsLargeLetter() || IsA4Page() || IsHermaSheet() || IsLetterPdf();
    // Only envelopes turn: DL with long feed checked turns, while A4 with the box checked does
    // not.
    const bool turn = !upright && chkLongFeed->isChecked();
    ApplyPrinterPaper(turn);

    std::unique_ptr<QImage> turned;
    QImage* image = FPageBitmap.get();
    double widthMm = FPageWidthMm;
    double heightMm = FPageHeightMm;
    if (turn) {
        turned = RotateBitmap90(*FPageBitmap);
        image = turned.get();
        // The physical size swaps with the pixels, so the placement matches the turned image.
        widthMm = FPageHeightMm;
        heightMm = FPageWidthMm;
    }

    QString device, driver, port;
    TDevModeHandle handle = 0;
    // Read again after ApplyPrinterPaper so the context is made from the record that now holds the
    // paper.
    printer.GetPrinter(device, driver, port, handle);

    // Each resource is recorded as it is taken, so that a failure at any step gives back
    // exactly what is held: the record lock first, then the started job, then the context.
    TPrintApi& api = TPrintApi::Current();
    TDevMode* locked = nullptr;
    TPrintContext* dc = nullptr;
    bool docStarted = false;
    try {
        if (handle != 0) locked = api.GlobalLock(handle);
        // An empty driver name falls back to WINSPOOL.
        dc = api.CreateDC(driver.isEmpty() ? QStringLiteral("WINSPOOL") : driver, device, port, locked);
        if (locked) {
            // The record is needed only to create the context.
            api.GlobalUnlock(handle);
            locked = nullptr;
        }
        if (!dc) throw Exception(QStringLiteral("Drucker konnte nicht geöffnet werden."));
        if (api.StartDoc(dc, QStringLiteral("Ostrelo")) <= 0)
            throw Exception(QStringLiteral("Druckauftrag konnte nicht gestartet werden."));
        docStarted = true;
        if (api.StartPage(dc) <= 0) throw Exception(QStringLiteral("Druckseite konnte nicht gestartet werden."));

        const int dpiX = api.GetDeviceCaps(dc, LOGPIXELSX);
        const int dpiY = api.GetDeviceCaps(dc, LOGPIXELSY);
        const int offX = api.GetDeviceCaps(dc, PHYSICALOFFSETX);
        const int offY = api.GetDeviceCaps(dc, PHYSICALOFFSETY);

        api.SetStretchBltMode(dc, HALFTONE);
        // Measured on the image that is actually sent, so a turned image is measured after
        // turning; this may convert it to RGB32 in place.
        const int blank = CountBlankLeftColumns(image);
        // For example, with offX 100 and a 60 pixel blank strip at scale 1, Comp is 40 and X is
        // -60, so the first ink lands on device column 0.
        const TPrintPlacement place = PlacePrintImage(widthMm, heightMm, image->width(), blank, dpiX, dpiY, offX, offY);
        if (!api.StretchBlt(dc, place.X, place.Y, place.DestW, place.DestH, *image, 0, 0, image->width(),
                            image->height()))
            throw Exception(QStringLiteral("Druckdaten konnten nicht an den Drucker übertragen werden."));
        if (api.EndPage(dc) <= 0) throw Exception(QStringLiteral("Druckseite konnte nicht abgeschlossen werden."));
        if (api.EndDoc(dc) <= 0) throw Exception(QStringLiteral("Druckauftrag konnte nicht abgeschlossen werden."));
        // After EndDoc succeeds the job is complete, and the handler must not abort it.
        docStarted = false;
        api.DeleteDC(dc);
        dc = nullptr;

        SetStatus(PrintedStatusText(place.Comp, dpiX));
    } catch (...) {
        if (locked) {
            api.GlobalUnlock(handle);
            locked = nullptr;
        }
        if (dc && docStarted) api.AbortDoc(dc);
        docStarted = false;
        if (dc) {
            api.DeleteDC(dc);
            dc = nullptr;
        }
        throw;
    }
}
