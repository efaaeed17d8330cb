#include "platform/FileSync.h"

#include "platform/windows/Utf.h"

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

bool MoveReplacing(const std::string& from, const std::string& to, std::string* errorText)
{
    // The C runtime's rename never replaces an existing file; MoveFileExW
    // does, and with write-through it returns once the move is on the disk.
    if (::MoveFileExW(win::NativePath(from).c_str(), win::NativePath(to).c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        if (errorText)
            *errorText = win::ErrorText(::GetLastError());
        return false;
    }
    return true;
}

} // namespace quillon::platform
