#include "app/StartChecks.h"

#include "dialogs/Prompter.h"
#include "platform/Processes.h"
#include "support/AppPaths.h"

namespace quillon {

QString DaemonRunsText()
{
    return QStringLiteral("quillond 正在运行，隧道已由它维护。请先停止 quillond（systemctl --user stop "
                          "quillond）再打开 Quillon。");
}

bool RefuseWhileDaemonRuns(Prompter& prompter)
{
    // Only this user's quillond: another user's keeps a tunnel client this
    // window can neither see nor kill.
    if (!platform::IsProcessRunningForThisUser(AppPaths::DaemonExeName().toStdString()))
        return false;
    prompter.Warning(nullptr, DaemonRunsText());
    return true;
}

} // namespace quillon
