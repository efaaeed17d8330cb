// Starting the program together with the user's session. On Linux an XDG
// autostart entry "<name>.desktop" in $XDG_CONFIG_HOME/autostart (default
// ~/.config/autostart); on Windows the value <name> under the Run key.
#pragma once

#include <string>

namespace quillon::platform {

// The entry exists, is not hidden, and its command is exactly the path of the
// running executable (case-sensitive). An entry naming another copy of the
// program counts as not set.
bool IsAutoStartSet(const std::string& name);

// enable: writes the entry for the running executable, replacing one that is
// there; otherwise removes it. False when the entry could not be written or
// removed.
bool SetAutoStart(const std::string& name, bool enable);

} // namespace quillon::platform
