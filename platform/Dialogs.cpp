/*
 * Puts the modal pieces behind functions that a test can replace through static hooks: the
 * file-open dialog, message boxes and opening addresses. TOpenDialog creates its QFileDialog on
 * first use and keeps it for the object's lifetime. Execute consults the hook first, and the real
 * dialog is never built while a hook is set.
 */
#include "platform/Dialogs.h"

#include "platform/Printer.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>

// Both hooks are empty by default, so the real dialogs are shown.
std::function<bool(TOpenDialog&, QString&)> TOpenDialog::ExecuteHook;
std::function<bool(TPrinterSetupDialog&)> TPrinterSetupDialog::ExecuteHook;

TOpenDialog::TOpenDialog(QWidget* parent) : FParent(parent) {}
TOpenDialog::~TOpenDialog() = default;

QFileDialog* TOpenDialog::Dialog()
{
    // The dialog is built once and kept, so one object serving several commands shows the same
    // dialog each time.
    if (!FDialog) {
        FDialog = std::make_unique<QFileDialog>(FParent);
        FDialog->setFileMode(QFileDialog::ExistingFile);
        FDialog->setAcceptMode(QFileDialog::AcceptOpen);
        FDialog->setNameFilters({QStringLiteral("PDF-Dateien (*.pdf)"), QStringLiteral("Alle Dateien (*)")});
        FDialog->selectNameFilter(QStringLiteral("PDF-Dateien (*.pdf)"));
        FDialog->setSizeGripEnabled(true);
        // Enter in "Dateiname" while its completion list is open confirms the dialog, but the
        // list stays open over the window and swallows the next click: it closes with the dialog.
        QFileDialog* dialog = FDialog.get();
        // The dialog is also the connection's context, so the connection goes when the dialog
        // does, and the raw pointer is never used afterwards.
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog] {
            for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
                if (QCompleter* completer = edit->completer(); completer && completer->popup())
                    completer->popup()->hide();
        });
    }
    return FDialog.get();
}

bool TOpenDialog::Execute()
{
    if (ExecuteHook) {
        QString name;
        // A cancelled hook leaves FFileName as it was.
        if (!ExecuteHook(*this, name)) return false;
        FFileName = name;
        return true;
    }
    QFileDialog* dlg = Dialog();
    if (dlg->exec() != QDialog::Accepted) return false;
    const QStringList files = dlg->selectedFiles();
    // An accepted dialog with no selected file counts as cancelled, and the previous name stays.
    if (files.isEmpty()) return false;
    FFileName = files.first();
    return true;
}

namespace platform {

std::function<void(const QString&, const QString&, int)> MessageBoxHook;
std::function<bool(const QUrl&)> OpenUrlHook;

void MessageBox(QWidget* parent, const QString& text, const QString& caption, int flags)
{
    if (MessageBoxHook) {
        MessageBoxHook(text, caption, flags);
        return;
    }
    QMessageBox box(parent);
    box.setWindowTitle(caption);
    box.setText(text);
    // Only the MB_ICONERROR bit is looked at, and the box always has just one OK button.
    box.setIcon((flags & MB_ICONERROR) ? QMessageBox::Critical : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

bool OpenUrl(const QUrl& url)
{
    // The hook's answer is passed on unchanged.
    if (OpenUrlHook) return OpenUrlHook(url);
    return QDesktopServices::openUrl(url);
}

} // namespace platform
