#include "platform/PrintDevice.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSet>
#include <QTemporaryFile>
#include <cmath>
#include <dlfcn.h>
#include <memory>
#include <vector>

namespace {

// libcups is loaded at run time, as Qt's own CUPS plugin loads it: no development files
// are needed to build, and the two calls used are part of its stable interface.
struct TCupsOption {
    char* name;
    char* value;
};
using TCupsPrintFile = int (*)(const char* printer, const char* filename, const char* title, int numOptions,
                               TCupsOption* options);
using TCupsLastErrorString = const char* (*)();
using TCupsGetPPD = const char* (*)(const char* printer);

struct TCups {
    TCupsPrintFile PrintFile = nullptr;
    TCupsLastErrorString LastErrorString = nullptr;
    TCupsGetPPD GetPPD = nullptr;

    static const TCups& Get()
    {
        static const TCups cups = [] {
            TCups c;
            void* lib = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
            if (!lib) return c;
            c.PrintFile = reinterpret_cast<TCupsPrintFile>(dlsym(lib, "cupsPrintFile"));
            c.LastErrorString = reinterpret_cast<TCupsLastErrorString>(dlsym(lib, "cupsLastErrorString"));
            c.GetPPD = reinterpret_cast<TCupsGetPPD>(dlsym(lib, "cupsGetPPD"));
            return c;
        }();
        return cups;
    }
};

// The turn a PPD states. CUPS reads a missing or unknown *LandscapeOrientation as "Minus90",
// and its filters turn the page by what it read; the last line of the keyword counts.
TLandscapeTurn LandscapeTurnOfPpd(const QByteArray& ppd)
{
    static const QByteArray keyword("*LandscapeOrientation:");
    TLandscapeTurn turn = TLandscapeTurn::Clockwise;
    for (const QByteArray& line : ppd.split('\n')) {
        if (!line.startsWith(keyword)) continue;
        const QByteArray value = line.mid(keyword.size()).trimmed();
        if (value == "Plus90") turn = TLandscapeTurn::CounterClockwise;
        else if (value == "Minus90") turn = TLandscapeTurn::Clockwise;
    }
    return turn;
}

TPrintApi* gApi = nullptr;

// The key under which Qt's CUPS print engine keeps the options that its printer-properties
// dialog chose (name, value, name, value, ...).
const QPrintEngine::PrintEnginePropertyKey KCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

QPageSize PageSizeOfRecord(const TDevMode& record, bool& known)
{
    known = true;
    if ((record.dmFields & DM_PAPERWIDTH) && (record.dmFields & DM_PAPERLENGTH) && record.dmPaperWidth > 0
        && record.dmPaperLength > 0) {
        // A custom length and width in force override the paper code.
        return QPageSize(QSizeF(record.dmPaperWidth / 10.0, record.dmPaperLength / 10.0), QPageSize::Millimeter);
    }
    if (record.dmFields & DM_PAPERSIZE) {
        switch (record.dmPaperSize) {
        case DMPAPER_ENV_DL: return QPageSize(QPageSize::EnvelopeDL);
        case DMPAPER_ENV_C6: return QPageSize(QPageSize::EnvelopeC6);
        case DMPAPER_ENV_C5: return QPageSize(QPageSize::EnvelopeC5);
        case DMPAPER_ENV_C4: return QPageSize(QPageSize::EnvelopeC4);
        case DMPAPER_A4: return QPageSize(QPageSize::A4);
        default: {
            const QPageSize::PageSizeId id = QPageSize::id(record.dmPaperSize);
            if (id != QPageSize::Custom) return QPageSize(id);
        }
        }
    }
    known = false;
    return QPageSize();
}

// The options that decide the printed page's size, place and number, as CUPS and the
// cups-filters page filter (pdftopdf) read them: fitting and scaling, pages per sheet and
// their order and borders, the page's position, mirroring, booklets, page set and ranges,
// the margins a fitted page keeps, and the automatic turn of a page that does not match the
// paper. The filter finds an option whatever the case of its name.
const QSet<QByteArray>& GeometryOptions()
{
    static const QSet<QByteArray> names = {
        "fitplot",          "fit-to-page",       "fill",            "crop-to-fit",       "print-scaling",
        "scaling",          "natural-scaling",   "ppi",             "number-up",         "number-up-layout",
        "page-border",      "position",          "mirror",          "mirrorprint",       "booklet",
        "booklet-signature", "page-set",         "page-ranges",     "page-left",         "page-right",
        "page-top",         "page-bottom",       "media-left-margin", "media-right-margin", "media-top-margin",
        "media-bottom-margin", "pdfautorotate",  "pdftopdfautorotate"};
    return names;
}

// The options the job sets itself: paper, sides, orientation and copies.
const QSet<QByteArray>& JobSetOptions()
{
    static const QSet<QByteArray> names = {"media",    "media-col", "media-size", "mediasize", "page-size",
                                           "pagesize", "pageregion", "sides",     "landscape", "orientation-requested",
                                           "copies"};
    return names;
}

// Everything a job tells CUPS. A queue's own defaults (set with lpadmin) go with every job
// that does not state an option itself, so the job states every option that decides its
// page: one page of its paper at physical size, unscaled, unturned beyond its orientation,
// unmirrored, one page per sheet, every page. The printer's own settings from its
// properties go along, except those the job states. Banner pages and page labels stay the
// site's and the user's.
std::vector<std::pair<QByteArray, QByteArray>> JobOptions(const QPrinter& printer, TLandscapeTurn turn,
                                                          const QStringList& driverOptions)
{
    const QPageLayout layout = printer.pageLayout();
    const bool landscape = layout.orientation() == QPageLayout::Landscape;
    std::vector<std::pair<QByteArray, QByteArray>> options;
    options.emplace_back("media", layout.pageSize().key().toUtf8());
    switch (printer.duplex()) {
    case QPrinter::DuplexLongSide: options.emplace_back("sides", "two-sided-long-edge"); break;
    case QPrinter::DuplexShortSide: options.emplace_back("sides", "two-sided-short-edge"); break;
    case QPrinter::DuplexAuto:
        options.emplace_back("sides", landscape ? "two-sided-short-edge" : "two-sided-long-edge");
        break;
    default: options.emplace_back("sides", "one-sided"); break;
    }
    // A landscape page is turned onto the paper the way the queue turns landscape pages;
    // the IPP orientation says the same turn, for any filter that reads that one.
    options.emplace_back("landscape", landscape ? "true" : "false");
    options.emplace_back("orientation-requested",
                         !landscape ? "3" : turn == TLandscapeTurn::CounterClockwise ? "4" : "5");
    options.emplace_back("copies", QByteArray::number(std::max(1, printer.copyCount())));
    // "none" places the page unscaled; fitplot, fit-to-page, fill and crop-to-fit count only
    // where print-scaling is unknown.
    options.emplace_back("print-scaling", "none");
    for (const char* off : {"fitplot", "fit-to-page", "fill", "crop-to-fit", "mirror", "MirrorPrint"})
        options.emplace_back(off, "false");
    options.emplace_back("position", "center");
    options.emplace_back("number-up", "1");
    options.emplace_back("number-up-layout", "lrtb");
    options.emplace_back("page-border", "none");
    options.emplace_back("booklet", "off");
    options.emplace_back("page-set", "all");
    options.emplace_back("page-ranges", "1-");

    for (qsizetype i = 0; i + 1 < driverOptions.size(); i += 2) {
        const QByteArray name = driverOptions.at(i).toUtf8();
        const QByteArray value = driverOptions.at(i + 1).toUtf8();
        const QByteArray key = name.toLower();
        if (name.isEmpty() || value.isEmpty() || GeometryOptions().contains(key) || JobSetOptions().contains(key))
            continue;
        options.emplace_back(name, value);
    }
    return options;
}

} // namespace

// One device context: the configured printer, the painter while a document is open and
// the spool file the document goes into.
class TPrintContext {
public:
    TPrintContext() : Printer(QPrinter::HighResolution) {}
    ~TPrintContext() { Discard(); }

    // Ends an open painter without submitting anything and removes the spool file.
    void Discard()
    {
        if (Painter.isActive()) Painter.end();
        if (!SpoolFile.isEmpty()) QFile::remove(SpoolFile);
        SpoolFile.clear();
    }

    QPrinter Printer;
    QPainter Painter;
    QString PrinterName;
    QString SpoolFile;
    QString DocName;
    // The printer's own settings from the record, sent along with the job.
    QStringList DriverOptions;
    bool Smooth = false;
    // The printable area's distance from the paper's left and top edge, in device pixels;
    // the painter's origin is put there.
    int OffX = 0;
    int OffY = 0;
    // Which way the queue turns a landscape page onto its paper.
    TLandscapeTurn Turn = TLandscapeTurn::CounterClockwise;
};

TPrintApi& TPrintApi::Current()
{
    static TPrintApi real;
    return gApi ? *gApi : real;
}

void TPrintApi::SetCurrent(TPrintApi* api)
{
    gApi = api;
}

TDevMode* TPrintApi::GlobalLock(TDevModeHandle handle)
{
    return TPrinter::Global().LockDevMode(handle);
}

bool TPrintApi::GlobalUnlock(TDevModeHandle handle)
{
    return TPrinter::Global().UnlockDevMode(handle);
}

TPrintContext* TPrintApi::CreateDC(const QString&, const QString& device, const QString&, const TDevMode* record)
{
    // QPrinter quietly keeps the default printer for a name CUPS does not know.
    if (device.isEmpty() || QPrinterInfo::printerInfo(device).isNull()) return nullptr;

    auto dc = std::make_unique<TPrintContext>();
    dc->PrinterName = device;
    dc->Printer.setPrinterName(device);
    if (dc->Printer.printerName() != device || dc->Printer.outputFormat() != QPrinter::NativeFormat) return nullptr;
    if (record) {
        ConfigurePrinter(dc->Printer, *record);
        dc->DriverOptions = record->dmDriverOptions;
    }

    // Qt would start painting at margins of the upright paper even on a landscape page, and
    // refuses margins below them; so the page is painted from the paper's corner and the
    // origin is moved to the printable area of the page as printed (StartDoc).
    const QPageLayout layout = dc->Printer.pageLayout();
    const TLandscapeTurn turn = layout.orientation() == QPageLayout::Landscape ? LandscapeTurnOf(device)
                                                                              : TLandscapeTurn::CounterClockwise;
    dc->Turn = turn;
    const QMarginsF margins = PrintableMargins(layout, turn);
    const double dpi = dc->Printer.resolution();
    dc->OffX = static_cast<int>(std::lround(margins.left() * dpi / 72.0));
    dc->OffY = static_cast<int>(std::lround(margins.top() * dpi / 72.0));
    dc->Printer.setFullPage(true);

    // The name must not end in ".pdf": that would switch the printer to Qt's plain PDF
    // writer and lose the CUPS page layout.
    QTemporaryFile spool(QDir::tempPath() + QStringLiteral("/velmora-job-XXXXXX.prn"));
    spool.setAutoRemove(false);
    if (!spool.open()) return nullptr;
    dc->SpoolFile = spool.fileName();
    spool.close();
    dc->Printer.setOutputFileName(dc->SpoolFile);
    return dc.release();
}

int TPrintApi::StartDoc(TPrintContext* dc, const QString& docName)
{
    if (!dc || dc->Painter.isActive()) return 0;
    dc->DocName = docName;
    dc->Printer.setDocName(docName);
    if (!dc->Painter.begin(&dc->Printer)) return 0;
    dc->Painter.translate(dc->OffX, dc->OffY);
    return 1;
}

int TPrintApi::StartPage(TPrintContext* dc)
{
    return dc && dc->Painter.isActive() ? 1 : 0;
}

int TPrintApi::GetDeviceCaps(TPrintContext* dc, int index)
{
    if (!dc) return 0;
    switch (index) {
    case LOGPIXELSX: return dc->Printer.logicalDpiX();
    case LOGPIXELSY: return dc->Printer.logicalDpiY();
    case PHYSICALOFFSETX: return dc->OffX;
    case PHYSICALOFFSETY: return dc->OffY;
    default: return 0;
    }
}

void TPrintApi::SetStretchBltMode(TPrintContext* dc, int mode)
{
    if (dc) dc->Smooth = mode == HALFTONE;
}

bool TPrintApi::StretchBlt(TPrintContext* dc, int x, int y, int w, int h, const QImage& source, int sx, int sy,
                           int sw, int sh)
{
    if (!dc || !dc->Painter.isActive() || source.isNull()) return false;
    dc->Painter.setRenderHint(QPainter::SmoothPixmapTransform, dc->Smooth);
    dc->Painter.drawImage(QRectF(x, y, w, h), source, QRectF(sx, sy, sw, sh));
    return dc->Painter.isActive();
}

int TPrintApi::EndPage(TPrintContext* dc)
{
    return dc && dc->Painter.isActive() ? 1 : 0;
}

int TPrintApi::EndDoc(TPrintContext* dc)
{
    if (!dc || !dc->Painter.isActive()) return 0;
    if (!dc->Painter.end()) return 0;
    QFile spool(dc->SpoolFile);
    if (!spool.exists() || spool.size() == 0) return 0;

    const TCups& cups = TCups::Get();
    if (!cups.PrintFile) return 0;

    const std::vector<std::pair<QByteArray, QByteArray>> options =
        JobOptions(dc->Printer, dc->Turn, dc->DriverOptions);
    std::vector<TCupsOption> raw;
    for (const auto& [name, value] : options)
        raw.push_back({const_cast<char*>(name.constData()), const_cast<char*>(value.constData())});
    const QByteArray printer = dc->PrinterName.toLocal8Bit();
    const QByteArray file = QFile::encodeName(dc->SpoolFile);
    const QByteArray title = dc->DocName.toUtf8();
    const int job = cups.PrintFile(printer.constData(), file.constData(), title.constData(),
                                   static_cast<int>(raw.size()), raw.data());
    QFile::remove(dc->SpoolFile);
    dc->SpoolFile.clear();
    return job > 0 ? job : 0;
}

int TPrintApi::AbortDoc(TPrintContext* dc)
{
    if (!dc) return 0;
    dc->Printer.abort();
    dc->Discard();
    return 1;
}

bool TPrintApi::DeleteDC(TPrintContext* dc)
{
    if (!dc) return false;
    delete dc;
    return true;
}

TLandscapeTurn LandscapeTurnOf(const QString& printerName)
{
    const TCups& cups = TCups::Get();
    if (!cups.GetPPD || printerName.isEmpty()) return TLandscapeTurn::CounterClockwise;
    // A copy (or a link to the server's own file) in the temporary folder, ours to remove.
    const char* path = cups.GetPPD(printerName.toLocal8Bit().constData());
    if (!path) return TLandscapeTurn::CounterClockwise;
    const QString file = QFile::decodeName(path);
    QFile ppd(file);
    const bool read = ppd.open(QIODevice::ReadOnly);
    const QByteArray text = read ? ppd.readAll() : QByteArray();
    ppd.close();
    QFile::remove(file);
    return read ? LandscapeTurnOfPpd(text) : TLandscapeTurn::CounterClockwise;
}

QMarginsF PrintableMargins(const QPageLayout& layout, TLandscapeTurn turn)
{
    QPageLayout points = layout;
    points.setUnits(QPageLayout::Point);
    const QMarginsF m = points.minimumMargins();
    if (layout.orientation() != QPageLayout::Landscape) return m;
    if (turn == TLandscapeTurn::Clockwise) return QMarginsF(m.top(), m.right(), m.bottom(), m.left());
    return QMarginsF(m.bottom(), m.left(), m.top(), m.right());
}

void ConfigurePrinter(QPrinter& printer, const TDevMode& record)
{
    bool known = false;
    const QPageSize page = PageSizeOfRecord(record, known);
    if (known) printer.setPageSize(page);
    if (record.dmFields & DM_ORIENTATION)
        printer.setPageOrientation(record.dmOrientation == DMORIENT_LANDSCAPE ? QPageLayout::Landscape
                                                                              : QPageLayout::Portrait);
    printer.setCopyCount((record.dmFields & DM_COPIES) && record.dmCopies > 1 ? record.dmCopies : 1);
    if (record.dmFields & DM_DUPLEX) {
        switch (record.dmDuplex) {
        case DMDUP_VERTICAL: printer.setDuplex(QPrinter::DuplexLongSide); break;
        case DMDUP_HORIZONTAL: printer.setDuplex(QPrinter::DuplexShortSide); break;
        default: printer.setDuplex(QPrinter::DuplexNone); break;
        }
    }
    printer.setFullPage(false);
    const QPageLayout layout = printer.pageLayout();
    printer.setPageMargins(layout.minimumMargins(), layout.units());
}

void RecordFromPrinter(const QPrinter& printer, TDevMode& record)
{
    if (printer.printEngine())
        record.dmDriverOptions = printer.printEngine()->property(KCupsOptions).toStringList();
    const QPageLayout layout = printer.pageLayout();
    const QPageSize page = layout.pageSize();
    const int code = page.windowsId();
    record.dmFields |= DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DUPLEX;
    if (code > 0) {
        record.dmPaperSize = static_cast<int16_t>(code);
        record.dmFields &= ~(DM_PAPERLENGTH | DM_PAPERWIDTH);
    } else {
        const QSizeF mm = page.size(QPageSize::Millimeter);
        record.dmPaperSize = 0;
        record.dmPaperWidth = static_cast<int16_t>(std::lround(mm.width() * 10.0));
        record.dmPaperLength = static_cast<int16_t>(std::lround(mm.height() * 10.0));
        record.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
    }
    record.dmOrientation = layout.orientation() == QPageLayout::Landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    record.dmCopies = static_cast<int16_t>(printer.copyCount() > 0 ? printer.copyCount() : 1);
    switch (printer.duplex()) {
    case QPrinter::DuplexLongSide:
    case QPrinter::DuplexAuto: record.dmDuplex = DMDUP_VERTICAL; break;
    case QPrinter::DuplexShortSide: record.dmDuplex = DMDUP_HORIZONTAL; break;
    default: record.dmDuplex = DMDUP_SIMPLEX; break;
    }
}
