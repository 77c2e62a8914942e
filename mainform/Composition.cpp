#include "mainform/MainForm.h"

void TMainForm::BuildPreview()
{
    UpdatePageSize();
    MakeBlankPage();
    paintPreview->Repaint();
}

QStringList TMainForm::MemoLines(const QPlainTextEdit* memo)
{
    return memo->toPlainText().split(QLatin1Char('\n'));
}
