// A launcher for the running executable on the user's desktop.
#pragma once

#include <string>

namespace quillon::platform {

// The icon name the launcher and the autostart entry carry (Icon=) on Linux;
// the GUI installs the program's icon under this name in the user's icons.
inline constexpr const char* DesktopIconName = "quillon";

// Creates desktopFolder/<name>.desktop (Linux) or <name>.lnk (Windows) that
// starts the running executable in its own folder, replacing a launcher of
// that name. The desktop folder comes from the caller (Qt knows where the
// desktop is). False when the launcher could not be written.
bool CreateDesktopShortcut(const std::string& desktopFolder, const std::string& name);

} // namespace quillon::platform
