// `quillond run`: the window's tunnel without the window. The supervisor
// signs in with the remembered login, starts and watches the client, beats
// the heart and signs in again on the window's schedule, until a stop signal.
#include "daemon/ConsoleTunnelView.h"
#include "daemon/DaemonContext.h"
#include "daemon/DaemonState.h"
#include "daemon/SignalWatcher.h"

#include "package/ClientPackage.h"
#include "support/RememberedLogin.h"
#include "tunnel/MappingTableModel.h"
#include "tunnel/TunnelEngine.h"
#include "tunnel/TunnelSupervisor.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <csignal>

namespace quillon {

namespace {

QString SignalName(int number)
{
    switch (number) {
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    case SIGINT:
        return QStringLiteral("SIGINT");
    default:
        return QStringLiteral("SIGTERM");
    }
}

} // namespace

int RunCommand(DaemonContext& ctx)
{
    if (WindowRuns()) {
        ctx.err->Line(
            QStringLiteral("The Quillon window is running; it keeps the tunnel itself. Close it first."));
        return ExitFailed;
    }
    if (OtherDaemonRuns()) {
        ctx.err->Line(QStringLiteral("quillond already runs."));
        return ExitFailed;
    }
    const RememberedCredentials remembered = ReadRememberedLogin(ctx.paths.SettingsFile(), ctx.credentials);
    if (!remembered.autoLogin || remembered.userName.isEmpty() || remembered.password.isEmpty()) {
        ctx.err->Line(QStringLiteral("No remembered login in %1: run `quillond login ACCOUNT` first.")
                          .arg(ctx.paths.SettingsFile()));
        return ExitUsage;
    }

    // Signals are caught from here on: a stop during the first sign-in is
    // served as soon as the sign-in returns.
    SignalWatcher signals;
    MappingTableModel grid;
    const QString stateFile = ctx.paths.DaemonStateFile();
    ConsoleTunnelView* viewPtr = nullptr;
    auto saveState = [&] {
        DaemonState state;
        state.userName = ctx.session->SessionUserName();
        state.tunnelUp = viewPtr && viewPtr->SignInState() == QStringLiteral("已登录");
        state.updated = QDateTime::currentDateTime().toString(Qt::ISODate);
        state.mappings = DaemonState::FromGrid(grid);
        state.Save(stateFile);
    };
    ConsoleTunnelView view(*ctx.out, saveState);
    viewPtr = &view;

    TunnelSupervisor supervisor(
        TunnelSupervisorDeps{ctx.paths, ctx.hub, ctx.session, ctx.operations, ctx.credentials});
    ctx.operations->InitMachineIdentity();
    ctx.operations->MyGetNetPublicIP();
    // The package is unwrapped at each start and dropped once the client is
    // copied out: between starts the service holds nothing of it.
    supervisor.InitTunnelEngine(&grid, &view, [](const QString& folder, const QString&) {
        return ReadClientAndRelease(folder == QLatin1String(kClientPackageDir64));
    });
    QObject::connect(&supervisor, &TunnelSupervisor::AutoLoginFinished, &supervisor, [&](bool signedIn) {
        if (signedIn || SignalWatcher::Caught())
            return;
        // The window waits for a click after a failed automatic login; a
        // service has nobody to click, so it tries again on the re-sign-in
        // schedule.
        supervisor.ArmReSignIn();
        ctx.out->Line(QStringLiteral("Sign-in failed; next attempt in %1 minutes.")
                          .arg(TunnelSupervisor::ReSignInInterval / 60000));
    });
    QObject::connect(&signals, &SignalWatcher::StopRequested, &supervisor, [&](int number) {
        ctx.out->Line(
            QStringLiteral("%1 received: stopping the tunnel and signing out.").arg(SignalName(number)));
        supervisor.StopTimers();
        QCoreApplication::quit();
    });
    ctx.out->Line(QStringLiteral("quillond %1 started for %2 (program folder %3).")
                      .arg(SessionState::ClientVersion(), remembered.userName, ctx.paths.AppPath()));
    supervisor.ArmStartTimers();
    // A signal that came before the loop started (e.g. during the set-up).
    if (SignalWatcher::Caught())
        Q_EMIT signals.StopRequested(SignalWatcher::Caught());
    QCoreApplication::exec();

    // After the loop, so that a sign-in that was under way when the signal
    // came (and may have started a client) is undone too.
    supervisor.StopTimers();
    supervisor.Shutdown();
    supervisor.DestroyTunnelEngine();
    viewPtr = nullptr;
    DaemonState last = DaemonState::Load(stateFile).value_or(DaemonState{});
    last.tunnelUp = false;
    last.updated = QDateTime::currentDateTime().toString(Qt::ISODate);
    last.Save(stateFile);
    ctx.out->Line(QStringLiteral("quillond stopped."));
    return ExitOk;
}

} // namespace quillon
