#pragma once

#include "platform/Printer.h"

#include <QString>

#include <QMarginsF>

class QImage;
class QPageLayout;
class QPrinter;

// The printer device layer: a device context is a QPrinter (high resolution) for a named
// CUPS printer, configured from a printer record, with a QPainter on it. Its calls keep the
// shape of the classic device-context calls (create, start document and page, read
// capabilities, stretch copy, end page and document, abort, delete) so that the print job
// can check and clean up after each step on its own, and a test can make any one step fail
// through SetCurrent without a failing printer driver.
//
// A document is written into a private spool file and handed to CUPS at EndDoc, with
// media, sides, orientation and copies, and every option that decides how the page lands
// on the paper, so that no default of the queue changes it. Qt's engine cannot
// abort a started job - ending the painter always submits it - so spooling ourselves is
// what makes AbortDoc discard the job, and lets EndDoc report a job CUPS refused.
class TPrintContext;

// Capability indices of GetDeviceCaps.
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int PHYSICALOFFSETX = 112;
constexpr int PHYSICALOFFSETY = 113;
// Stretch mode that asks for smooth (averaging) scaling.
constexpr int HALFTONE = 4;

class TPrintApi {
public:
    virtual ~TPrintApi() = default;

    // The layer in use: the real one unless a test put another in place.
    static TPrintApi& Current();
    // Puts a layer in place (not owned); nullptr restores the real one.
    static void SetCurrent(TPrintApi* api);

    // Access to the printer object's record (TPrinter::LockDevMode / UnlockDevMode).
    virtual TDevMode* GlobalLock(TDevModeHandle handle);
    virtual bool GlobalUnlock(TDevModeHandle handle);

    // A context for the named printer, configured from the record (printer defaults when
    // null). Null when CUPS does not know the printer: never a silent fall-back to a file.
    // driver and port are accepted for the shape of the call and not used under CUPS.
    virtual TPrintContext* CreateDC(const QString& driver, const QString& device, const QString& port,
                                    const TDevMode* record);
    // Names the job and opens the painter, which also starts the first page. > 0 on success.
    virtual int StartDoc(TPrintContext* dc, const QString& docName);
    // The page was started with the document; > 0 while the painter is open.
    virtual int StartPage(TPrintContext* dc);
    // Resolution in dots per inch, or the unprintable margin of the page as printed (see
    // PrintableMargins) in device pixels.
    virtual int GetDeviceCaps(TPrintContext* dc, int index);
    virtual void SetStretchBltMode(TPrintContext* dc, int mode);
    // Draws source rectangle (sx, sy, sw, sh) of the image into (x, y, w, h) of the page;
    // device coordinates start at the printable area. False when nothing could be drawn.
    virtual bool StretchBlt(TPrintContext* dc, int x, int y, int w, int h, const QImage& source, int sx, int sy,
                            int sw, int sh);
    // The page ends with the document; > 0 while the painter is open.
    virtual int EndPage(TPrintContext* dc);
    // Closes the painter and hands the spooled job to CUPS; the CUPS job id, or 0 or below
    // when the document could not be written or CUPS refused it.
    virtual int EndDoc(TPrintContext* dc);
    // Discards the started job: nothing reaches CUPS.
    virtual int AbortDoc(TPrintContext* dc);
    // Releases the context; a job neither ended nor aborted is discarded.
    virtual bool DeleteDC(TPrintContext* dc);
};

// Which way a queue turns a landscape page onto its upright paper.
enum class TLandscapeTurn {
    CounterClockwise, // the page's top edge on the paper's left edge (PPD "Plus90", IPP landscape)
    Clockwise,        // the page's top edge on the paper's right edge (PPD "Minus90")
};

// The turn of the named queue, as its PPD states it with *LandscapeOrientation. CUPS's PPD
// reader and its filters take a PPD that says "Plus90" to turn counter-clockwise and any
// other PPD - "Minus90", "Any" or no word at all - to turn clockwise. A queue without a PPD
// is turned as IPP defines landscape: counter-clockwise.
TLandscapeTurn LandscapeTurnOf(const QString& printerName);

// The unprintable margins of the page as it is printed, in points. The printer's minimum
// margins describe the upright paper, whatever the orientation; a landscape page lies on
// that paper turned as the queue turns it: counter-clockwise, its left edge lies on the
// paper's bottom edge and its top edge on the paper's left edge; clockwise, its left edge
// lies on the paper's top edge and its top edge on the paper's right edge.
QMarginsF PrintableMargins(const QPageLayout& layout, TLandscapeTurn turn);

// Page size, orientation, copies and duplex of a record onto a QPrinter; the page's
// margins become the printer's minimum margins, so painting starts at the printable area.
void ConfigurePrinter(QPrinter& printer, const TDevMode& record);
// The paper, orientation, copies and duplex chosen on a QPrinter, and the printer settings
// its properties dialog handed to it, written into a record.
void RecordFromPrinter(const QPrinter& printer, TDevMode& record);
