#include "mainform/MainForm.h"

void TMainForm::PositionMoveClick(QObject*) {}
void TMainForm::PositionResetClick(QObject*) {}
void TMainForm::PositionChanged() {}
void TMainForm::LabelPositionChange(QObject*) {}
