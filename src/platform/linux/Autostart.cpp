// XDG autostart entry: the desktop session starts every entry of the user's
// autostart folder that is not hidden.
#include "platform/Autostart.h"
#include "platform/DesktopShortcut.h"

#include "platform/Processes.h"
#include "platform/linux/DesktopEntry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quillon::platform {

namespace {

// Follows the XDG rule: XDG_CONFIG_HOME when it is absolute, otherwise $HOME/.config. Empty when
// neither is usable, and then both callers return false instead of writing relative to the working
// directory.
std::string AutostartFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is invalid and must be ignored.
    if (config && config[0] == '/')
        return std::string(config) + "/autostart";
    const char* home = std::getenv("HOME");
    if (!home || !home[0])
        return {};
    return std::string(home) + "/.config/autostart";
}

// Empty when the folder is unknown; the name becomes the file name, so "App" gives
// "<folder>/App.desktop".
std::string EntryPath(const std::string& name)
{
    const std::string folder = AutostartFolder();
    return folder.empty() ? std::string() : folder + "/" + name + ".desktop";
}

} // namespace

bool IsAutoStartSet(const std::string& name)
{
    const std::string path = EntryPath(name);
    const std::string exe = CurrentExecutablePath();
    if (path.empty() || exe.empty())
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream text;
    text << in.rdbuf();
    bool hasExec = false;
    // The entry counts as set only when it has an Exec key, is not hidden, and its Exec program is
    // exactly this executable's path. An entry left by a copy installed elsewhere therefore reads
    // as unset.
    const std::string exec = desktop_entry::EntryValue(text.str(), "Exec", &hasExec);
    if (!hasExec || desktop_entry::EntryValue(text.str(), "Hidden") == "true")
        return false;
    return desktop_entry::ExecProgram(exec) == exe;
}

bool SetAutoStart(const std::string& name, bool enable)
{
    const std::string path = EntryPath(name);
    if (path.empty())
        return false;
    // Turning autostart off also succeeds when the entry is already missing (ENOENT).
    if (!enable)
        return std::remove(path.c_str()) == 0 || errno == ENOENT;

    const std::string exe = CurrentExecutablePath();
    // The autostart folder and its parents are made first (0700 for new ones), because mkstemp
    // needs the folder to exist.
    if (exe.empty() || !desktop_entry::MakeFolders(path.substr(0, path.rfind('/'))))
        return false;
    // The executable goes through QuoteExecArgument, so ExecProgram reads back the same path in
    // IsAutoStartSet; the name is written unescaped.
    const std::string text = "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=" +
                             name +
                             "\n"
                             "Exec=" +
                             desktop_entry::QuoteExecArgument(exe) +
                             "\n"
                             "Icon=" +
                             std::string(DesktopIconName) +
                             "\n"
                             "Terminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n";
    // Mode 0644, written through a temporary file and a rename, so a failed write never leaves a
    // half entry under the final name.
    return desktop_entry::WriteFileAtomically(path, text, 0644);
}

} // namespace quillon::platform
