// The quillond commands. Each works with the client core the entry made for
// the process and writes to standard output (out) and standard error (err).
#pragma once

#include "daemon/ConsoleLog.h"
#include "support/AppPaths.h"

namespace quillon {

class ClientCore;

// Exit statuses of the commands.
enum DaemonExit {
    ExitOk = 0,
    ExitFailed = 1, // refused sign-in, other program running, unwritable settings
    // Bad arguments, no remembered login, no password given, system settings
    // others may read: nothing changes until someone acts, so the units do
    // not restart quillond for it.
    ExitUsage = 2,
    // Registering or removing the Windows service without administrator
    // rights (the code init scripts use for the same).
    ExitDenied = 4,
};

// Whose tunnel a command works on: the user's (settings in the program
// folder) or the machine-wide system service's (`--system`, SystemService.h).
enum class DaemonScope { User, System };

// The window runs (any copy of this user): the tunnel supervision would fight.
bool WindowRuns();
// Another quillond of this user than this process runs.
bool OtherDaemonRuns();

int RunCommand(ClientCore& core, ConsoleLog& out, ConsoleLog& err, DaemonScope scope);
int LoginCommand(ClientCore& core, ConsoleLog& out, ConsoleLog& err, const QString& account,
                 DaemonScope scope);
int LogoutCommand(ClientCore& core, ConsoleLog& out, ConsoleLog& err, DaemonScope scope);
int StatusCommand(const AppPaths& paths, DaemonScope scope);
// The report for support, without secrets.
int DiagnosticsCommand(ClientCore& core);

} // namespace quillon
