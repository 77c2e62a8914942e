#include "mainform/MainForm.h"

#include "platform/Exception.h"
#include "platform/Text.h"

#include <QFileInfo>

namespace {

// What the format list asks of the mode buttons, the feed option and the print button.
struct TFormatControls {
    const char* EPortoCaption;
    const char* NoStampCaption;
    int NoStampWidth;
    bool ClearsFeed;  // unchecks and disables the feed option; otherwise it is enabled
    const char* FeedCaption;
    const char* PrintCaption;
};

TFormatControls ControlsOfFormat(int index)
{
    switch (index) {
    case efLetterPdf:
        return {"Brief mit ePorto versenden", "Brief mit Briefmarke versenden", 250, true,
                "Brief-PDF: DIN A4 Hochformat", "BRIEF DRUCKEN"};
    case efHermaSheet:
        return {"Etikett mit ePorto drucken", "Adressen manuell eingeben (ohne Briefmarke)", 300, true,
                "HERMA 4363: DIN A4 Hochformat", "ETIKETTENBLATT DRUCKEN"};
    case efA4Page:
        return {"Brief mit ePorto versenden", "Brief mit Briefmarke versenden", 250, true,
                "DIN A4: Hochformat (keine 90°-Drehung)", "A4-SEITE DRUCKEN"};
    case efLargeLetter:
        return {"Kuvert mit ePorto versenden", "Kuvert mit Briefmarke versenden", 220, true,
                "Großbrief: 162-mm-Kante zuerst (keine 90°-Drehung)", "KUVERT DRUCKEN"};
    default:
        return {"Kuvert mit ePorto versenden", "Kuvert mit Briefmarke versenden", 220, false,
                "Kuvert längs einziehen (Druckbild 90° drehen)", "KUVERT DRUCKEN"};
    }
}

void SetWidth(QWidget* w, int width)
{
    w->resize(width, w->height());
}

} // namespace

void TMainForm::ModeClick(QObject* sender)
{
    const bool online = rbEPorto->isChecked();
    UpdateOffsetLabel();
    edPdf->setEnabled(online);
    btnChoosePdf->setEnabled(online);

    const bool letter = IsLetterPdf();
    lblLetterPdf->setVisible(letter);
    edLetterPdf->setVisible(letter);
    btnChooseLetterPdf->setVisible(letter);

    memSender->setEnabled(!online);
    memRecipient->setEnabled(!online);
    // Only the letter PDF in online-postage mode needs no typed address at all.
    const bool addresses = letter ? !online : true;
    lblSender->setVisible(addresses);
    memSender->setVisible(addresses);
    lblRecipient->setVisible(addresses);
    memRecipient->setVisible(addresses);

    if (!online) {
        try {
            BuildPreview();
            SetStatus(QStringLiteral("Vorschau für den Versand mit aufgeklebter Briefmarke ist druckfertig."));
        } catch (const Exception& e) {
            SetStatus(e.Message());
            paintPreview->Invalidate();
        }
        return;
    }

    const QString path = platform::TrimLow(edPdf->text());
    if (path.isEmpty() && sender) {
        // The user asked for online postage without a PDF: let them choose one now.
        ChoosePdfClick(sender);
        return;
    }
    if (path.isEmpty()) {
        UpdatePageSize();
        MakeBlankPage();
        SetStatus(QStringLiteral("ePorto-Modus: Bitte eine PDF auswählen."));
        paintPreview->Invalidate();
        return;
    }
    if (!QFileInfo(path).isFile()) {
        SetStatus(QStringLiteral("Die ausgewählte ePorto-PDF wurde nicht gefunden."));
        paintPreview->Invalidate();
        return;
    }
    try {
        BuildPreview();
        SetStatus(QStringLiteral("ePorto-PDF geladen. Vorschau: ") + FPreviewInfo + QStringLiteral("."));
    } catch (const Exception& e) {
        SetStatus(e.Message());
        paintPreview->Invalidate();
    }
}

void TMainForm::EnvelopeChange(QObject*)
{
    const int index = cbEnvelope->currentIndex();
    const TFormatControls c = ControlsOfFormat(index);
    rbEPorto->setText(QString::fromUtf8(c.EPortoCaption));
    rbNoStamp->setText(QString::fromUtf8(c.NoStampCaption));
    SetWidth(rbEPorto, 230);
    SetWidth(rbNoStamp, c.NoStampWidth);
    if (c.ClearsFeed) {
        chkLongFeed->setChecked(false);
        chkLongFeed->setEnabled(false);
    } else {
        // Enabled again, but left unchecked when an upright format cleared it before.
        chkLongFeed->setEnabled(true);
    }
    chkLongFeed->setText(QString::fromUtf8(c.FeedCaption));
    btnPrint->setText(QString::fromUtf8(c.PrintCaption));

    UpdateOffsetLabel();

    const bool herma = IsHermaSheet();
    lblLabelPosition->setVisible(herma);
    cbLabelPosition->setVisible(herma);
    cbLabelPosition->setEnabled(herma);

    const bool letter = IsLetterPdf();
    lblLetterPdf->setVisible(letter);
    edLetterPdf->setVisible(letter);
    btnChooseLetterPdf->setVisible(letter);

    const bool addresses = letter ? rbNoStamp->isChecked() : true;
    lblSender->setVisible(addresses);
    memSender->setVisible(addresses);
    lblRecipient->setVisible(addresses);
    memRecipient->setVisible(addresses);

    // A format change reports nothing: whatever the composition of the new format runs
    // into, the user sees the blank page of the new size and the last status sentence.
    try {
        BuildPreview();
    } catch (...) {
        UpdatePageSize();
        paintPreview->Invalidate();
    }
}
