#include "core/SystemService.h"

#include "platform/Processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <optional>

#ifdef _WIN32
#include "platform/MachineProtection.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quillon {

namespace {

QString WithSlash(const QString& folder)
{
    const QString clean = QDir::cleanPath(folder);
    return clean.endsWith(QLatin1Char('/')) ? clean : clean + QLatin1Char('/');
}

} // namespace

#ifdef _WIN32
namespace {

// %ProgramData%\Quillon: the machine's data, which ordinary users may not
// change. The folder as the system names it: a service's environment need not
// carry %ProgramData% (Wine's has it point elsewhere).
QString ProgramDataFolder()
{
    QString data = QString::fromStdString(platform::MachineDataFolder());
    if (data.isEmpty())
        data = QStringLiteral("C:/ProgramData");
    return WithSlash(QDir::fromNativeSeparators(data)) + QStringLiteral("Quillon");
}

} // namespace

QString SystemSettingsFolder()
{
    const QString hook = qEnvironmentVariable(SystemSettingsFolderVariable);
    return WithSlash(hook.isEmpty() ? ProgramDataFolder() : hook);
}

// The service writes its client, configuration and state record into a
// folder of its own, so the folder of the settings stays as the
// administrator left it.
QString SystemStateFolder()
{
    return WithSlash(ProgramDataFolder() + QStringLiteral("/state"));
}

QString SystemDataFolder()
{
    return WithSlash(ProgramDataFolder());
}

QString SystemLogFolder()
{
    return WithSlash(ProgramDataFolder() + QStringLiteral("/logs"));
}

QString SystemServiceStopCommand()
{
    return QStringLiteral("net stop %1").arg(SystemUnitName());
}

QString SystemSettingsProblem(const QString& settingsFile)
{
    if (!QFileInfo::exists(settingsFile))
        return {};
    const platform::FileAccess access = platform::ReadFileAccess(settingsFile.toStdString());
    if (!access.known)
        return QStringLiteral("The access list of %1 cannot be read, so the file is not used: only the "
                              "administrators may (run this from a command prompt opened with \"Run as "
                              "administrator\").")
            .arg(QDir::toNativeSeparators(settingsFile));
    const QString file = QDir::toNativeSeparators(settingsFile);
    const QString limit = QStringLiteral("icacls \"%1\" /setowner *S-1-5-32-544 && icacls \"%1\" "
                                         "/inheritance:r /grant:r *S-1-5-18:F *S-1-5-32-544:F")
                              .arg(file);
    if (platform::OrdinaryUsersMay(access, platform::ReadRights | platform::WriteRights))
        return QStringLiteral("%1 may be read or changed by every user of this machine, so it is not used: "
                              "limit it to SYSTEM and the Administrators (%2), and change the password if "
                              "one was remembered in it.")
            .arg(file, limit);
    if (platform::OnlyAdministrationMayUse(access))
        return {};
    // Owned by, or open to, one user or a group of some users: whoever
    // made the folder before the service may have left the file there.
    return QStringLiteral("%1 is owned by, or open to, somebody other than SYSTEM and the Administrators, so "
                          "it is not used: it may carry their settings or give the password away. If it is "
                          "yours, limit it to SYSTEM and the Administrators (%2); change the password if one "
                          "was remembered in it.")
        .arg(file, limit);
}
#else
QString SystemSettingsFolder()
{
    const QString hook = qEnvironmentVariable(SystemSettingsFolderVariable);
    return WithSlash(hook.isEmpty() ? QStringLiteral("/etc/quillon") : hook);
}

QString SystemStateFolder()
{
    const QString given = qEnvironmentVariable("STATE_DIRECTORY").section(QLatin1Char(':'), 0, 0);
    return WithSlash(given.isEmpty() ? QStringLiteral("/var/lib/quillon") : given);
}

QString SystemServiceStopCommand()
{
    return QStringLiteral("sudo systemctl stop %1").arg(SystemUnitName());
}
#endif

AppPaths SystemServicePaths()
{
    return AppPaths::ForService(SystemSettingsFolder(), SystemStateFolder());
}

#ifndef _WIN32
QString SystemSettingsProblem(const QString& settingsFile)
{
    const QFileInfo info(settingsFile);
    if (!info.exists())
        return {};
    constexpr auto others = QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (!(info.permissions() & others))
        return {};
    return QStringLiteral("%1 may be read or changed by every user of this machine, so it is not used: "
                          "make it readable by root and the group quillon only (chown root:quillon, "
                          "chmod 640), and change the password if one was remembered in it.")
        .arg(settingsFile);
}
#endif

#ifndef _WIN32
namespace {

// The service's state folder itself (a link is not followed); none when it
// is not a folder.
std::optional<struct stat> StateFolderStatus()
{
    struct stat folder = {};
    const QByteArray path = QFile::encodeName(QDir::cleanPath(SystemStateFolder()));
    if (::lstat(path.constData(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        return std::nullopt;
    return folder;
}

// The user the service runs as: the owner of its state folder, which systemd
// makes for the unit's user, as a folder of its own (no link) that nobody
// else may write. Nobody but that user (and root) can start a process of
// that user, so such a process is not an ordinary user's imitation. None
// when there is no such folder: then no process is taken for the service.
std::optional<uid_t> ServiceUser()
{
    const std::optional<struct stat> folder = StateFolderStatus();
    if (!folder || (folder->st_mode & 022))
        return std::nullopt;
    return folder->st_uid;
}

} // namespace

QString SystemStateFolderProblem()
{
    const QString folder = QDir::cleanPath(SystemStateFolder());
    const std::optional<struct stat> info = StateFolderStatus();
    if (!info)
        return QStringLiteral("The state folder %1 does not exist: the unit %2 makes it for the user it "
                              "runs as (StateDirectory=quillon); start the service with `sudo systemctl "
                              "start %2`.")
            .arg(folder, SystemUnitName());
    if (info->st_uid != ::geteuid() || (info->st_mode & 022))
        return QStringLiteral("The state folder %1 belongs to another user or others may write it, so the "
                              "service does not run from it: whoever may change it could swap the tunnel "
                              "client it starts. Let the unit make it anew (sudo rm -r %1; sudo systemctl "
                              "restart %2).")
            .arg(folder, SystemUnitName());
    return {};
}
#endif

QList<std::int64_t> SystemServicePids()
{
    QList<std::int64_t> pids;
    const std::int64_t self = platform::CurrentProcessId();
    if (const std::int64_t pid = platform::RunningServiceProcessId(WindowsServiceName);
        pid > 0 && pid != self)
        pids.append(pid);
#ifndef _WIN32
    // A command line anybody can write (`exec -a quillond sleep 1d run
    // --system`) says nothing: only a process of the service's user counts,
    // and, where this process may see it, one whose program is quillond.
    const std::optional<uid_t> serviceUser = ServiceUser();
    if (!serviceUser)
        return pids;
    const std::string daemon = AppPaths::DaemonExeName().toStdString();
    for (const platform::ProcessEntry& p : platform::ListProcesses()) {
        if (p.pid == self || !platform::ExeNameMatches(p.exeName, daemon) ||
            platform::ProcessUserId(p.pid) != std::int64_t(*serviceUser))
            continue;
        if (const std::string exe = platform::ProcessExecutable(p.pid);
            !exe.empty() && !platform::ExeNameMatches(exe, daemon))
            continue;
        const std::vector<std::string> args = platform::ProcessArguments(p.pid);
        auto has = [&args](const char* arg) {
            return std::find(args.begin(), args.end(), arg) != args.end();
        };
        if (has("run") && has("--system"))
            pids.append(p.pid);
    }
#endif
    return pids;
}

bool SystemServiceRuns()
{
    return !SystemServicePids().isEmpty();
}

} // namespace quillon
