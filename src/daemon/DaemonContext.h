// What every quillond command works with: the program folder, the session and
// its operations, the secret store and the console. One per process, built by
// the entry and handed to the command.
#pragma once

#include "daemon/ConsoleLog.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"
#include "support/AppPaths.h"
#include "support/StatusHub.h"

namespace quillon {

class CredentialStore;
class RemoteWorker;

struct DaemonContext
{
    AppPaths paths;
    StatusHub* hub = nullptr;
    SessionState* session = nullptr;
    SessionOperations* operations = nullptr;
    RemoteWorker* worker = nullptr; // makes the tunnel's remote calls
    CredentialStore* credentials = nullptr;
    ConsoleLog* out = nullptr; // standard output
    ConsoleLog* err = nullptr; // standard error
};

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

int RunCommand(DaemonContext& ctx);
int LoginCommand(DaemonContext& ctx, const QString& account);
int LogoutCommand(DaemonContext& ctx);
int StatusCommand(DaemonContext& ctx);

} // namespace quillon
