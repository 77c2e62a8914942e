#include "app/FormStart.h"

#include <QKeyEvent>
#include <QResizeEvent>

TStart* Start = nullptr;

TStart::TStart(QWidget* owner) : QDialog(owner)
{
    setupUi(this);
    connect(btnMainForm, &QPushButton::clicked, this, [this] { btnMainFormClick(btnMainForm); });
}

void TStart::btnMainFormClick(QObject*)
{
    done(QDialog::Accepted);
}

void TStart::keyPressEvent(QKeyEvent* event)
{
    // No button is the cancel button: Escape does nothing here.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TStart::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The copyright line stays at the bottom edge and stretches with the width.
    lblCopyright->setGeometry(16, height() - 27, width() - 32, 15);
}
