#include "platform/MachineProtection.h"

#include "platform/windows/Utf.h"

// windows.h comes first: the other system headers rely on it.
#include <windows.h>

#include <aclapi.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>
#include <wincrypt.h>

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
    FileAccess access;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::wstring native = win::NativePath(path);
    if (::GetNamedSecurityInfoW(native.c_str(), SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                                &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return access;
    access.known = true;
    access.owner = SidText(owner);
    access.unrestricted = dacl == nullptr;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace))
            continue;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        // Handed down only: it does not apply to this file or folder.
        if (header->AceFlags & INHERIT_ONLY_ACE)
            continue;
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
            access.entries.push_back({SidText(&allowed->SidStart), allowed->Mask, true});
        } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
            auto* denied = static_cast<ACCESS_DENIED_ACE*>(ace);
            access.entries.push_back({SidText(&denied->SidStart), denied->Mask, false});
        }
    }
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

std::vector<std::string> SystemProgramFolders()
{
    std::vector<std::string> folders;
    for (REFKNOWNFOLDERID id : {FOLDERID_ProgramFilesX64, FOLDERID_ProgramFilesX86, FOLDERID_ProgramFiles}) {
        std::string folder = KnownFolder(id);
        if (folder.empty())
            continue;
        // As the program's own path will be compared: resolved.
        if (std::string final = FinalPath(folder); !final.empty())
            folder = final;
        folders.push_back(folder);
    }
    return folders;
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
