// quillond under the Windows service control manager: the service "Quillon"
// runs `quillond run --system` as LocalSystem, started automatically (delayed,
// so it does not slow the boot) and restarted when it dies. The verbs
// install-service and uninstall-service register and remove it.
#pragma once

#include "daemon/ConsoleLog.h"

#include <QString>
#include <functional>

namespace quillon::winservice {

// The argument the manager's command line adds to `run --system`: only the
// manager starts quillond with it.
inline constexpr char ManagerArgument[] = "--service";

// The command line the manager starts: the program, quoted, and its
// arguments.
QString ServiceCommandLine(const QString& exePath);

// What the manager is told when the run ends with exitCode: 0 is a clean
// stop; any other code goes out as the service's own code, so that the
// manager's log says which it was. A stop that reports its code does not set
// off the restarts, which are kept for a process that dies.
struct StoppedStatus
{
    unsigned long win32ExitCode;
    unsigned long serviceExitCode;
};
StoppedStatus StoppedStatusFor(int exitCode);

// Registers the service for the program at exePath. Returns the exit status;
// without administrator rights, ExitDenied and nothing is registered.
int InstallService(const QString& exePath, ConsoleLog& out, ConsoleLog& err);
// Stops the service if it runs and removes it.
int UninstallService(ConsoleLog& out, ConsoleLog& err);

// The handler the manager calls, on its dispatcher's thread, with the
// controls: stop and shutdown report stop pending and ask the run for the
// same orderly stop as SIGTERM (SignalWatcher::ServiceStop); interrogate is
// answered; others are not implemented. (The signature of the manager's
// handler: WINAPI is __stdcall, DWORD unsigned long.)
unsigned long __stdcall ControlHandler(unsigned long control, unsigned long eventType, void* eventData,
                                       void* context);

// Connects to the manager and runs body (the run command) on this thread,
// reporting start pending, running once the loop turns, stop pending when
// the manager asks for the stop (which body sees as a caught request, see
// SignalWatcher) and stopped with body's exit status. ExitUsage when the
// process was not started by the manager.
int RunUnderServiceManager(const std::function<int()>& body, ConsoleLog& err);

} // namespace quillon::winservice
