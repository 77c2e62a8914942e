#pragma once

#include <QString>

namespace platform {

// The running executable's folder, without a trailing separator.
QString ExecutableFolder();

// The folder below which the program keeps its settings: "APPDATA" when it is set and not
// empty, else XDG_CONFIG_HOME, else $HOME/.config, else the executable's folder.
QString SettingsBaseFolder();

// Creates a folder and every missing parent, the outermost first; false at the first one
// that cannot be created.
bool ForceDirectories(const QString& path);

} // namespace platform
