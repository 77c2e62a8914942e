#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <optional>

// Sets (or, with std::nullopt, removes) an environment variable for the lifetime of the
// object and restores the previous state afterwards.
class TEnvVar {
public:
    TEnvVar(const char* name, std::optional<QByteArray> value);
    ~TEnvVar();
    TEnvVar(const TEnvVar&) = delete;
    TEnvVar& operator=(const TEnvVar&) = delete;

private:
    QByteArray FName;
    std::optional<QByteArray> FOld;
};

// Points APPDATA at a fresh temporary folder, so a main window built in a test reads and
// writes its settings there and never in the user's configuration folder.
class TTempAppData {
public:
    TTempAppData();

    QString Path() const { return FDir.path(); }
    // Where the main window keeps its settings below this folder.
    QString SettingsFile() const { return FDir.path() + QStringLiteral("/Velmora/Einstellungen.ini"); }
    // Writes the settings file with the given text (folder created when missing).
    void WriteSettings(const QByteArray& text) const;
    // The settings file's text; empty when there is none.
    QByteArray ReadSettings() const;

private:
    QTemporaryDir FDir;
    TEnvVar FAppData;
};

// Processes whose parent is this process, running or ended but not yet reaped.
int ChildProcessCount();

// True once the process is gone or only waits, dead, to be collected by its new parent.
bool ProcessEnded(qint64 pid);

// True when the folder holds nothing at all, hidden entries included.
bool FolderIsEmpty(const QString& path);
