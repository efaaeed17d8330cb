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
#include <memory>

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
    if (remembered.autoLogin && !remembered.userName.isEmpty() && remembered.password.isEmpty() &&
        remembered.storeUnavailable) {
        // Not a usage error: the store may come up later (a session that is
        // still starting), so a service manager may well try again.
        ctx.err->Line(
            QStringLiteral("The password of %1 could not be read: the secret store cannot be reached.")
                .arg(remembered.userName));
        return ExitFailed;
    }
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
    std::unique_ptr<TunnelSupervisor> supervisorOwner;
    // The record of the last sign-in for `quillond status`. Written only once
    // this run has signed in: until then the record of an earlier run stays
    // as it is. The account and the mappings change only with a sign-in; the
    // tunnel flag and the live marks follow the client.
    DaemonState record;
    bool signedIn = false;
    // The table of the last sign-in (the one the grid shows), with the marks
    // the client's output gave the grid.
    auto mappingsNow = [&] {
        return DaemonState::FromTable(ctx.session->Mappings(), ctx.session->RelayIPv4(), grid.LiveState());
    };
    auto saveState = [&] {
        if (!signedIn)
            return;
        const bool running =
            supervisorOwner && supervisorOwner->Engine() && supervisorOwner->Engine()->cliTh();
        record.tunnelUp = running;
        // While down the table is empty: the mappings of the last sign-in stay.
        if (running)
            record.mappings = mappingsNow();
        record.updated = QDateTime::currentDateTime().toString(Qt::ISODate);
        record.Save(stateFile);
    };
    ConsoleTunnelView view(*ctx.out, saveState);
    QObject::connect(&grid, &QAbstractItemModel::dataChanged, &grid,
                     [&](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                         if (roles.contains(MappingTableModel::LiveStateRole))
                             saveState();
                     });

    supervisorOwner = std::make_unique<TunnelSupervisor>(
        TunnelSupervisorDeps{ctx.paths, ctx.hub, ctx.session, ctx.operations, ctx.credentials});
    TunnelSupervisor& supervisor = *supervisorOwner;
    ctx.operations->InitMachineIdentity();
    ctx.operations->MyGetNetPublicIP();
    // The package is unwrapped at each start and dropped once the client is
    // copied out: between starts the service holds nothing of it.
    supervisor.InitTunnelEngine(&grid, &view, [](const QString& folder, const QString&) {
        return ReadClientAndRelease(folder == QLatin1String(kClientPackageDir64));
    });
    using Outcome = TunnelSupervisor::AutoLoginOutcome;
    QObject::connect(&supervisor, &TunnelSupervisor::AutoLoginFinished, &supervisor, [&](Outcome outcome) {
        if (outcome == Outcome::SignedIn || outcome == Outcome::NotStarted) {
            signedIn = true;
            record.userName = ctx.session->SessionUserName();
            record.mappings = mappingsNow();
            saveState();
        }
        if (outcome == Outcome::SignedIn || outcome == Outcome::Stopped || SignalWatcher::Caught())
            return;
        // The window waits for a click after a failed automatic login; a
        // service has nobody to click, so it tries again on the re-sign-in
        // schedule.
        supervisor.ArmReSignIn();
        const int minutes = TunnelSupervisor::ReSignInInterval / 60000;
        switch (outcome) {
        case Outcome::Off:
            ctx.out->Line(
                QStringLiteral("Automatic login is off (`quillond logout` or the window's login "
                               "dialog turned it off): not signing in; checking again in %1 minutes.")
                    .arg(minutes));
            break;
        case Outcome::NotStarted:
            ctx.out->Line(
                QStringLiteral("Signed in, but the tunnel was not started (see the error above); next "
                               "attempt in %1 minutes.")
                    .arg(minutes));
            break;
        default:
            ctx.out->Line(QStringLiteral("Sign-in failed; next attempt in %1 minutes.").arg(minutes));
            break;
        }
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
    // The record says the tunnel is down; a run that never signed in leaves
    // the one of an earlier run as it was.
    if (signedIn) {
        record.tunnelUp = false;
        record.updated = QDateTime::currentDateTime().toString(Qt::ISODate);
        record.Save(stateFile);
    }
    signedIn = false;
    ctx.out->Line(QStringLiteral("quillond stopped."));
    return ExitOk;
}

} // namespace quillon
