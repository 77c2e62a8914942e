/*
 * Sets the page size in millimetres from the format list's current index, tells which special
 * format is chosen, and converts millimetres and points to pixels at FDpi.
 */
#include "mainform/MainForm.h"

#include "mainform/Units.h"

namespace {
// A missing list gives -1, which matches no format, so each Is check is then false.
int FormatIndex(const QComboBox* list)
{
    return list ? list->currentIndex() : -1;
}
} // namespace

void TMainForm::UpdatePageSize()
{
    const TPageSizeMm size = PageSizeOfFormat(FormatIndex(cbEnvelope));
    FPageWidthMm = size.Width;
    FPageHeightMm = size.Height;
}

int TMainForm::MmToPx(double mm) const
{
    return ::MmToPx(mm, FDpi);
}

int TMainForm::PtToPx(double pt) const
{
    return ::PtToPx(pt, FDpi);
}

bool TMainForm::IsLargeLetter() const { return FormatIndex(cbEnvelope) == efLargeLetter; }
bool TMainForm::IsA4Page() const { return FormatIndex(cbEnvelope) == efA4Page; }
bool TMainForm::IsHermaSheet() const { return FormatIndex(cbEnvelope) == efHermaSheet; }
bool TMainForm::IsLetterPdf() const { return FormatIndex(cbEnvelope) == efLetterPdf; }
