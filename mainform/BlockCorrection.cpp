/*
 * Moves the address block in 1 mm steps from four buttons, each axis clamped to ±30 mm, and puts
 * it back to zero on reset. Every change rebuilds the preview and reports in the status line,
 * where errors also go. A new label choice rebuilds the preview only on the HERMA sheet.
 */
#include "mainform/MainForm.h"

#include "platform/Exception.h"

#include <algorithm>

namespace {
constexpr double KStepMm = 1.0;
constexpr double KLimitMm = 30.0;

double Limit(double v)
{
    return std::max(-KLimitMm, std::min(KLimitMm, v));
}
} // namespace

void TMainForm::PositionMoveClick(QObject* sender)
{
    // Any other sender leaves the offset as it is and rebuilds nothing.
    if (sender == btnRecipientLeft)
        FOffsetXmm -= KStepMm;
    else if (sender == btnRecipientRight)
        FOffsetXmm += KStepMm;
    else if (sender == btnRecipientUp)
        FOffsetYmm -= KStepMm;
    else if (sender == btnRecipientDown)
        FOffsetYmm += KStepMm;
    else
        return;
    // At 30 mm, one more step right gives 31, which is clamped back to 30.
    FOffsetXmm = Limit(FOffsetXmm);
    FOffsetYmm = Limit(FOffsetYmm);
    PositionChanged();
}

void TMainForm::PositionResetClick(QObject*)
{
    FOffsetXmm = 0.0;
    FOffsetYmm = 0.0;
    PositionChanged();
}

void TMainForm::PositionChanged()
{
    UpdateOffsetLabel();
    try {
        BuildPreview();
        SetStatus(QStringLiteral("Position geändert: ") + lblPositionOffset->text() + QStringLiteral("."));
    } catch (const Exception& e) {
        SetStatus(e.Message());
        // After a failed rebuild the box is still marked for repainting.
        paintPreview->Invalidate();
    }
}

void TMainForm::LabelPositionChange(QObject*)
{
    // On other formats the label choice has no effect on the page.
    if (!IsHermaSheet()) return;
    try {
        BuildPreview();
        // The list index starts at 0 and the labels at 1: index 0 is label 1.
        SetStatus(QStringLiteral("HERMA 4363: Etikett ") + QString::number(cbLabelPosition->currentIndex() + 1) +
                  QStringLiteral(" ausgewählt."));
    } catch (const Exception& e) {
        SetStatus(e.Message());
    }
}
