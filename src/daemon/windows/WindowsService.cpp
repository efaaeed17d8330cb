#include "daemon/windows/WindowsService.h"

#include "daemon/DaemonCommands.h"
#include "daemon/SignalWatcher.h"
#include "daemon/SystemSettingsEdit.h"

#include "platform/MachineProtection.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

#include <sddl.h>

namespace quillon::winservice {

namespace {

constexpr wchar_t ServiceName[] = L"Quillon";
constexpr wchar_t DisplayName[] = L"Quillon";
constexpr wchar_t Description[] =
    L"Keeps the Quillon tunnel up for this machine, also before anyone signs in.";
// The sign-out gets 0.8 s and the client a few seconds to end: the manager
// waits this long for the next word before it gives up on the stop.
constexpr DWORD StopWaitHintMs = 10000;
constexpr DWORD StartWaitHintMs = 10000;
// How long uninstall-service waits for a running service to stop.
constexpr int UninstallStopWaitMs = 30000;

QString DeniedText(const QString& what)
{
    return QStringLiteral("需要管理员权限: %1 needs administrator rights. Open the command prompt with "
                          "\"Run as administrator\" and try again; nothing was changed.")
        .arg(what);
}

QString ErrorText(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message = n ? QString::fromWCharArray(text, int(n)).trimmed() : QString();
    if (text)
        ::LocalFree(text);
    return QStringLiteral("%1 (error %2)")
        .arg(message.isEmpty() ? QStringLiteral("failed") : message)
        .arg(code);
}

// Closes a handle of the service manager when it goes.
class ScHandle
{
public:
    explicit ScHandle(SC_HANDLE h = nullptr) : m_h(h) {}
    ~ScHandle()
    {
        if (m_h)
            ::CloseServiceHandle(m_h);
    }
    ScHandle(const ScHandle&) = delete;
    ScHandle& operator=(const ScHandle&) = delete;
    SC_HANDLE get() const { return m_h; }
    explicit operator bool() const { return m_h != nullptr; }

private:
    SC_HANDLE m_h;
};

// The state reported to the manager. The control handler runs on the
// dispatcher's thread, the run on the main thread: both report through here.
std::mutex g_mutex;
SERVICE_STATUS_HANDLE g_handle = nullptr;
SERVICE_STATUS g_status{};
bool g_stopping = false;
HANDLE g_registered = nullptr;

void ReportLocked(DWORD state, DWORD waitHint = 0, StoppedStatus exit = {NO_ERROR, 0})
{
    if (!g_handle)
        return;
    g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_status.dwCurrentState = state;
    g_status.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    g_status.dwWin32ExitCode = exit.win32ExitCode;
    g_status.dwServiceSpecificExitCode = exit.serviceExitCode;
    g_status.dwWaitHint = waitHint;
    g_status.dwCheckPoint =
        state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : g_status.dwCheckPoint + 1;
    ::SetServiceStatus(g_handle, &g_status);
}

} // namespace

DWORD WINAPI ControlHandler(DWORD control, DWORD, void*, void*)
{
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN: {
        {
            const std::lock_guard lock(g_mutex);
            g_stopping = true;
            ReportLocked(SERVICE_STOP_PENDING, StopWaitHintMs);
        }
        // The same orderly stop as SIGTERM: out of the loop, sign out, end
        // the client, remove its configuration.
        SignalWatcher::RequestStop(SignalWatcher::ServiceStop);
        return NO_ERROR;
    }
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

namespace {

void WINAPI ServiceMain(DWORD, LPWSTR*)
{
    {
        const std::lock_guard lock(g_mutex);
        g_handle = ::RegisterServiceCtrlHandlerExW(ServiceName, ControlHandler, nullptr);
        ReportLocked(SERVICE_START_PENDING, StartWaitHintMs);
    }
    // The run goes on on the main thread, where the Qt application lives.
    ::SetEvent(g_registered);
}

// Until the service has stopped or the wait is over.
bool WaitStopped(SC_HANDLE service, int timeoutMs)
{
    for (int waited = 0;; waited += 250) {
        SERVICE_STATUS_PROCESS status{};
        DWORD needed = 0;
        if (!::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                    sizeof status, &needed))
            return false;
        if (status.dwCurrentState == SERVICE_STOPPED)
            return true;
        if (waited >= timeoutMs)
            return false;
        ::Sleep(250);
    }
}

// The delayed start, the restarts and the description. A setting this
// system's manager does not know (Wine's knows neither the delayed start nor
// the restarts: ERROR_INVALID_LEVEL) is a warning, the service works without
// it; any other refusal is an error, false with its code.
bool Configure(SC_HANDLE service, ConsoleLog& err, DWORD& error)
{
    SERVICE_DELAYED_AUTO_START_INFO delayed{TRUE};
    SC_ACTION restarts[] = {
        {SC_ACTION_RESTART, 10000}, {SC_ACTION_RESTART, 30000}, {SC_ACTION_RESTART, 60000}};
    SERVICE_FAILURE_ACTIONSW failure{};
    // A day without a failure starts the count again from the first delay.
    failure.dwResetPeriod = 24 * 60 * 60;
    failure.cActions = DWORD(std::size(restarts));
    failure.lpsaActions = restarts;
    std::wstring description = Description;
    SERVICE_DESCRIPTIONW text{description.data()};
    const struct
    {
        DWORD level;
        void* info;
        const char* what;
    } settings[] = {{SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &delayed, "the delayed start"},
                    {SERVICE_CONFIG_FAILURE_ACTIONS, &failure, "the restarts after 10, 30 and 60 s"},
                    {SERVICE_CONFIG_DESCRIPTION, &text, "the description"}};
    for (const auto& setting : settings) {
        if (::ChangeServiceConfig2W(service, setting.level, setting.info))
            continue;
        error = ::GetLastError();
        if (error != ERROR_INVALID_LEVEL)
            return false;
        err.Line(QStringLiteral("Warning: this system's service control manager does not support %1; "
                                "the service is registered without it.")
                     .arg(QLatin1String(setting.what)));
    }
    return true;
}

// A SID with its account's name where the system knows it: "BUILTIN\Users
// (S-1-5-32-545)".
QString Account(const std::string& sid)
{
    if (sid.empty())
        return QStringLiteral("an account that cannot be told");
    const QString text = QString::fromStdString(sid);
    PSID binary = nullptr;
    const std::wstring wide = text.toStdWString();
    if (!::ConvertStringSidToSidW(wide.c_str(), &binary))
        return text;
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameSize = DWORD(std::size(name));
    DWORD domainSize = DWORD(std::size(domain));
    SID_NAME_USE use{};
    QString account;
    if (::LookupAccountSidW(nullptr, binary, name, &nameSize, domain, &domainSize, &use))
        account = domainSize
                      ? QString::fromWCharArray(domain) + QLatin1Char('\\') + QString::fromWCharArray(name)
                      : QString::fromWCharArray(name);
    ::LocalFree(binary);
    return account.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(account, text);
}

// Why the program at exePath must not become a LocalSystem service, empty
// when it may: whoever may change the program, put a DLL or a folder beside
// it, or put another folder in the place of one on the way to it, would run
// code as LocalSystem. Every element from the program up to the root is
// weighed by its own owner and access list (platform::ProgramPathFault);
// lying in Program Files counts for nothing by itself.
QString ProgramFolderProblem(const QString& exePath)
{
    std::vector<platform::FileAccess> chain;
    QStringList paths;
    for (QString path = QDir::cleanPath(exePath);;) {
        chain.push_back(platform::ReadFileAccess(path.toStdString()));
        paths.append(path);
        const QString parent = QFileInfo(path).path();
        if (parent == path || parent.isEmpty() || parent == QLatin1String("."))
            break;
        path = parent;
    }
    const platform::PathFault fault = platform::ProgramPathFault(chain);
    if (!fault)
        return {};
    const QString where = QDir::toNativeSeparators(paths.value(fault.index));
    const QString why =
        chain[std::size_t(fault.index)].known
            ? QStringLiteral("%1 may be changed, or replaced, by %2").arg(where, Account(fault.who))
            : QStringLiteral("the access list of %1 cannot be read").arg(where);
    return QStringLiteral("%1 lies in a folder that users other than the administrators may change (%2), and "
                          "the service would run whatever is put there as LocalSystem. Install the service "
                          "with the installer, run as an administrator (\"For all users\", or /S /SERVICE), "
                          "which puts quillond.exe and its DLLs into C:\\Program Files\\Quillon Service "
                          "and registers it from there. Nothing was changed.")
        .arg(QDir::toNativeSeparators(exePath), why);
}

} // namespace

QString ServiceCommandLine(const QString& exePath)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(exePath) + QStringLiteral("\" run --system ") +
           QLatin1String(ManagerArgument);
}

StoppedStatus StoppedStatusFor(int exitCode)
{
    if (exitCode == ExitOk)
        return {NO_ERROR, 0};
    return {ERROR_SERVICE_SPECIFIC_ERROR, static_cast<unsigned long>(exitCode)};
}

namespace {

// The event log's source "Quillon" (ServiceLog), with quillond.exe as the
// file that holds its one message (the line itself, QuillondMessages.mc):
// without it the Event Viewer shows each line as a message it cannot find.
constexpr wchar_t EventSourceKey[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Quillon";

DWORD AddEventLogSource(const QString& program)
{
    HKEY key = nullptr;
    DWORD error = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, EventSourceKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                    &key, nullptr);
    if (error != ERROR_SUCCESS)
        return error;
    const std::wstring file = QDir::toNativeSeparators(program).toStdWString();
    error = ::RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ,
                             reinterpret_cast<const BYTE*>(file.c_str()),
                             DWORD((file.size() + 1) * sizeof(wchar_t)));
    const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
    if (error == ERROR_SUCCESS)
        error = ::RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types),
                                 sizeof types);
    ::RegCloseKey(key);
    if (error != ERROR_SUCCESS)
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, EventSourceKey);
    return error;
}

} // namespace

int InstallService(const QString& exePath, ConsoleLog& out, ConsoleLog& err)
{
    const ScHandle manager(
        ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
    if (!manager) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_ACCESS_DENIED) {
            err.Line(DeniedText(QStringLiteral("quillond install-service")));
            return ExitDenied;
        }
        err.Line(QStringLiteral("The service control manager cannot be reached: %1").arg(ErrorText(error)));
        return ExitFailed;
    }
    // The program as the system opens it, links and junctions resolved: the
    // manager starts that path, and that path is what is checked.
    const QString finalPath = QString::fromStdString(platform::FinalPath(exePath.toStdString()));
    const QString program = finalPath.isEmpty() ? exePath : QDir::fromNativeSeparators(finalPath);
    if (const QString problem = ProgramFolderProblem(program); !problem.isEmpty()) {
        err.Line(problem);
        return ExitUsage;
    }
    const std::wstring commandLine = ServiceCommandLine(program).toStdWString();
    // LocalSystem: no account and no password.
    const ScHandle service(::CreateServiceW(manager.get(), ServiceName, DisplayName, SERVICE_ALL_ACCESS,
                                            SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                            SERVICE_ERROR_NORMAL, commandLine.c_str(), nullptr, nullptr,
                                            nullptr, nullptr, nullptr));
    if (!service) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_ACCESS_DENIED) {
            err.Line(DeniedText(QStringLiteral("quillond install-service")));
            return ExitDenied;
        }
        if (error == ERROR_SERVICE_EXISTS) {
            err.Line(QStringLiteral("The service Quillon is already installed; `quillond uninstall-service` "
                                    "removes it."));
            return ExitFailed;
        }
        if (error == ERROR_SERVICE_MARKED_FOR_DELETE) {
            err.Line(QStringLiteral("The service Quillon is still being removed (a program such as the "
                                    "Services console holds it open): close it and try again."));
            return ExitFailed;
        }
        err.Line(QStringLiteral("The service Quillon cannot be registered: %1").arg(ErrorText(error)));
        return ExitFailed;
    }
    // Registered whole or not at all: a service without its restarts would
    // look installed and stay down after the first failure.
    if (DWORD error = 0; !Configure(service.get(), err, error)) {
        ::DeleteService(service.get());
        err.Line(QStringLiteral("The service Quillon cannot be configured, so it was not registered: %1")
                     .arg(ErrorText(error)));
        return ExitFailed;
    }
    if (const DWORD error = AddEventLogSource(program); error != ERROR_SUCCESS) {
        ::DeleteService(service.get());
        err.Line(QStringLiteral("The event log source Quillon cannot be registered, so the service was not "
                                "registered either: %1")
                     .arg(ErrorText(error)));
        return ExitFailed;
    }
    // The folder of its settings, for `quillond login ACCOUNT --system`.
    if (const QString problem = PrepareSystemFolder(); !problem.isEmpty())
        err.Line(QStringLiteral("Warning: %1").arg(problem));
    out.Line(QStringLiteral("The service Quillon is installed (%1; automatic start; runs as "
                            "LocalSystem). Remember its login with `quillond login ACCOUNT --system`, then "
                            "start it with `sc start Quillon` or restart the machine.")
                 .arg(QString::fromStdWString(commandLine)));
    return ExitOk;
}

int UninstallService(ConsoleLog& out, ConsoleLog& err)
{
    const ScHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) {
        const DWORD error = ::GetLastError();
        err.Line(
            error == ERROR_ACCESS_DENIED
                ? DeniedText(QStringLiteral("quillond uninstall-service"))
                : QStringLiteral("The service control manager cannot be reached: %1").arg(ErrorText(error)));
        return error == ERROR_ACCESS_DENIED ? ExitDenied : ExitFailed;
    }
    const ScHandle service(
        ::OpenServiceW(manager.get(), ServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (!service) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_SERVICE_DOES_NOT_EXIST) {
            out.Line(QStringLiteral("The service Quillon is not installed: nothing to remove."));
            return ExitOk;
        }
        err.Line(error == ERROR_ACCESS_DENIED
                     ? DeniedText(QStringLiteral("quillond uninstall-service"))
                     : QStringLiteral("The service Quillon cannot be opened: %1").arg(ErrorText(error)));
        return error == ERROR_ACCESS_DENIED ? ExitDenied : ExitFailed;
    }
    // Stopped first: a service removed while it runs stays until it ends,
    // with its tunnel up.
    SERVICE_STATUS status{};
    if (!::ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_SERVICE_NOT_ACTIVE) {
            err.Line(QStringLiteral("The service Quillon cannot be stopped, so it was not removed: %1")
                         .arg(ErrorText(error)));
            return ExitFailed;
        }
    }
    if (!WaitStopped(service.get(), UninstallStopWaitMs)) {
        err.Line(QStringLiteral("The service Quillon did not stop within %1 s, so it was not removed.")
                     .arg(UninstallStopWaitMs / 1000));
        return ExitFailed;
    }
    if (!::DeleteService(service.get()) && ::GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE) {
        err.Line(
            QStringLiteral("The service Quillon cannot be removed: %1").arg(ErrorText(::GetLastError())));
        return ExitFailed;
    }
    // Its source goes with it (the lines already logged stay, shown without
    // their text).
    ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, EventSourceKey);
    out.Line(QStringLiteral("The service Quillon is stopped and removed. Its login stays in its settings "
                            "file until `quillond logout --system`."));
    return ExitOk;
}

int RunUnderServiceManager(const std::function<int()>& body, ConsoleLog& err)
{
    g_registered = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD dispatchError = NO_ERROR;
    // The dispatcher holds its thread until the service has stopped.
    std::thread dispatcher([&dispatchError] {
        SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(ServiceName), ServiceMain}, {nullptr, nullptr}};
        if (!::StartServiceCtrlDispatcherW(table)) {
            dispatchError = ::GetLastError();
            ::SetEvent(g_registered);
        }
    });
    ::WaitForSingleObject(g_registered, INFINITE);
    bool registered = false;
    {
        const std::lock_guard lock(g_mutex);
        registered = g_handle != nullptr;
    }
    if (!registered) {
        dispatcher.join();
        err.Line(QStringLiteral("%1 is for the service control manager, which starts quillond with it "
                                "(`sc start Quillon`); without it, use `quillond run --system`. %2")
                     .arg(QLatin1String(ManagerArgument),
                          dispatchError == NO_ERROR ? QString() : ErrorText(dispatchError)));
        return ExitUsage;
    }
    // Running once the run's loop turns: by then its stop is served. A run
    // that ends before (no remembered login) goes from start pending to
    // stopped.
    QTimer::singleShot(0, [] {
        const std::lock_guard lock(g_mutex);
        if (!g_stopping)
            ReportLocked(SERVICE_RUNNING);
    });
    const int exitCode = body();
    {
        const std::lock_guard lock(g_mutex);
        ReportLocked(SERVICE_STOPPED, 0, StoppedStatusFor(exitCode));
    }
    dispatcher.join();
    return exitCode;
}

} // namespace quillon::winservice
