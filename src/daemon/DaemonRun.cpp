// `quillond run`: the window's tunnel without the window. The supervisor
// signs in with the remembered login, starts and watches the client, beats
// the heart and signs in again on the window's schedule, until a stop signal.
#include "core/DaemonState.h"
#include "daemon/ConsoleTunnelView.h"
#include "daemon/DaemonCommands.h"
#include "daemon/SignalWatcher.h"

#include "core/ClientCore.h"
#include "core/SystemService.h"
#include "support/RememberedLogin.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <memory>

namespace quillon {

namespace {

// How an administrator remembers the service's login.
QString SystemLoginCommand()
{
#ifdef _WIN32
    return QStringLiteral("quillond login ACCOUNT --system");
#else
    return QStringLiteral("sudo quillond login ACCOUNT --system");
#endif
}

} // namespace

int RunCommand(ClientCore& core, ConsoleLog& out, ConsoleLog& err, DaemonScope daemonScope)
{
    const bool system = daemonScope == DaemonScope::System;
    // The system service keeps the machine's tunnel; a user's second one
    // would take the same mappings from the relay.
    if (!system && SystemServiceRuns()) {
        err.Line(QStringLiteral("The Quillon system service (%1) is running; it keeps the tunnel of this "
                                "machine. Stop it first (%2).")
                     .arg(SystemUnitName(), SystemServiceStopCommand()));
        return ExitFailed;
    }
    if (WindowRuns()) {
        err.Line(
            QStringLiteral("The Quillon window is running; it keeps the tunnel itself. Close it first."));
        return ExitFailed;
    }
    if (OtherDaemonRuns() || (system && SystemServiceRuns())) {
        err.Line(QStringLiteral("quillond already runs."));
        return ExitFailed;
    }
#ifndef _WIN32
    if (system) {
        if (const QString problem = SystemStateFolderProblem(); !problem.isEmpty()) {
            err.Line(problem);
            return ExitUsage;
        }
    }
#endif
    const RememberedCredentials remembered =
        ReadRememberedLogin(core.Paths().SettingsFile(), core.Credentials());
    if (remembered.autoLogin && !remembered.userName.isEmpty() && remembered.password.isEmpty() &&
        remembered.storeUnavailable) {
        // Not a usage error: the store may come up later (a session that is
        // still starting), so a service manager may well try again.
        err.Line(QStringLiteral("The password of %1 could not be read: the secret store cannot be reached.")
                     .arg(remembered.userName));
        return ExitFailed;
    }
    if (!remembered.autoLogin || remembered.userName.isEmpty() || remembered.password.isEmpty()) {
        err.Line(QStringLiteral("No remembered login in %1: run `%2` first.")
                     .arg(core.Paths().SettingsFile(),
                          system ? SystemLoginCommand() : QStringLiteral("quillond login ACCOUNT")));
        return ExitUsage;
    }

    // Signals are caught from here on. The sign-in runs on the worker, so a
    // stop in the middle of it is served at once and gives it up.
    SignalWatcher signals;
    const QString stateFile = core.Paths().DaemonStateFile();
    // What this run connects to the supervisor is cut off when it returns.
    QObject scope;
    // The record of the last sign-in for `quillond status`. Written only once
    // this run has signed in: until then the record of an earlier run stays
    // as it is. The account and the mappings change only with a sign-in; the
    // tunnel flag and the live marks follow the client.
    DaemonState record;
    bool signedIn = false;
    // The table of the last sign-in, with the marks the client's output gave
    // its mappings.
    auto mappingsNow = [&] {
        return DaemonState::FromTable(core.Mappings(), core.RelayIPv4(), core.LiveState());
    };
    auto saveState = [&] {
        if (!signedIn)
            return;
        const bool running = core.ClientRunning();
        record.tunnelUp = running;
        record.clientCause = CauseKey(core.ClientFileCause());
        // While down the table is empty: the mappings of the last sign-in stay.
        if (running)
            record.mappings = mappingsNow();
        record.updated = QDateTime::currentDateTime().toString(Qt::ISODate);
        record.Save(stateFile, system);
    };
    ConsoleTunnelView view(out, saveState);

    // The package is unwrapped at each start and dropped once the client is
    // copied out: between starts the service holds nothing of it.
    QObject::connect(&core, &ClientCore::StateChanged, &scope,
                     [&view](const TunnelState& state) { view.ShowState(state); });
    QObject::connect(&core, &ClientCore::StartFailed, &scope,
                     [&view](const TunnelFailure& failure) { view.ShowFailure(failure); });
    core.StartTunnel();
    QObject::connect(&core, &ClientCore::LiveStateChanged, &scope, saveState);
    QObject::connect(&core, &ClientCore::ClientLost, &scope, saveState);
    using Outcome = AutoLoginOutcome;
    QObject::connect(&core, &ClientCore::AutoLoginFinished, &scope, [&](Outcome outcome) {
        if (outcome == Outcome::SignedIn || outcome == Outcome::NotStarted) {
            signedIn = true;
            record.userName = core.UserName();
            record.mappings = mappingsNow();
            saveState();
        }
        // Unreachable: the recovery tries again by itself and says when.
        if (outcome == Outcome::SignedIn || outcome == Outcome::Stopped || outcome == Outcome::Unreachable ||
            SignalWatcher::Caught())
            return;
        // The window waits for a click after a failed automatic login; a
        // service has nobody to click, so it tries again on the re-sign-in
        // schedule.
        core.ArmReSignIn();
        const int minutes = ClientCore::ReSignInMinutes();
        switch (outcome) {
        case Outcome::Off:
            out.Line(QStringLiteral("Automatic login is off (`quillond logout` or the window's login "
                                    "dialog turned it off): not signing in; checking again in %1 minutes.")
                         .arg(minutes));
            break;
        case Outcome::NotStarted:
            out.Line(QStringLiteral("Signed in, but the tunnel was not started (see the error above); next "
                                    "attempt in %1 minutes.")
                         .arg(minutes));
            break;
        default:
            out.Line(QStringLiteral("Sign-in failed; next attempt in %1 minutes.").arg(minutes));
            break;
        }
    });
    QObject::connect(&core, &ClientCore::Recovered, &scope, [&] {
        out.Line(QCoreApplication::translate("DaemonRun", "隧道已恢复: 所有映射均已连通。"));
    });
    QObject::connect(&signals, &SignalWatcher::StopRequested, &scope, [&](int number) {
        out.Line(QStringLiteral("%1 received: stopping the tunnel and signing out.")
                     .arg(SignalWatcher::Name(number)));
        core.StopTimers();
        QCoreApplication::quit();
    });
    out.Line(QStringLiteral("quillond %1 started for %2 (%3folder %4).")
                 .arg(ClientCore::ClientVersion(), remembered.userName,
                      system ? QStringLiteral("system service, state ") : QStringLiteral("program "),
                      core.Paths().AppPath()));
    core.ArmStart();
    // A signal that came before the loop started (e.g. during the set-up).
    if (SignalWatcher::Caught())
        Q_EMIT signals.StopRequested(SignalWatcher::Caught());
    QCoreApplication::exec();

    // After the loop: a sign-in under way when the signal came is given up
    // (its answer starts no client), the client is stopped and the sign-out
    // gets a short while.
    core.StopTimers();
    core.Shutdown();
    core.StopTunnel();
    // The record says the tunnel is down; a run that never signed in leaves
    // the one of an earlier run as it was.
    if (signedIn) {
        record.tunnelUp = false;
        record.updated = QDateTime::currentDateTime().toString(Qt::ISODate);
        record.Save(stateFile, system);
    }
    signedIn = false;
    out.Line(QStringLiteral("quillond stopped."));
    return ExitOk;
}

} // namespace quillon
