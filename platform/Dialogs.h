#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QWidget;
class QFileDialog;

// The modal things a person answers: file-open dialog, printer-setup dialog, message
// boxes, the browser. In the program each is the real Qt thing; a test puts a hook in
// its place so that nothing modal ever waits for a person.

// File-open dialog for one existing file; filters "PDF-Dateien (*.pdf)" (default) and
// "Alle Dateien (*)". One object may serve several commands.
class TOpenDialog {
public:
    explicit TOpenDialog(QWidget* parent);
    ~TOpenDialog();

    // Shows the dialog modally; true only when the user confirmed a file.
    bool Execute();
    QString FileName() const { return FFileName; }

    // Test hook: replaces the dialog. Gets the dialog object and hands back the confirmed file
    // name through its second argument and true, or false for a cancelled dialog.
    static std::function<bool(TOpenDialog&, QString&)> ExecuteHook;

    QFileDialog* Dialog();

private:
    QWidget* FParent;
    std::unique_ptr<QFileDialog> FDialog;
    QString FFileName;
};

// Printer-setup dialog on the printer object's current printer (TPrinter::Global()).
// On confirm the printer and settings chosen in it stay selected in the printer object.
class TPrinterSetupDialog {
public:
    explicit TPrinterSetupDialog(QWidget* parent) : FParent(parent) {}
    bool Execute();

    // Test hook: replaces the dialog; returns true for a confirmed dialog.
    static std::function<bool(TPrinterSetupDialog&)> ExecuteHook;

private:
    QWidget* FParent;
};

namespace platform {

constexpr int MB_OK = 0x0;
constexpr int MB_ICONERROR = 0x10;

// A modal message box with text, caption and flags (MB_OK | MB_ICONERROR).
void MessageBox(QWidget* parent, const QString& text, const QString& caption, int flags);
extern std::function<void(const QString& text, const QString& caption, int flags)> MessageBoxHook;

// Opens an address with the desktop's default handler; the result is given back only
// for whoever wants it.
bool OpenUrl(const QUrl& url);
extern std::function<bool(const QUrl&)> OpenUrlHook;

} // namespace platform
