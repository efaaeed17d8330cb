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

constexpr char LocalSystemSid[] = "S-1-5-18";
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

bool RunsAsMachineAdministration()
{
    // The Administrators group counts only where it is in force: in an
    // administrator's unelevated process it is there for denying only.
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    BOOL member = FALSE;
    if (::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size) &&
        ::CheckTokenMembership(nullptr, sid, &member) && member)
        return true;
    return ProcessUserSid() == LocalSystemSid;
}

namespace {

// The list of the service's folders: LocalSystem and the Administrators,
// everything, handed down to files and folders inside; nothing inherited.
constexpr wchar_t ServiceFolderList[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// Takeover and removal may meet a list that leaves LocalSystem and the
// Administrators out: with these privileges (which both hold, switched off)
// the folder opens for a new owner and list, and what it holds for its
// removal, whatever the lists say. Switched on while this lives, then back as
// they were.
class PrivilegesInForce
{
public:
    PrivilegesInForce()
    {
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &m_token)) {
            m_token = nullptr;
            return;
        }
        struct
        {
            DWORD count;
            LUID_AND_ATTRIBUTES privileges[3];
        } wanted{0, {}};
        for (const wchar_t* name : {SE_TAKE_OWNERSHIP_NAME, SE_RESTORE_NAME, SE_BACKUP_NAME}) {
            LUID luid{};
            if (::LookupPrivilegeValueW(nullptr, name, &luid))
                wanted.privileges[wanted.count++] = {luid, SE_PRIVILEGE_ENABLED};
        }
        DWORD size = 0;
        m_previous.resize(sizeof wanted);
        if (!::AdjustTokenPrivileges(m_token, FALSE, reinterpret_cast<TOKEN_PRIVILEGES*>(&wanted),
                                     DWORD(m_previous.size()),
                                     reinterpret_cast<TOKEN_PRIVILEGES*>(m_previous.data()), &size))
            m_previous.clear();
    }
    ~PrivilegesInForce()
    {
        if (!m_previous.empty())
            ::AdjustTokenPrivileges(m_token, FALSE, reinterpret_cast<TOKEN_PRIVILEGES*>(m_previous.data()), 0,
                                    nullptr, nullptr);
        if (m_token)
            ::CloseHandle(m_token);
    }
    PrivilegesInForce(const PrivilegesInForce&) = delete;
    PrivilegesInForce& operator=(const PrivilegesInForce&) = delete;

private:
    HANDLE m_token = nullptr;
    std::vector<BYTE> m_previous;
};

// Closes a file handle when it goes.
class FileHandle
{
public:
    explicit FileHandle(HANDLE h) : m_h(h) {}
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE get() const { return m_h; }
    explicit operator bool() const { return m_h != INVALID_HANDLE_VALUE; }
    void Close()
    {
        if (m_h != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_h);
        m_h = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_h;
};

// The file or folder itself, a link not followed (with backup semantics: a
// folder opens, and with the privileges above whatever its list says).
HANDLE OpenItself(const std::wstring& path, DWORD access)
{
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
}

struct Refusal
{
    const char* why;
    DWORD error;
};

// A folder and not a link, as the open handle says. Wine follows a Unix
// symbolic link even so and reports no reparse point on the handle, but does
// on the path: asked both ways.
bool IsPlainFolder(HANDLE handle, const std::wstring& path, Refusal& refusal)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) {
        refusal = {"cannot be examined", ::GetLastError()};
        return false;
    }
    const DWORD byPath = ::GetFileAttributesW(path.c_str());
    if ((info.dwFileAttributes | (byPath == INVALID_FILE_ATTRIBUTES ? 0 : byPath)) &
        FILE_ATTRIBUTE_REPARSE_POINT) {
        refusal = {"is a link (a junction or symbolic link) to somewhere else", 0};
        return false;
    }
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        refusal = {"is not a folder", 0};
        return false;
    }
    return true;
}

bool SetServiceList(HANDLE handle, Refusal& refusal)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(ServiceFolderList, SDDL_REVISION_1,
                                                                &descriptor, nullptr)) {
        refusal = {"cannot be given its access list", ::GetLastError()};
        return false;
    }
    // Exactly this owner and list, on the handle: what a link or a rename
    // might put at the path in the meantime is not touched.
    const bool ok =
        ::SetKernelObjectSecurity(handle, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, descriptor);
    const DWORD error = ::GetLastError();
    ::LocalFree(descriptor);
    if (!ok)
        refusal = {
            "cannot be given the Administrators as its owner and an access list of LocalSystem and the "
            "Administrators only",
            error};
    return ok;
}

// Removes the file, link or empty folder at path itself, read-only or not.
bool RemoveItself(const std::wstring& path, Refusal& refusal)
{
    FileHandle item(OpenItself(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES));
    FILE_BASIC_INFO basic{};
    FILE_DISPOSITION_INFO gone{TRUE};
    bool ok = bool(item);
    if (ok && ::GetFileInformationByHandleEx(item.get(), FileBasicInfo, &basic, sizeof basic) &&
        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
        basic.FileAttributes &= ~DWORD(FILE_ATTRIBUTE_READONLY);
        if (basic.FileAttributes == 0)
            basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        ok = ::SetFileInformationByHandle(item.get(), FileBasicInfo, &basic, sizeof basic);
    }
    ok = ok && ::SetFileInformationByHandle(item.get(), FileDispositionInfo, &gone, sizeof gone);
    if (!ok)
        refusal = {"holds what cannot be removed", ::GetLastError()};
    return ok;
}

// Removes everything the folder holds. A folder inside is made the
// administration's first, so that it can be read and emptied; a link goes as
// a link: what it points to stays untouched.
bool EmptyFolder(const std::wstring& folder, Refusal& refusal)
{
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return true;
        refusal = {"cannot be read to empty it", error};
        return false;
    }
    bool ok = true;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring item = folder + L"\\" + name;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            FileHandle inner(OpenItself(item, READ_CONTROL | WRITE_DAC | WRITE_OWNER));
            if (!inner) {
                refusal = {"holds a folder that cannot be opened", ::GetLastError()};
                ok = false;
            } else {
                ok = IsPlainFolder(inner.get(), item, refusal) && SetServiceList(inner.get(), refusal);
            }
            inner.Close();
            ok = ok && EmptyFolder(item, refusal);
        }
        ok = ok && RemoveItself(item, refusal);
    } while (ok && ::FindNextFileW(search, &found));
    ::FindClose(search);
    return ok;
}

FolderResult Refused(const Refusal& refusal)
{
    return {FolderOutcome::Refused, refusal.why, refusal.error};
}

// Makes the folder with the service's list from the start; false with the
// error when it cannot be made (ERROR_ALREADY_EXISTS: something is there).
bool MakeFolder(const std::wstring& path, DWORD& error)
{
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(ServiceFolderList, SDDL_REVISION_1,
                                                                &attributes.lpSecurityDescriptor, nullptr)) {
        error = ::GetLastError();
        return false;
    }
    const bool made = ::CreateDirectoryW(path.c_str(), &attributes);
    error = made ? 0 : ::GetLastError();
    ::LocalFree(attributes.lpSecurityDescriptor);
    return made;
}

} // namespace

FolderResult MakeServiceFolder(const std::string& path, bool renew)
{
    const std::wstring native = win::NativePath(path);
    DWORD error = 0;
    if (MakeFolder(native, error))
        return {FolderOutcome::Made, {}, 0};
    if (error != ERROR_ALREADY_EXISTS)
        return {FolderOutcome::Refused, "cannot be made", error};

    const PrivilegesInForce privileges;
    Refusal refusal{"", 0};
    FileHandle folder(OpenItself(native, READ_CONTROL | WRITE_DAC | WRITE_OWNER));
    if (!folder)
        return {FolderOutcome::Refused, "cannot be opened", ::GetLastError()};
    if (!IsPlainFolder(folder.get(), native, refusal))
        return Refused(refusal);
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    FileAccess before;
    if (::GetSecurityInfo(folder.get(), SE_FILE_OBJECT,
                          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &dacl,
                          nullptr, &descriptor) == ERROR_SUCCESS) {
        before = AccessOf(owner, dacl);
        ::LocalFree(descriptor);
    }
    // Others are shut out first: from here on only a handle they opened
    // before still reaches the folder (which a renewed one does not).
    if (!SetServiceList(folder.get(), refusal))
        return Refused(refusal);
    if (OnlyAdministrationMayUse(before))
        return {FolderOutcome::Kept, {}, 0};
    if (!renew)
        return {FolderOutcome::TakenOver, {}, 0};
    folder.Close();
    if (!EmptyFolder(native, refusal) || !RemoveItself(native, refusal))
        return Refused(refusal);
    if (!MakeFolder(native, error))
        return {FolderOutcome::Refused, "cannot be made afresh", error};
    return {FolderOutcome::Renewed, {}, 0};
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
