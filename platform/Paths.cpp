#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>

namespace platform {

QString ExecutableFolder()
{
    return QCoreApplication::applicationDirPath();
}

QString SettingsBaseFolder()
{
    // Windows users know APPDATA; on this desktop the XDG rules name the same place.
    const QString appData = qEnvironmentVariable("APPDATA");
    if (!appData.isEmpty()) return appData;
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty()) return xdg;
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty()) return home + QStringLiteral("/.config");
    return ExecutableFolder();
}

bool ForceDirectories(const QString& path)
{
    if (path.isEmpty()) return false;
    return QDir().mkpath(path);
}

} // namespace platform
