// Hidden child with its output on a pipe. The child gets the pipe's write end
// as standard output and standard error and the null device as standard
// input (a windowed program has no console input to pass on); the handle list
// makes sure it inherits nothing else, even while other threads start
// children with inheritable handles of their own.
#include "platform/Spawn.h"

#include "platform/windows/CommandLine.h"
#include "platform/windows/Utf.h"

#include <fcntl.h>
#include <io.h>
#include <map>
#include <mutex>
#include <windows.h>

namespace quillon::platform {

namespace {

// The process handle of every started child until it is reaped. Holding it
// keeps the process id reserved after the child ends, as an unreaped child
// does on Linux, so KillProcess by id can never reach another process.
struct ChildHandles
{
    std::mutex mutex;
    std::map<std::int64_t, HANDLE> handles;

    void Add(std::int64_t pid, HANDLE h)
    {
        std::lock_guard lock(mutex);
        handles[pid] = h;
    }
    HANDLE Find(std::int64_t pid)
    {
        std::lock_guard lock(mutex);
        const auto it = handles.find(pid);
        return it == handles.end() ? nullptr : it->second;
    }
    HANDLE Take(std::int64_t pid)
    {
        std::lock_guard lock(mutex);
        const auto it = handles.find(pid);
        if (it == handles.end())
            return nullptr;
        const HANDLE h = it->second;
        handles.erase(it);
        return h;
    }
};

ChildHandles& OpenChildHandles()
{
    static ChildHandles table;
    return table;
}

void SetError(std::string* errorText, DWORD code)
{
    if (errorText)
        *errorText = win::ErrorText(code);
}

// This process's environment block without the variables named (compared
// without regard to case, as Windows does); empty when none is to be left
// out, so that the child simply inherits the environment.
std::wstring EnvironmentWithout(const std::vector<std::string>& names)
{
    if (names.empty())
        return {};
    std::vector<std::wstring> wide;
    for (const std::string& n : names)
        wide.push_back(win::Widen(n));
    std::wstring block;
    wchar_t* strings = ::GetEnvironmentStringsW();
    if (!strings)
        return {};
    for (const wchar_t* e = strings; *e; e += ::wcslen(e) + 1) {
        const std::wstring entry(e);
        // Entries such as "=C:=C:\x" keep a drive's current folder: their
        // name starts after the first character.
        const std::size_t eq = entry.find(L'=', 1);
        const std::wstring name = entry.substr(0, eq);
        bool dropped = false;
        for (const std::wstring& n : wide)
            dropped = dropped || ::CompareStringOrdinal(name.c_str(), int(name.size()), n.c_str(),
                                                        int(n.size()), TRUE) == CSTR_EQUAL;
        if (!dropped)
            block += entry + L'\0';
    }
    ::FreeEnvironmentStringsW(strings);
    // Two NULs end the block, also when no entry is left.
    if (block.empty())
        block += L'\0';
    block += L'\0';
    return block;
}

} // namespace

bool SpawnWithOutputPipe(const std::vector<std::string>& argv, SpawnedChild& child, std::string* errorText,
                         const SpawnOptions& options, int* errorCode)
{
    // A held file (SpawnOptions::program) needs nothing here: its share mode
    // keeps the file at argv[0] as it was checked until the start is done
    // (IsProgramOf is always true).
    const auto fail = [errorText, errorCode](DWORD code) {
        SetError(errorText, code);
        if (errorCode)
            *errorCode = int(code);
    };
    child = {};
    if (argv.empty() || argv.front().empty()) {
        if (errorText)
            *errorText = "no executable";
        return false;
    }

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        fail(::GetLastError());
        return false;
    }
    // Only the write end goes to the child.
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    const HANDLE nullInput = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           &inheritable, OPEN_EXISTING, 0, nullptr);

    HANDLE inherited[2] = {writeEnd, nullInput};
    const DWORD inheritedCount = nullInput == INVALID_HANDLE_VALUE ? 1 : 2;
    SIZE_T attrSize = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
    std::string attrBuffer(attrSize, '\0');
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuffer.data());
    bool ok = ::InitializeProcThreadAttributeList(attrs, 1, 0, &attrSize) &&
              ::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                          inheritedCount * sizeof(HANDLE), nullptr, nullptr);
    DWORD error = ok ? 0 : ::GetLastError();

    PROCESS_INFORMATION info{};
    if (ok) {
        STARTUPINFOEXW startup{};
        startup.StartupInfo.cb = sizeof startup;
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
        startup.StartupInfo.wShowWindow = SW_HIDE;
        startup.StartupInfo.hStdInput = inheritedCount == 2 ? nullInput : nullptr;
        startup.StartupInfo.hStdOutput = writeEnd;
        startup.StartupInfo.hStdError = writeEnd;
        startup.lpAttributeList = attrs;

        std::vector<std::wstring> wideArgs;
        wideArgs.reserve(argv.size());
        for (const std::string& a : argv)
            wideArgs.push_back(win::Widen(a));
        std::wstring commandLine = win::BuildCommandLine(wideArgs);
        // The program is named explicitly, so no search path and no blank in
        // its path can make another program start.
        const std::wstring program = win::NativePath(argv.front());
        std::wstring environment = EnvironmentWithout(options.withoutEnvironment);
        ok = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                              CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                              environment.empty() ? nullptr : environment.data(), nullptr,
                              &startup.StartupInfo, &info);
        if (!ok)
            error = ::GetLastError();
        ::DeleteProcThreadAttributeList(attrs);
    }
    // The child holds its own copies now; ours would keep the pipe open after
    // it ends.
    ::CloseHandle(writeEnd);
    if (nullInput != INVALID_HANDLE_VALUE)
        ::CloseHandle(nullInput);
    if (!ok) {
        ::CloseHandle(readEnd);
        fail(error);
        return false;
    }
    ::CloseHandle(info.hThread);

    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(readEnd), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(readEnd);
        ::TerminateProcess(info.hProcess, 0);
        ::CloseHandle(info.hProcess);
        if (errorText)
            *errorText = "no descriptor for the output pipe";
        return false;
    }
    OpenChildHandles().Add(std::int64_t(info.dwProcessId), info.hProcess);
    child.pid = std::int64_t(info.dwProcessId);
    child.readFd = fd;
    return true;
}

long ReadPipe(int fd, char* buffer, std::size_t size)
{
    const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    DWORD n = 0;
    if (::ReadFile(h, buffer, DWORD(size > 0x7fffffff ? 0x7fffffff : size), &n, nullptr))
        return long(n);
    // Every writer closed its end: the child and its copies are gone.
    return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

void ClosePipe(int fd)
{
    if (fd >= 0)
        ::_close(fd);
}

void WaitForExitUnreaped(std::int64_t pid)
{
    if (const HANDLE h = OpenChildHandles().Find(pid))
        ::WaitForSingleObject(h, INFINITE);
}

std::uint32_t ReapExitCode(std::int64_t pid, int* signal)
{
    if (signal)
        *signal = 0;
    const HANDLE h = OpenChildHandles().Take(pid);
    if (!h)
        return 0;
    ::WaitForSingleObject(h, INFINITE);
    DWORD code = 0;
    if (!::GetExitCodeProcess(h, &code))
        code = 0;
    ::CloseHandle(h);
    return code;
}

} // namespace quillon::platform
