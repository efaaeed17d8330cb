#include "platform/MachineProtection.h"

#include "platform/windows/Utf.h"

// windows.h comes first: the other system headers rely on it.
#include <windows.h>

#include <aclapi.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>
#include <wincrypt.h>

#include <vector>

namespace quillon::platform {

namespace {

std::string SidText(PSID sid)
{
    wchar_t* text = nullptr;
    if (!sid || !::ConvertSidToStringSidW(sid, &text))
        return {};
    std::string result = win::Narrow(text, ::wcslen(text));
    ::LocalFree(text);
    return result;
}

std::string KnownFolder(REFKNOWNFOLDERID id)
{
    wchar_t* path = nullptr;
    std::string result;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path)))
        result = win::Narrow(path, ::wcslen(path));
    ::CoTaskMemFree(path);
    return result;
}

constexpr char AdministratorsSid[] = "S-1-5-32-544";

std::string ProcessUserSid()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    std::string result;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        result = SidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
    ::CloseHandle(token);
    return result;
}

// Wine's one user, whom Wine shows as the owner of every file it made; empty
// on Windows.
const std::string& WineUserSid()
{
    static const std::string sid = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version")
                                       ? ProcessUserSid()
                                       : std::string();
    return sid;
}

std::string AsRead(std::string sid)
{
    if (!sid.empty() && sid == WineUserSid())
        return AdministratorsSid;
    return sid;
}

// The owner and the entries of a list (dacl null: no list at all).
FileAccess AccessOf(PSID owner, PACL dacl)
{
    FileAccess access;
    access.known = true;
    access.owner = AsRead(SidText(owner));
    access.unrestricted = dacl == nullptr;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace))
            continue;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        AccessEntry entry;
        // Every kind of entry has its mask right after its header.
        entry.mask = static_cast<const ACCESS_ALLOWED_ACE*>(ace)->Mask;
        entry.inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
        switch (header->AceType) {
        case ACCESS_ALLOWED_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
            // A conditional entry counts as if its condition held.
            entry.sid = AsRead(SidText(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart));
            break;
        case ACCESS_DENIED_ACE_TYPE:
        case ACCESS_DENIED_CALLBACK_ACE_TYPE:
            entry.sid = AsRead(SidText(&static_cast<ACCESS_DENIED_ACE*>(ace)->SidStart));
            entry.allow = false;
            break;
        case ACCESS_DENIED_OBJECT_ACE_TYPE:
        case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
            entry.allow = false;
            break;
        case SYSTEM_AUDIT_ACE_TYPE:
        case SYSTEM_ALARM_ACE_TYPE:
            continue;
        default:
            // Any other kind (object entries, compound ones) is read as
            // allowing its mask to somebody not trusted: it can only refuse.
            break;
        }
        access.entries.push_back(std::move(entry));
    }
    return access;
}

// "\\?\C:\x" and "\\?\UNC\server\x", as the final path comes back, to
// "C:\x" and "\\server\x".
std::wstring WithoutLongPrefix(std::wstring path)
{
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0)
        return L"\\" + path.substr(7);
    if (path.rfind(L"\\\\?\\", 0) == 0)
        return path.substr(4);
    return path;
}

} // namespace

FileAccess ReadFileAccess(const std::string& path)
{
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::wstring native = win::NativePath(path);
    if (::GetNamedSecurityInfoW(native.c_str(), SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                                &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return {};
    FileAccess access = AccessOf(owner, dacl);
    ::LocalFree(descriptor);
    return access;
}

bool RestrictToMachineAdministration(const std::string& path, bool folder, bool usersMayRead)
{
    // P: nothing inherited; SY, BA: LocalSystem and the Administrators, full
    // access; BU: the Users group, read; OICI: handed down to files and
    // folders inside.
    const std::wstring inherit = folder ? L"OICI" : L"";
    std::wstring list = L"D:P(A;" + inherit + L";FA;;;SY)(A;" + inherit + L";FA;;;BA)";
    if (usersMayRead)
        list += L"(A;" + inherit + L";FR;;;BU)";
    const std::wstring withOwner = L"O:BA" + list;
    const std::wstring native = win::NativePath(path);
    auto apply = [&native](const std::wstring& text, SECURITY_INFORMATION what) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                                    &descriptor, nullptr))
            return false;
        const bool ok = ::SetFileSecurityW(native.c_str(), what, descriptor) != 0;
        ::LocalFree(descriptor);
        return ok;
    };
    // SetFileSecurityW sets exactly this list (SetNamedSecurityInfoW would
    // merge in what the folder hands down).
    if (apply(withOwner, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION))
        return true;
    return apply(list, DACL_SECURITY_INFORMATION);
}

std::string FinalPath(const std::string& path)
{
    const std::wstring native = win::NativePath(path);
    const HANDLE file =
        ::CreateFileW(native.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD n = ::GetFinalPathNameByHandleW(file, buffer.data(), DWORD(buffer.size()), FILE_NAME_NORMALIZED);
    if (n >= buffer.size()) {
        buffer.resize(n + 1);
        n = ::GetFinalPathNameByHandleW(file, buffer.data(), DWORD(buffer.size()), FILE_NAME_NORMALIZED);
    }
    ::CloseHandle(file);
    if (n == 0 || n >= buffer.size())
        return {};
    buffer.resize(n);
    return win::Narrow(WithoutLongPrefix(buffer));
}

std::string MachineDataFolder()
{
    return KnownFolder(FOLDERID_ProgramData);
}

bool ProtectForMachine(const std::string& secret, const std::string& entropy, std::string& blob)
{
    DATA_BLOB in{DWORD(secret.size()), reinterpret_cast<BYTE*>(const_cast<char*>(secret.data()))};
    DATA_BLOB mix{DWORD(entropy.size()), reinterpret_cast<BYTE*>(const_cast<char*>(entropy.data()))};
    DATA_BLOB out{};
    if (!::CryptProtectData(&in, L"Quillon", &mix, nullptr, nullptr,
                            CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out))
        return false;
    blob.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
    ::LocalFree(out.pbData);
    return true;
}

bool UnprotectForMachine(const std::string& blob, const std::string& entropy, std::string& secret)
{
    DATA_BLOB in{DWORD(blob.size()), reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()))};
    DATA_BLOB mix{DWORD(entropy.size()), reinterpret_cast<BYTE*>(const_cast<char*>(entropy.data()))};
    DATA_BLOB out{};
    if (!::CryptUnprotectData(&in, nullptr, &mix, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return false;
    secret.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
    ::SecureZeroMemory(out.pbData, out.cbData);
    ::LocalFree(out.pbData);
    return true;
}

} // namespace quillon::platform
