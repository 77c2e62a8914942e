#include "app/FormStart.h"

#include "platform/Fonts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScreen>

TStart* Start = nullptr;

namespace {
void SetTextColour(QWidget* w, const QColor& colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, colour);
    w->setPalette(p);
}
} // namespace

TStart::TStart(QWidget* owner) : QDialog(owner)
{
    setupUi(this);

    setFont(platform::FormFont(QStringLiteral("Segoe UI"), 12));
    lblProgramName->setFont(platform::FormFont(QStringLiteral("Segoe UI"), 35, QFont::Bold));
    lblCopyright->setFont(platform::FormFont(QStringLiteral("Segoe UI"), 11));
    // Where "Segoe UI Semibold" is missing, its stand-in still comes half-bold.
    btnMainForm->setFont(platform::FormFont(QStringLiteral("Segoe UI Semibold"), 13, QFont::DemiBold));

    // Gold background; the product name in dark grey, the copyright line in the desktop's
    // grey for secondary text (the one it gives hint texts).
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(255, 215, 0));
    setPalette(p);
    setAutoFillBackground(true);
    SetTextColour(lblProgramName, QColor(80, 80, 80));
    SetTextColour(lblCopyright, QApplication::palette().color(QPalette::PlaceholderText));

    if (const QScreen* s = screen()) move(s->geometry().center() - rect().center());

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
