#include "platform/FileSync.h"

#include <io.h>
#include <windows.h>

namespace quillon::platform {

bool SyncFile(int fd)
{
    const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    return h != INVALID_HANDLE_VALUE && ::FlushFileBuffers(h) != 0;
}

void SyncFolder(const std::string&)
{
    // NTFS journals its folder entries itself; a folder has no data of its
    // own to flush.
}

} // namespace quillon::platform
