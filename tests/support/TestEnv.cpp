#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

TEnvVar::TEnvVar(const char* name, std::optional<QByteArray> value) : FName(name)
{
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
