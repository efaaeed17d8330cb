// `quillond status` and the checks that keep the window and quillond apart.
#include "core/DaemonState.h"
#include "daemon/DaemonCommands.h"

#include "core/SystemService.h"

#include "model/ClientCause.h"
#include "platform/Processes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace quillon {

// Only this user's copies count: another user's window or quillond keeps its
// own tunnel client, which killing by name from here cannot reach.
bool WindowRuns()
{
    return platform::IsProcessRunningForThisUser(AppPaths::WindowExeName().toStdString());
}

bool OtherDaemonRuns()
{
    return platform::IsProcessRunningForThisUser(AppPaths::DaemonExeName().toStdString());
}

namespace {

// This user's processes of the given program name whose executable lies in
// folder (the status file read below is this user's).
QList<std::int64_t> RunningIn(const QString& name, const QString& folder)
{
    QList<std::int64_t> pids;
    const std::int64_t self = platform::CurrentProcessId();
    for (const platform::ProcessEntry& p : platform::ListProcesses()) {
        if (p.pid == self || !platform::ExeNameMatches(p.exeName, name.toStdString()) ||
            !platform::IsOwnUsersProcess(p.pid))
            continue;
        const QFileInfo exe(QString::fromStdString(p.exeName));
        if (QDir(exe.absolutePath()) == QDir(folder))
            pids.append(p.pid);
    }
    return pids;
}

} // namespace

int StatusCommand(const AppPaths& paths, DaemonScope scope)
{
    const bool system = scope == DaemonScope::System;
    const QString folder = QCoreApplication::applicationDirPath();
    // The system service runs as its own user: it is known by its command line.
    const QList<std::int64_t> daemons =
        system ? SystemServicePids() : RunningIn(AppPaths::DaemonExeName(), folder);
    auto line = [](const QString& text) {
        const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    };
    auto describe = [](const QList<std::int64_t>& pids) {
        if (pids.isEmpty())
            return QStringLiteral("not running");
        QStringList list;
        for (std::int64_t pid : pids)
            list.append(QString::number(pid));
        return QStringLiteral("running (pid %1)").arg(list.join(QStringLiteral(", ")));
    };
    if (system) {
        line(QStringLiteral("quillond system service: ") + describe(daemons));
    } else {
        line(QStringLiteral("quillond: ") + describe(daemons));
        line(QStringLiteral("quillon:  ") + describe(RunningIn(AppPaths::WindowExeName(), folder)));
    }

    const std::optional<DaemonState> state = DaemonState::Load(paths.DaemonStateFile());
    if (!state && QFileInfo::exists(paths.DaemonStateFile())) {
        line(QStringLiteral("%1 cannot be read: only root and the service's user may.")
                 .arg(paths.DaemonStateFile()));
        std::fflush(stdout);
        return ExitFailed;
    }
    if (!state) {
        line(QStringLiteral("No sign-in of quillond recorded in %1.").arg(paths.AppPath()));
        std::fflush(stdout);
        return ExitOk;
    }
    // The recorded state is live only while the quillond that wrote it runs.
    const bool up = state->tunnelUp && !daemons.isEmpty();
    line(QStringLiteral("Last sign-in: %1, tunnel %2 (as of %3)")
             .arg(state->userName.isEmpty() ? QStringLiteral("-") : state->userName,
                  up ? QStringLiteral("up") : QStringLiteral("down"), state->updated));
    // Each mapping as the client last spoke of it; while no tunnel runs none
    // is up, whatever was heard before.
    auto liveText = [up](const DaemonState::Mapping& m) {
        if (!up)
            return QStringLiteral("down");
        if (m.live.isEmpty())
            return QStringLiteral("unknown");
        if (m.live == QLatin1String("failed") && !m.reason.isEmpty())
            return QStringLiteral("failed (%1)").arg(m.reason);
        return m.live;
    };
    // The cause of a trouble, in plain words, on a line of its own under
    // what it explains.
    const QString indent = QStringLiteral("      ");
    if (const QString file = CauseText(CauseFromKey(state->clientCause)); !file.isEmpty())
        line(indent + file);
    for (const DaemonState::Mapping& m : state->mappings) {
        line(QStringLiteral("  %1  %2  %3 -> %4  %5")
                 .arg(m.name, m.type, m.publicAddress, m.local, liveText(m)));
        if (const QString cause = CauseText(CauseFromKey(m.cause)); up && !cause.isEmpty())
            line(indent + cause);
    }
    std::fflush(stdout);
    return ExitOk;
}

} // namespace quillon
