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

#ifdef _WIN32
namespace {

// %ProgramData%\Quillon: the machine's data, which ordinary users may not
// change.
QString ProgramDataFolder()
{
    QString data = qEnvironmentVariable("ProgramData");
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
#endif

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
