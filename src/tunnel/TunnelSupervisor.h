// The timers that keep a tunnel up without anybody looking: the supervision
// tick, the automatic login, the heartbeat, the periodic re-sign-in, the
// account check and the queue that deletes the client's configuration. The
// window and quillond both drive their tunnel through one of these, so they
// share the intervals and the sign-in sequence.
#pragma once

#include "platform/NetworkState.h"
#include "support/AppPaths.h"
#include "tunnel/TunnelEngine.h"
#include "tunnel/TunnelRecovery.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

namespace quillon {

class ClientRunner;
class CredentialStore;
class ProgressPost;
class RemoteWorker;
class SessionOperations;
class SessionState;
class StatusHub;
class TunnelView;

// The recovery's trouble as the screens name it.
TunnelState::Trouble ShownTrouble(TunnelRecovery::Trouble trouble);

class TunnelSupervisor : public QObject
{
    Q_OBJECT
public:
    static constexpr int SupervisionInterval = 2000;
    static constexpr int AutoLoginDelay = 3000;
    static constexpr int HeartbeatInterval = 1740000;     // 29 minutes
    static constexpr int ReSignInInterval = 3612345;      // a little over an hour
    static constexpr int AccountCheckInterval = 43200000; // 12 hours
    // The queue deletes the client's configuration two seconds after the
    // start. An entry can run up to one calling interval early, and the client
    // must have read the file by then, so the interval is short: 100 ms keeps
    // the deletion between 1.9 and 2.1 seconds at a negligible cost.
    static constexpr int QueueInterval = 100;

    // credentials: the secret store of the remembered password (null:
    // setting.ini only). Everything given outlives the supervisor.
    TunnelSupervisor(AppPaths paths, StatusHub& hub, SessionState& session, SessionOperations& operations,
                     RemoteWorker& worker, CredentialStore* credentials, QObject* parent = nullptr);
    ~TunnelSupervisor() override;

    // Creates the engine (leftover clients killed, both files deleted) and
    // starts the supervision tick and the queue.
    void InitTunnelEngine(TunnelView* view, ClientReader readClient, TunnelOptions options = {});
    // The client runner of the engines InitTunnelEngine creates from now on,
    // the leftovers' kill included (see TunnelEngine::SetClientRunner); null:
    // real processes.
    void SetClientRunner(std::shared_ptr<ClientRunner> runner) { m_runner = std::move(runner); }
    // Frees the engine; runners still alive get their children killed.
    void DestroyTunnelEngine();
    TunnelEngine* Engine() const { return m_engine.get(); }

    // Automatic login in three seconds, account check every twelve hours;
    // heartbeat and re-sign-in wait for a sign-in.
    void ArmStartTimers();
    // Stops every timer (the queue included) and gives up the remote calls
    // under way: nothing starts a client after this, and an automatic login
    // under way makes no sign-in and ends without AutoLoginFinished.
    // ArmStartTimers starts afresh.
    void StopTimers();
    // Gives up the remote calls under way, stops the runners, kills every
    // client, deletes its files and signs out, waiting for the sign-out at
    // most LogoutWaitMs.
    void Shutdown();
    static constexpr int LogoutWaitMs = 800;

    // Sign-in without the dialog, then the start; arms the session timers when
    // it got as far as the heartbeat. Returns at once.
    void LoginAndStart(const QString& userName, const QString& password, bool restart);
    bool StartAfterDialogLogin();
    // Heartbeat every 29 minutes and re-sign-in check, both counting from now.
    void ArmSessionTimers();
    // Only the re-sign-in check, counting from now.
    void ArmReSignIn();
    using AutoLoginOutcome = quillon::AutoLoginOutcome;
    // The remembered login, when automatic login is chosen; returns at once
    // and AutoLoginFinished tells the outcome. Nothing happens while a sign-in
    // of the supervisor is under way. fromRecovery: a try of the recovery,
    // whose failure shows no message box.
    void AutoLogin(bool fromRecovery = false);
    bool SigningIn() const { return m_signingIn; }

    // The recovery (on unless "Recovery" is "0" in the [QUILLON_C] section
    // of setting.ini when the supervisor is made): it tries a sign-in again
    // that could not reach the service, and starts a client again that ended
    // on its own.
    TunnelRecovery& Recovery() { return m_recovery; }
    // The network came up, or the machine woke from sleep; the tick notices
    // both by itself (see the hooks below).
    void NetworkCameUp();
    void Resumed();
    // Where the tick reads the network's state and the two clocks; tests
    // replace them. Defaults: the system's.
    void SetWakeSources(std::function<platform::NetworkState()> network, std::function<qint64()> wallMs,
                        std::function<qint64()> steadyMs);

    void TimerSysProcessTimer();
    void TimerAutoStartTimer();
    void TimerHeartBeatCTRLYUNTimer();
    void TimerReStartTimer();
    void TimerEXPIRYTimer();

    QTimer TimerSysProcess;       // supervision tick of the tunnel client
    QTimer TimerAutoStart;        // automatic sign-in shortly after the start
    QTimer TimerHeartBeatCTRLYUN; // heartbeat to the NAT data service
    QTimer TimerReStart;          // sign in again and restart while no client runs
    QTimer TimerEXPIRY;           // account availability check

Q_SIGNALS:
    // An automatic login (first or re-sign-in) has ended.
    void AutoLoginFinished(quillon::AutoLoginOutcome outcome);

private:
    void RestartClient();
    // The client's mappings are all up.
    bool ClientHealthy() const;
    void WatchWake();
    TunnelState RecoveringState() const;

    AppPaths m_paths;
    StatusHub& m_hub;
    SessionState& m_session;
    SessionOperations& m_operations;
    RemoteWorker& m_worker;
    CredentialStore* m_credentials;
    TunnelView* m_view = nullptr;
    std::unique_ptr<ProgressPost> m_progressPost;
    QTimer m_progressTimer;
    std::unique_ptr<TunnelEngine> m_engine;
    std::shared_ptr<ClientRunner> m_runner;
    bool m_stopped = false;   // StopTimers ran since the last ArmStartTimers
    bool m_signingIn = false; // an automatic login waits for its sign-in
    TunnelRecovery m_recovery;
    // Client faults in a row that its file was to blame for.
    static constexpr int RepeatFileCauseAfter = 3;
    int m_fileFailures = 0;
    WakeWatch m_wake;
    QElapsedTimer m_steady;
    std::function<platform::NetworkState()> m_networkState;
    std::function<qint64()> m_wallMs;
    std::function<qint64()> m_steadyMs;
    platform::NetworkState m_lastNetwork = platform::NetworkState::Unknown;
};

} // namespace quillon
