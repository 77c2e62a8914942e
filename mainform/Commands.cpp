/*
 * Button commands of the main window. Each one that changes the page rebuilds the preview first
 * and reports the result in the status line. ReportError shows a failure both in the status line
 * and in a modal error box.
 */
#include "mainform/MainForm.h"

#include "platform/Exception.h"
#include "platform/Printer.h"
#include "platform/Text.h"

#include <QUrl>

namespace {
const char* const KShopAddress = "https://www.deutschepost.de/online-porto";
}

void TMainForm::ReportError(const QString& message, const QString& caption)
{
    SetStatus(message);
    platform::MessageBox(this, message, caption, platform::MB_OK | platform::MB_ICONERROR);
}

void TMainForm::ChoosePdfClick(QObject*)
{
    // A cancelled dialog leaves the field, the mode and the page unchanged.
    if (!openPdf.Execute()) return;
    edPdf->setText(openPdf.FileName());
    // Already checked whenever this command can be reached; checking it otherwise would run
    // the mode switch once more on its own.
    rbEPorto->setChecked(true);
    ModeClick(nullptr);
    try {
        BuildPreview();
        SetStatus(QStringLiteral("ePorto-PDF geladen. Vorschau: ") + FPreviewInfo + QStringLiteral("."));
    } catch (const Exception& e) {
        ReportError(e.Message(), QStringLiteral("Ostrelo"));
    }
}

void TMainForm::ChooseLetterPdfClick(QObject*)
{
    if (!openPdf.Execute()) return;
    edLetterPdf->setText(openPdf.FileName());
    try {
        // In online-postage mode an empty postage field, also after TrimLow, only prompts for that
        // file. In any other mode the page is rebuilt at once.
        const bool ready = !rbEPorto->isChecked() || !platform::TrimLow(edPdf->text()).isEmpty();
        if (ready) {
            BuildPreview();
            SetStatus(QStringLiteral("Brief-PDF geladen. Porto- und Adressblock eingesetzt."));
        } else {
            SetStatus(QStringLiteral("Brief-PDF geladen. Bitte jetzt die ePorto-PDF auswählen."));
        }
    } catch (const Exception& e) {
        ReportError(e.Message(), QStringLiteral("Velmora"));
    }
    // Runs on every path, also after an error or a prompt.
    paintPreview->Invalidate();
}

void TMainForm::PreviewClick(QObject*)
{
    try {
        BuildPreview();
        // Only the online-postage mode reports the preview info.
        if (rbEPorto->isChecked())
            SetStatus(QStringLiteral("Vorschau aktualisiert: ") + FPreviewInfo + QStringLiteral("."));
        else
            SetStatus(QStringLiteral("Vorschau aktualisiert."));
    } catch (const Exception& e) {
        ReportError(e.Message(), QStringLiteral("Ostrelo"));
    }
}

void TMainForm::PrintClick(QObject*)
{
    // Every print composes the page afresh, whatever the preview showed before.
    try {
        BuildPreview();
        // Printing only follows a rebuild that succeeded; an exception from either step goes to
        // ReportError.
        PrintPage();
    } catch (const Exception& e) {
        ReportError(e.Message(), QStringLiteral("Ostrelo"));
    }
}

void TMainForm::PrinterSetupClick(QObject*)
{
    // Open the dialog on the printer the list shows.
    if (cbPrinter->currentIndex() >= 0) TPrinter::Global().SetPrinterIndex(cbPrinter->currentIndex());
    // The list is refilled only when the dialog is confirmed.
    if (printerSetup.Execute()) FillPrinterList();
}

void TMainForm::Button1Click(QObject*)
{
    // The address is plain ASCII, so fromLatin1 keeps it unchanged.
    platform::OpenUrl(QUrl(QString::fromLatin1(KShopAddress)));
}
