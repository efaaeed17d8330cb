// Process walk over a toolhelp snapshot. Snapshot entries carry the bare file
// name of each executable, which is what the callers match against.
#include "platform/Processes.h"

#include "platform/windows/Utf.h"

// windows.h comes first: the other system headers rely on it.
#include <cstdio>
#include <windows.h>

#include <tlhelp32.h>

namespace quillon::platform {

// Widens both names and compares them ordinally without regard to case, so "App.EXE" matches
// "app.exe". If either side widens to an empty string, the two count as equal only when both
// inputs were empty.
bool SameFileName(const std::string& a, const std::string& b)
{
    const std::wstring wa = win::Widen(a);
    const std::wstring wb = win::Widen(b);
    if (wa.empty() || wb.empty())
        return a.empty() && b.empty();
    return ::CompareStringOrdinal(wa.data(), int(wa.size()), wb.data(), int(wb.size()), TRUE) == CSTR_EQUAL;
}

std::vector<ProcessEntry> ListProcesses()
{
    std::vector<ProcessEntry> result;
    // A failed snapshot yields an empty list, the same result as when nothing is running.
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return result;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = ::Process32FirstW(snapshot, &entry); ok; ok = ::Process32NextW(snapshot, &entry)) {
        // wcsnlen caps the length at MAX_PATH, so a name without a terminator is cut there.
        // Entries whose narrowed name comes out empty are skipped.
        std::string name = win::Narrow(entry.szExeFile, ::wcsnlen(entry.szExeFile, MAX_PATH));
        if (!name.empty())
            result.push_back({std::int64_t(entry.th32ProcessID), std::move(name)});
    }
    ::CloseHandle(snapshot);
    return result;
}

std::string CurrentExecutablePath()
{
    // Paths may be longer than MAX_PATH; grow until the whole path fits.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        // When the buffer is too small, GetModuleFileNameW fills it and returns its full size.
        // That is why only n below the size means the whole path fits.
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n == 0)
            return {};
        if (n < buffer.size())
            return win::Narrow(buffer.data(), n);
        // The buffer grows 260, 520, …, 16640, 33280. If the path is still cut at 33280 chars, the
        // size is at least 32768 and the result is empty.
        if (buffer.size() >= 32768)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::int64_t CurrentProcessId()
{
    return std::int64_t(::GetCurrentProcessId());
}

namespace {

// The user SID of a process token, copied out; empty when it cannot be read.
std::vector<unsigned char> TokenUserOf(HANDLE process)
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    // The first call only reports the size needed. The SID is copied out of the token buffer so it
    // outlives both that buffer and the token handle.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> info(size);
    std::vector<unsigned char> sid;
    if (size > 0 && ::GetTokenInformation(token, TokenUser, info.data(), size, &size)) {
        const PSID user = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
        if (::IsValidSid(user)) {
            const auto* first = static_cast<const unsigned char*>(user);
            sid.assign(first, first + ::GetLengthSid(user));
        }
    }
    ::CloseHandle(token);
    return sid;
}

} // namespace

// Returns no arguments for every pid.
std::vector<std::string> ProcessArguments(std::int64_t)
{
    return {};
}

std::int64_t ProcessUserId(std::int64_t)
{
    // -1 for every pid.
    return -1;
}

std::string ProcessExecutable(std::int64_t)
{
    return {};
}

std::int64_t RunningServiceProcessId(const std::string& name)
{
    // Returns 0 when the manager or service cannot be opened, when the status query fails, or when
    // the service is stopped.
    const SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager)
        return 0;
    std::int64_t pid = 0;
    if (const SC_HANDLE service = ::OpenServiceW(manager, win::Widen(name).c_str(), SERVICE_QUERY_STATUS)) {
        SERVICE_STATUS_PROCESS status{};
        DWORD needed = 0;
        if (::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                   sizeof status, &needed) &&
            status.dwCurrentState != SERVICE_STOPPED)
            pid = std::int64_t(status.dwProcessId);
        ::CloseServiceHandle(service);
    }
    ::CloseServiceHandle(manager);
    return pid;
}

bool IsOwnUsersProcess(std::int64_t pid)
{
    if (pid <= 0)
        return false;
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return false;
    // Both sides are read as raw SID bytes. The result is false unless both were read and they
    // match.
    std::vector<unsigned char> theirs = TokenUserOf(process);
    ::CloseHandle(process);
    const std::vector<unsigned char> ours = TokenUserOf(::GetCurrentProcess());
    return !theirs.empty() && !ours.empty() &&
           ::EqualSid(PSID(theirs.data()), PSID(const_cast<unsigned char*>(ours.data())));
}

bool WaitForProcessEnd(std::int64_t pid, int timeoutMs)
{
    // A pid of zero or below counts as already ended.
    if (pid <= 0)
        return true;
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    // Access denied means the process exists but cannot be waited on, so it counts as not ended.
    if (!process)
        return ::GetLastError() != ERROR_ACCESS_DENIED; // gone, or never there
    // A negative timeout becomes 0, which only polls the current state.
    const bool ended = ::WaitForSingleObject(process, DWORD(timeoutMs < 0 ? 0 : timeoutMs)) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
}

bool KillProcess(std::int64_t pid)
{
    if (pid <= 0)
        return false;
    const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid));
    if (!process)
        return false;
    // Exit code 0, so a terminated tunnel client reads like one that ended.
    const bool ok = ::TerminateProcess(process, 0) != 0;
    ::CloseHandle(process);
    return ok;
}

int EndProgram(int exitCode)
{
    // TerminateProcess skips the C runtime's exit-time cleanup, so buffered stdio output is
    // flushed first.
    std::fflush(nullptr);
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(exitCode));
    return exitCode; // not reached
}

} // namespace quillon::platform
