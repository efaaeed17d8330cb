// The program's icon in the user's icon folder, so that the launcher and the
// autostart entry, which name it, show it for any copy of the program,
// wherever that copy lives.
#pragma once

#include <QIcon>
#include <QString>

namespace quillon {

// $XDG_DATA_HOME/icons/hicolor/64x64/apps/<platform::DesktopIconName>.png
// (default ~/.local/share/...).
QString DesktopIconFile();

// Writes icon there as a 64 × 64 PNG, replacing an older one; false when the
// icon is empty or the file could not be written.
bool InstallDesktopIcon(const QIcon& icon);

} // namespace quillon
