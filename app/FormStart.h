#pragma once

#include "ui_FormStart.h"

#include <QDialog>

// The start screen: product name, copyright line and "Programm starten".
class TStart : public QDialog, public Ui::StartUi {
    Q_OBJECT
public:
    explicit TStart(QWidget* owner = nullptr);

public slots:
    void btnMainFormClick(QObject* sender);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

// The start screen while it is shown.
extern TStart* Start;
