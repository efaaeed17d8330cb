// The desktop launcher: a desktop entry in the desktop folder, executable, so
// that file managers offer to start it.
#include "platform/DesktopShortcut.h"

#include "platform/Processes.h"
#include "platform/linux/DesktopEntry.h"

#include <cstdio>

namespace quillon::platform {

bool CreateDesktopShortcut(const std::string& desktopFolder, const std::string& name)
{
    const std::string exe = CurrentExecutablePath();
    if (exe.empty() || desktopFolder.empty() || !desktop_entry::MakeFolders(desktopFolder))
        return false;
    const std::string path = desktopFolder + "/" + name + ".desktop";
    std::remove(path.c_str());

    // Path= is a plain string value, so only the string escapes apply.
    std::string folder;
    for (char c : exe.substr(0, exe.rfind('/') + 1)) {
        if (c == '\\')
            folder += "\\\\";
        else if (c == '\n')
            folder += "\\n";
        else
            folder += c;
    }
    const std::string text = "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=" +
                             name +
                             "\n"
                             "Comment=" +
                             name +
                             "\n"
                             "Exec=" +
                             desktop_entry::QuoteExecArgument(exe) +
                             "\n"
                             "Path=" +
                             folder +
                             "\n"
                             "Icon=" +
                             std::string(DesktopIconName) +
                             "\n"
                             "Terminal=false\n";
    return desktop_entry::WriteFileAtomically(path, text, 0755);
}

} // namespace quillon::platform
