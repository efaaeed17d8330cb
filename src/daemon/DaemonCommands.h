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
    ExitUsage = 2,  // bad arguments, no remembered login, no password given
};

// The window runs (any copy of this user): the tunnel supervision would fight.
bool WindowRuns();
// Another quillond of this user than this process runs.
bool OtherDaemonRuns();

int RunCommand(ClientCore& core, ConsoleLog& out, ConsoleLog& err);
int LoginCommand(ClientCore& core, ConsoleLog& out, ConsoleLog& err, const QString& account);
int LogoutCommand(ClientCore& core, ConsoleLog& out, ConsoleLog& err);
int StatusCommand(const AppPaths& paths);
// The report for support, without secrets.
int DiagnosticsCommand(ClientCore& core);

} // namespace quillon
