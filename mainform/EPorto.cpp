#include "mainform/MainForm.h"

#include "pdf/PdfiumLibrary.h"
#include "pdf/WindowsRenderer.h"
#include "platform/Canvas.h"
#include "platform/Exception.h"
#include "platform/Numbers.h"
#include "platform/Text.h"

#include <QFileInfo>
#include <algorithm>

namespace {

// Where the postage imprint stands on the online-postage page, in points from the
// page's top-left corner; the same for every format and both rasterisers.
constexpr double kImprintLeftPt = 38.0;
constexpr double kImprintTopPt = 88.0;
constexpr double kImprintRightPt = 286.0;
constexpr double kImprintBottomPt = 208.0;

// Millimetres of a length in points (multiplication first, as the positions were measured).
constexpr double PtToMm(double pt) { return pt * 25.4 / 72.0; }

// Base position of the imprint on the letter and the A4 page.
constexpr double kBaseXMm = 25.0;
constexpr double kBaseYMm = 45.0;

} // namespace

std::unique_ptr<QImage> TMainForm::RenderPdfWithWindows(const QString& path, int dpi)
{
    return ::RenderPdfWithWindows(path, dpi);
}

std::unique_ptr<QImage> TMainForm::RenderWithFallback(const QString& path, bool& byPdfium, bool wrapMessage)
{
    byPdfium = false;
    try {
        return RenderPdfWithWindows(path, FDpi);
    } catch (const Exception& windowsFailure) {
        if (FPdfium && FPdfium->IsLoaded()) {
            // PDFium's own sentence replaces the script's: it is the last word on the file.
            auto page = FPdfium->RenderFirstPage(path, FDpi);
            byPdfium = true;
            return page;
        }
        if (wrapMessage)
            throw Exception(QStringLiteral("PDF-Vorschau fehlgeschlagen. ") + windowsFailure.Message()
                            + QStringLiteral(" PDFium ist ebenfalls nicht verfügbar."));
        throw;
    }
}

void TMainForm::DrawEPorto()
{
    if (platform::TrimLow(edPdf->text()).isEmpty())
        throw Exception(QStringLiteral("Bitte zuerst eine ePorto-PDF auswählen."));

    // The rasterisers get the field as typed: a name may really begin or end with a blank.
    bool byPdfium = false;
    const std::unique_ptr<QImage> page = RenderWithFallback(edPdf->text(), byPdfium, true);
    FPreviewInfo = byPdfium ? QStringLiteral("PDFium-Fallback") : QStringLiteral("Windows-PDF-Renderer");

    if (IsLetterPdf()) {
        DrawLetterPdf();
        const auto cut = CropPortoArea(*page, kImprintLeftPt, kImprintTopPt, kImprintRightPt, kImprintBottomPt);
        const double x = FOffsetXmm + kBaseXMm;
        const double y = FOffsetYmm + kBaseYMm;
        DrawBitmapAtMm(cut.get(), x, y);
        FPreviewInfo += QStringLiteral(", auf Brief-PDF bei ") + platform::FormatOneDecimal(x) + QStringLiteral("/")
            + platform::FormatOneDecimal(y) + QStringLiteral(" mm");
    } else if (IsHermaSheet()) {
        const auto cut = CropPortoArea(*page, kImprintLeftPt, kImprintTopPt, kImprintRightPt, kImprintBottomPt);
        int i = cbLabelPosition ? cbLabelPosition->currentIndex() : 0;
        if (i < 0 || i > 11) i = 0;
        const int column = i % 2;
        const int row = i / 2;
        const double wMm = cut->width() * 25.4 / static_cast<double>(FDpi);
        const double hMm = cut->height() * 25.4 / static_cast<double>(FDpi);
        // Centred in the label cell; an imprint larger than the cell overhangs it evenly.
        const double x = column * 105.0 + (105.0 - wMm) / 2.0 + FOffsetXmm;
        const double y = row * 48.0 + 4.5 + (48.0 - hMm) / 2.0 + FOffsetYmm;
        DrawBitmapAtMm(cut.get(), x, y);
        FPreviewInfo += QStringLiteral(", HERMA 4363 Etikett ") + QString::number(i + 1);
    } else if (IsA4Page()) {
        std::unique_ptr<QImage> cut;
        {
            // The whole online-postage page becomes the sheet; the imprint is then moved
            // from where it stands on it to the address window's position.
            TCanvas canvas(FPageBitmap.get());
            canvas.StretchDraw(0, 0, FPageBitmap->width(), FPageBitmap->height(), *page);
            cut = CropPortoArea(*page, kImprintLeftPt, kImprintTopPt, kImprintRightPt, kImprintBottomPt);
            const double wMm = cut->width() * 25.4 / static_cast<double>(FDpi);
            const double hMm = cut->height() * 25.4 / static_cast<double>(FDpi);
            const double a = PtToMm(kImprintLeftPt);
            const double b = PtToMm(kImprintTopPt);
            // Two pixels to spare on every side take the resampled edge of the old imprint too.
            canvas.Brush.Color = Qt::white;
            canvas.FillRect(MmToPx(a) - 2, MmToPx(b) - 2, MmToPx(a + wMm) + 2, MmToPx(b + hMm) + 2);
        }
        DrawBitmapAtMm(cut.get(), FOffsetXmm + kBaseXMm, FOffsetYmm + kBaseYMm);
        {
            // Fold marks belong to the sheet and go on last, over a moved imprint too.
            TCanvas canvas(FPageBitmap.get());
            canvas.Pen.Style = TPenStyle::psSolid;
            canvas.Pen.Width = std::max(1, MmToPx(0.2));
            canvas.Pen.Color = Qt::black;
            for (const double yMm : {105.0, 210.0}) {
                canvas.MoveTo(MmToPx(5.0), MmToPx(yMm));
                canvas.LineTo(MmToPx(13.0), MmToPx(yMm));
                canvas.MoveTo(MmToPx(197.0), MmToPx(yMm));
                canvas.LineTo(MmToPx(205.0), MmToPx(yMm));
            }
            canvas.Pen.Width = 1;
        }
        FPreviewInfo += QStringLiteral(", A4-Seite, Grundposition 25/45 mm");
    } else {
        const auto cut = CropPortoArea(*page, kImprintLeftPt, kImprintTopPt, kImprintRightPt, kImprintBottomPt);
        const double x = FOffsetXmm + kBaseXMm;
        // The imprint's top edge stands 66 pt above where the recipient's lines begin,
        // so the address below it lands in the envelope's window; the large letter has
        // its own fixed place.
        double y;
        if (IsLargeLetter())
            y = 31.0;
        else
            y = (150.0 <= FPageHeightMm ? 67.0 : 52.0) - PtToMm(66.0);
        DrawBitmapAtMm(cut.get(), x, y + FOffsetYmm);
    }
}

void TMainForm::DrawLetterPdf()
{
    const QString path = edLetterPdf ? platform::TrimLow(edLetterPdf->text()) : QString();
    if (path.isEmpty()) throw Exception(QStringLiteral("Bitte zuerst die Brief-PDF auswählen."));
    // A folder of that name is no letter.
    const QFileInfo file(path);
    if (!file.exists() || file.isDir()) throw Exception(QStringLiteral("Die ausgewählte Brief-PDF wurde nicht gefunden."));

    bool byPdfium = false;
    const std::unique_ptr<QImage> page = RenderWithFallback(path, byPdfium, false);
    // The letter fills the page as it is: not cropped, proportions not kept.
    TCanvas canvas(FPageBitmap.get());
    canvas.StretchDraw(0, 0, FPageBitmap->width(), FPageBitmap->height(), *page);
}
