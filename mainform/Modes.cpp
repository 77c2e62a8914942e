#include "mainform/MainForm.h"

#include "platform/Exception.h"

void TMainForm::ModeClick(QObject*)
{
    UpdatePageSize();
    MakeBlankPage();
    SetStatus(QStringLiteral("ePorto-Modus: Bitte eine PDF auswählen."));
    paintPreview->Invalidate();
}

void TMainForm::EnvelopeChange(QObject*) {}
