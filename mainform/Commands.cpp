#include "mainform/MainForm.h"

void TMainForm::ChoosePdfClick(QObject*) {}
void TMainForm::ChooseLetterPdfClick(QObject*) {}
void TMainForm::PreviewClick(QObject*) {}
void TMainForm::PrintClick(QObject*) {}
void TMainForm::PrinterSetupClick(QObject*) {}
void TMainForm::Button1Click(QObject*) {}
