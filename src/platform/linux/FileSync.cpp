/*
 * POSIX durability helpers: fsync of a file, fsync of a folder so that renames in it persist, and
 * a rename that replaces the target and then syncs the target's folder.
 */
#include "platform/FileSync.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace quillon::platform {

bool SyncFile(int fd)
{
    return fd >= 0 && ::fsync(fd) == 0;
}

void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool MoveReplacing(const std::string& from, const std::string& to, std::string* errorText)
{
    if (::rename(from.c_str(), to.c_str()) != 0) {
        if (errorText)
            *errorText = std::strerror(errno);
        return false;
    }
    const std::string::size_type slash = to.find_last_of('/');
    // The target's folder: "file" gives ".", "/x" gives "/", "/a/b" gives "/a".
    SyncFolder(slash == std::string::npos ? std::string(".") : to.substr(0, slash == 0 ? 1 : slash));
    return true;
}

} // namespace quillon::platform
