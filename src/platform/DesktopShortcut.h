// A launcher for the running executable on the user's desktop.
#pragma once

#include <string>

namespace platform {

// Creates desktopFolder/<name>.desktop (Linux) or <name>.lnk (Windows) that
// starts the running executable in its own folder, replacing a launcher of
// that name. The desktop folder comes from the caller (Qt knows where the
// desktop is). False when the launcher could not be written.
bool CreateDesktopShortcut(const std::string& desktopFolder, const std::string& name);

} // namespace platform
