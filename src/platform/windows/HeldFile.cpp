#include "platform/HeldFile.h"

#include "platform/windows/Utf.h"

#include <windows.h>

namespace quillon::platform {

HeldFile::~HeldFile()
{
    Close();
}

bool HeldFile::Open(const std::string& path, std::string* error, int* code)
{
    Close();
    // Others may read (and so run) it, nobody may write, rename or delete it
    // while it is held: what was checked stays what starts.
    const HANDLE file =
        ::CreateFileW(win::NativePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD last = ::GetLastError();
        if (error)
            *error = win::ErrorText(last);
        if (code)
            *code = int(last);
        return false;
    }
    m_path = path;
    m_native = reinterpret_cast<std::intptr_t>(file);
    return true;
}

long HeldFile::Read(char* buffer, std::size_t size)
{
    if (!IsOpen())
        return -1;
    DWORD n = 0;
    const DWORD want = size > 0x10000000 ? DWORD(0x10000000) : DWORD(size);
    if (!::ReadFile(reinterpret_cast<HANDLE>(m_native), buffer, want, &n, nullptr))
        return -1;
    return long(n);
}

bool HeldFile::IsProgramOf(std::int64_t) const
{
    return IsOpen();
}

void HeldFile::Close()
{
    if (IsOpen())
        ::CloseHandle(reinterpret_cast<HANDLE>(m_native));
    m_native = Closed;
}

} // namespace quillon::platform
