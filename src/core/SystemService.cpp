#include "core/SystemService.h"

#include "platform/Processes.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace quillon {

namespace {

QString WithSlash(const QString& folder)
{
    const QString clean = QDir::cleanPath(folder);
    return clean.endsWith(QLatin1Char('/')) ? clean : clean + QLatin1Char('/');
}

} // namespace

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

AppPaths SystemServicePaths()
{
    return AppPaths::ForService(SystemSettingsFolder(), SystemStateFolder());
}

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

QList<std::int64_t> SystemServicePids()
{
    QList<std::int64_t> pids;
    const std::int64_t self = platform::CurrentProcessId();
    for (const platform::ProcessEntry& p : platform::ListProcesses()) {
        if (p.pid == self || !platform::ExeNameMatches(p.exeName, AppPaths::DaemonExeName().toStdString()))
            continue;
        const std::vector<std::string> args = platform::ProcessArguments(p.pid);
        auto has = [&args](const char* arg) {
            return std::find(args.begin(), args.end(), arg) != args.end();
        };
        if (has("run") && has("--system"))
            pids.append(p.pid);
    }
    return pids;
}

bool SystemServiceRuns()
{
    return !SystemServicePids().isEmpty();
}

} // namespace quillon
