#include "app/StartChecks.h"

#include "core/SystemService.h"
#include "dialogs/Prompter.h"
#include "platform/Processes.h"
#include "support/AppPaths.h"

#include <QCoreApplication>

namespace quillon {

QString DaemonRunsText()
{
    return QCoreApplication::translate(
        "StartChecks", "quillond 正在运行，隧道已由它维护。请先停止 quillond（systemctl --user stop "
                       "quillond）再打开 Quillon。");
}

QString SystemServiceRunsText()
{
    return QCoreApplication::translate(
               "StartChecks",
               "Quillon 系统服务正在运行，本机的隧道已由它维护。如需在此登录，请先由管理员停止它"
               "（%1）再打开 Quillon。")
        .arg(SystemServiceStopCommand());
}

bool RefuseWhileDaemonRuns(Prompter& prompter)
{
    // Only this user's quillond: another user's keeps a tunnel client this
    // window can neither see nor kill. The machine's system service is not
    // one (the window shows its tunnel), whoever it runs as.
    const QList<std::int64_t> service = SystemServicePids();
    const std::string daemon = AppPaths::DaemonExeName().toStdString();
    bool userDaemon = false;
    for (const platform::ProcessEntry& p : platform::ListProcesses()) {
        if (platform::ExeNameMatches(p.exeName, daemon) && platform::IsOwnUsersProcess(p.pid) &&
            !service.contains(p.pid))
            userDaemon = true;
    }
    if (!userDaemon)
        return false;
    prompter.Warning(nullptr, DaemonRunsText());
    return true;
}

QString RunningSystemServiceRecord()
{
    return SystemServiceRuns() ? SystemServicePaths().DaemonStateFile() : QString();
}

} // namespace quillon
