/*
 * Implements the environment helpers: TEnvVar saves and restores one variable, and TTempAppData
 * uses it to point APPDATA at its temporary folder. The process helpers read Linux's /proc stat
 * files, taking the fields after the last closing parenthesis.
 */
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <stdexcept>

#include <unistd.h>

TEnvVar::TEnvVar(const char* name, std::optional<QByteArray> value) : FName(name)
{
    // Only a set variable is saved, so one that was set but empty comes back empty instead of
    // being removed.
    if (qEnvironmentVariableIsSet(name)) FOld = qgetenv(name);
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

TEnvVar::~TEnvVar()
{
    if (FOld)
        qputenv(FName.constData(), *FOld);
    else
        qunsetenv(FName.constData());
}

// FDir is declared before FAppData, so it exists when APPDATA is pointed at it.
TTempAppData::TTempAppData() : FAppData("APPDATA", FDir.path().toLocal8Bit())
{
    // If this throws, the already-built FAppData is destroyed, which restores APPDATA.
    if (!FDir.isValid()) throw std::runtime_error("no temporary folder");
}

void TTempAppData::WriteSettings(const QByteArray& text) const
{
    QDir().mkpath(FDir.path() + QStringLiteral("/Velmora"));
    QFile f(SettingsFile());
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) throw std::runtime_error("cannot write settings");
}

QByteArray TTempAppData::ReadSettings() const
{
    QFile f(SettingsFile());
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

int ChildProcessCount()
{
    const QByteArray self = QByteArray::number(qint64(getpid()));
    int count = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric) continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        // "pid (name) state ppid ...": the name may hold blanks and parentheses; the last
        // closing parenthesis ends it.
        const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[1] == self) ++count;
    }
    return count;
}

bool ProcessEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A pid whose stat cannot be opened is taken as gone.
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) == "Z";
}

bool FolderIsEmpty(const QString& path)
{
    return QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}
