// The machine-wide quillond (`quillond run --system`, the system unit
// quillond-system.service): one tunnel for the whole machine, up before
// anybody signs in. An administrator keeps its settings and remembered login
// in a folder only root writes and only root and the service's group read;
// the service writes nothing there, only into its state folder.
#pragma once

#include "support/AppPaths.h"

#include <QList>
#include <QString>
#include <cstdint>

namespace quillon {

// Test hook: when set, the folder of the service's settings instead of
// /etc/quillon, so that tests can work in a temporary folder. Nothing else
// sets it.
inline constexpr char SystemSettingsFolderVariable[] = "QUILLON_SYSTEM_CONFIG_DIR";

// /etc/quillon, on Windows %ProgramData%\Quillon (or the test hook's
// folder), with a trailing '/'.
QString SystemSettingsFolder();
// The folder systemd made for the unit's StateDirectory= and passes in
// $STATE_DIRECTORY (the first one when it names several), else
// /var/lib/quillon; on Windows %ProgramData%\Quillon\state.
QString SystemStateFolder();
// Settings from SystemSettingsFolder, the client, its configuration and the
// state record in SystemStateFolder.
AppPaths SystemServicePaths();
#ifdef _WIN32
// %ProgramData%\Quillon, with a trailing '/': the folder of the service's
// state and log folders (and of its settings, unless the test hook moves
// them). The service makes it, and them, the administrators' alone before it
// writes anything there (PrepareServiceFolders).
QString SystemDataFolder();
// The Windows service's rotating log, %ProgramData%\Quillon\logs, with a
// trailing '/' (on Linux the journal keeps the lines).
QString SystemLogFolder();
#endif

// The name of the Windows service (the service control manager knows its
// process), "Quillon".
inline constexpr char WindowsServiceName[] = "Quillon";

// Why the service's settings file must not be used, in plain words; empty
// when it may be used (or does not exist). A file others may read or write
// could have given the remembered password away or could carry somebody
// else's back end. On Windows, others are anybody but LocalSystem and the
// Administrators, as the file's owner and access list name them (a user who
// made the folder before the service did may have put the file there).
QString SystemSettingsProblem(const QString& settingsFile);

#ifndef _WIN32
// Why the service must not run from its state folder, in plain words; empty
// when it may. It writes the tunnel client there and starts it, so the
// folder must be its own user's and nobody else's to change.
QString SystemStateFolderProblem();
#endif

// The running machine-wide quillond processes of any user, other than this
// process: on Linux those started with `run --system` by the user who owns
// the service's state folder; on Windows the service's process as the
// service control manager knows it.
QList<std::int64_t> SystemServicePids();
bool SystemServiceRuns();

// The name of the system unit (on Windows of the service), for messages.
inline QString SystemUnitName()
{
#ifdef _WIN32
    return QString::fromLatin1(WindowsServiceName);
#else
    return QStringLiteral("quillond-system");
#endif
}

// The command that stops the service, for messages: `sudo systemctl stop
// quillond-system`, on Windows `net stop Quillon` (as administrator).
QString SystemServiceStopCommand();

} // namespace quillon
