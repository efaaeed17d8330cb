#include "platform/FileSync.h"

#include <fcntl.h>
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

} // namespace quillon::platform
