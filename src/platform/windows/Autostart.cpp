// Autostart through the value <name> under the current user's Run key, which
// the shell starts at sign-in. The value holds the executable's path in
// quotes: unquoted, a path with blanks would let the shell start a program
// named after its first word ("C:\Program.exe" for "C:\Program Files\...").
#include "platform/Autostart.h"

#include "platform/Processes.h"
#include "platform/windows/Utf.h"

#include <windows.h>

namespace quillon::platform {

namespace {

const wchar_t RunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The program of a Run value: the quoted first part, or the whole value when
// it is not quoted.
std::wstring RunProgram(const std::wstring& value)
{
    if (!value.empty() && value.front() == L'"') {
        const auto close = value.find(L'"', 1);
        return close == std::wstring::npos ? std::wstring() : value.substr(1, close - 1);
    }
    return value;
}

} // namespace

bool IsAutoStartSet(const std::string& name)
{
    const std::string exe = CurrentExecutablePath();
    if (exe.empty() || name.empty())
        return false;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, RunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    const std::wstring valueName = win::Widen(name);
    DWORD type = 0;
    DWORD bytes = 0;
    std::wstring value;
    LONG rc = ::RegQueryValueExW(key, valueName.c_str(), nullptr, &type, nullptr, &bytes);
    if (rc == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) && bytes > 0) {
        value.assign(bytes / sizeof(wchar_t) + 1, L'\0');
        rc = ::RegQueryValueExW(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                                &bytes);
        value.resize(rc == ERROR_SUCCESS ? ::wcsnlen(value.c_str(), bytes / sizeof(wchar_t)) : 0);
    }
    ::RegCloseKey(key);
    return !value.empty() && RunProgram(value) == win::Widen(exe);
}

bool SetAutoStart(const std::string& name, bool enable)
{
    if (name.empty())
        return false;
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, RunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const std::wstring valueName = win::Widen(name);
    LONG rc;
    if (enable) {
        const std::string exe = CurrentExecutablePath();
        if (exe.empty()) {
            ::RegCloseKey(key);
            return false;
        }
        const std::wstring value = L"\"" + win::Widen(exe) + L"\"";
        rc = ::RegSetValueExW(key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              DWORD((value.size() + 1) * sizeof(wchar_t)));
    } else {
        rc = ::RegDeleteValueW(key, valueName.c_str());
        if (rc == ERROR_FILE_NOT_FOUND)
            rc = ERROR_SUCCESS;
    }
    ::RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

} // namespace quillon::platform
