#include "tunnel/TunnelSupervisor.h"

#include "model/TunnelView.h"
#include "service/RemoteWorker.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"
#include "support/IniFile.h"
#include "support/ProgressPost.h"
#include "support/RememberedLogin.h"
#include "support/StatusHub.h"

#include <QDateTime>

namespace quillon {

namespace {

void Rearm(QTimer& timer, int interval)
{
    timer.stop();
    timer.setInterval(interval);
    timer.start();
}

bool RecoveryChosen(const QString& settingsFile)
{
    return IniReadString(settingsFile, RememberedLogin::Section(), QStringLiteral("Recovery"),
                         QStringLiteral("1")) != QLatin1String("0");
}

} // namespace

TunnelState::Trouble ShownTrouble(TunnelRecovery::Trouble trouble)
{
    switch (trouble) {
    case TunnelRecovery::Trouble::RelayUnreachable:
        return TunnelState::Trouble::RelayUnreachable;
    case TunnelRecovery::Trouble::ClientEnded:
        return TunnelState::Trouble::ClientEnded;
    case TunnelRecovery::Trouble::ClientFileBlocked:
        return TunnelState::Trouble::ClientFileBlocked;
    case TunnelRecovery::Trouble::ProxyRefused:
        return TunnelState::Trouble::ProxyRefused;
    case TunnelRecovery::Trouble::None:
    case TunnelRecovery::Trouble::ServiceUnreachable:
        break;
    }
    return TunnelState::Trouble::ServiceUnreachable;
}

TunnelSupervisor::TunnelSupervisor(AppPaths paths, StatusHub& hub, SessionState& session,
                                   SessionOperations& operations, RemoteWorker& worker,
                                   CredentialStore* credentials, QObject* parent)
    : QObject(parent), m_paths(std::move(paths)), m_hub(hub), m_session(session), m_operations(operations),
      m_worker(worker), m_credentials(credentials), m_recovery(RecoveryChosen(m_paths.SettingsFile()))
{
    m_steady.start();
    SetWakeSources({}, {}, {});
    connect(&m_recovery, &TunnelRecovery::SignInDue, this, [this] { AutoLogin(true); });
    connect(&m_recovery, &TunnelRecovery::RestartDue, this, &TunnelSupervisor::RestartClient);
    // Disabled, with the intervals they have before anything arms them.
    struct TimerSetup
    {
        QTimer* timer;
        int interval;
        void (TunnelSupervisor::*tick)();
    };
    const TimerSetup timers[] = {
        {&TimerSysProcess, SupervisionInterval, &TunnelSupervisor::TimerSysProcessTimer},
        {&TimerAutoStart, AutoLoginDelay, &TunnelSupervisor::TimerAutoStartTimer},
        {&TimerHeartBeatCTRLYUN, 60000, &TunnelSupervisor::TimerHeartBeatCTRLYUNTimer},
        {&TimerReStart, 3000, &TunnelSupervisor::TimerReStartTimer},
        {&TimerEXPIRY, 1000, &TunnelSupervisor::TimerEXPIRYTimer},
    };
    for (const auto& t : timers) {
        // Coarse timers (Qt's default) round intervals of 20 s and more to whole
        // seconds; the restart and heartbeat intervals are meant to the millisecond.
        t.timer->setTimerType(Qt::PreciseTimer);
        t.timer->setInterval(t.interval);
        connect(t.timer, &QTimer::timeout, this, t.tick);
    }
    m_progressTimer.setInterval(QueueInterval);
    connect(&m_progressTimer, &QTimer::timeout, this, [this] { m_progressPost->Progress(); });
}

TunnelSupervisor::~TunnelSupervisor()
{
    DestroyTunnelEngine();
}

void TunnelSupervisor::InitTunnelEngine(TunnelView* view, ClientReader readClient, TunnelOptions options)
{
    m_view = view;
    m_progressPost = std::make_unique<ProgressPost>();

    m_engine = std::make_unique<TunnelEngine>(m_paths, m_hub, m_session, m_operations, m_worker,
                                              *m_progressPost, *view, std::move(readClient), options);
    m_engine->SetClientRunner(m_runner);
    // A client that ended on its own while its session stands is started
    // again; one the supervision stopped (the account check, a stop) is not.
    connect(m_engine.get(), &TunnelEngine::ClientLost, this, [this] {
        if (m_stopped)
            return;
        const bool fileBlocked = m_engine->ClientFileCause() != ClientCause::None;
        m_fileFailures = fileBlocked ? m_fileFailures + 1 : 0;
        // Still blocked after three tries in a row: said once more, with
        // the file to allow, while the tries go on at the longest wait.
        if (m_fileFailures == RepeatFileCauseAfter && m_recovery.Enabled())
            m_hub.PublishStatus(
                QStringLiteral("隧道客户端文件已连续 %1 次被安全软件拦截，程序会继续自动重试。%2")
                    .arg(m_fileFailures)
                    .arg(ClientFileCauseText(m_paths.ClientExeFile(), Wording::Source)));
        m_recovery.ClientEnded(fileBlocked);
    });
    connect(m_engine.get(), &TunnelEngine::LiveStateChanged, this, [this] {
        if (ClientHealthy()) {
            m_fileFailures = 0;
            m_recovery.Healthy();
        }
    });
    m_engine->KillClientsAndDeleteFiles(); // leftovers of an earlier run
    m_progressTimer.start();
    TimerSysProcess.start();
}

void TunnelSupervisor::DestroyTunnelEngine()
{
    // Runners still alive get their children killed and are cut off from
    // their owner; none of them can reach it after this.
    m_engine.reset();
    m_progressTimer.stop();
    m_progressPost.reset();
}

void TunnelSupervisor::ArmStartTimers()
{
    m_stopped = false;
    TimerAutoStart.start();
    TimerHeartBeatCTRLYUN.stop();
    TimerReStart.stop();
    Rearm(TimerEXPIRY, AccountCheckInterval);
}

void TunnelSupervisor::StopTimers()
{
    m_stopped = true;
    m_signingIn = false;
    m_recovery.Stop();
    m_worker.CancelAll();
    for (QTimer* t : {&TimerSysProcess, &TimerAutoStart, &TimerHeartBeatCTRLYUN, &TimerReStart, &TimerEXPIRY,
                      &m_progressTimer})
        t->stop();
}

void TunnelSupervisor::Shutdown()
{
    // A sign-in under way starts no client after the files are gone.
    m_worker.CancelAll();
    if (m_engine) {
        m_engine->StopAllTh(nullptr);
        m_engine->KillClientsAndDeleteFiles();
    }
    // The sign-out is a courtesy to the service: a program that is ending
    // does not wait long for it (the worker gives it up when it goes).
    m_worker.CallAndWait([operations = &m_operations] { operations->NAT_DATA_UserLogout_CLIENT(); },
                         LogoutWaitMs);
}

void TunnelSupervisor::LoginAndStart(const QString& userName, const QString& password, bool restart)
{
    m_engine->LoginAndStart(userName, password, restart, [this](const TunnelEngine::StartResult& started) {
        if (started.outcome == TunnelEngine::StartOutcome::Started) {
            m_recovery.SignedIn();
            ArmSessionTimers();
        }
    });
}

bool TunnelSupervisor::StartAfterDialogLogin()
{
    if (!m_engine->StartAfterDialogLogin())
        return false;
    // The user signed in: whatever the recovery waited for is done.
    m_recovery.SignedIn();
    ArmSessionTimers();
    return true;
}

void TunnelSupervisor::ArmSessionTimers()
{
    Rearm(TimerHeartBeatCTRLYUN, HeartbeatInterval);
    ArmReSignIn();
}

void TunnelSupervisor::ArmReSignIn()
{
    Rearm(TimerReStart, ReSignInInterval);
}

void TunnelSupervisor::AutoLogin(bool fromRecovery)
{
    if (m_signingIn)
        return;
    if (fromRecovery)
        m_view->ShowState(RecoveringState());
    else
        m_view->ShowState({TunnelState::Phase::SigningIn, {}, 0});
    // Read only when automatic login is chosen: the secret store is not even
    // asked otherwise.
    const RememberedCredentials remembered = ReadRememberedLogin(m_paths.SettingsFile(), m_credentials);
    // The wait for the secret store may have served a stop: no sign-in
    // starts after it.
    if (m_stopped) {
        Q_EMIT AutoLoginFinished(AutoLoginOutcome::Stopped);
        return;
    }
    if (!remembered.autoLogin) {
        m_recovery.Stop();
        Q_EMIT AutoLoginFinished(AutoLoginOutcome::Off);
        return;
    }
    // An empty password would only be refused: say why there is none.
    if (remembered.password.isEmpty()) {
        m_recovery.Stop();
        m_view->ShowFailure({TunnelFailure::Kind::PasswordUnreadable,
                             remembered.storeUnavailable ? QStringLiteral("store") : QString(),
                             {}});
        Q_EMIT AutoLoginFinished(AutoLoginOutcome::SignInFailed);
        return;
    }
    m_signingIn = true;
    m_engine->LoginAndStart(
        remembered.userName, remembered.password, false,
        [this](const TunnelEngine::StartResult& started) {
            m_signingIn = false;
            AutoLoginOutcome outcome = AutoLoginOutcome::SignedIn;
            switch (started.outcome) {
            case TunnelEngine::StartOutcome::Started:
                m_recovery.SignedIn();
                ArmSessionTimers();
                break;
            case TunnelEngine::StartOutcome::SignInFailed:
                // A refusal is never tried again by itself: the same
                // password would be refused again.
                m_recovery.Stop();
                outcome = AutoLoginOutcome::SignInFailed;
                break;
            case TunnelEngine::StartOutcome::Unreachable:
                m_recovery.SignInUnreachable(started.proxyRefused ? TunnelRecovery::Trouble::ProxyRefused
                                             : started.relay      ? TunnelRecovery::Trouble::RelayUnreachable
                                                             : TunnelRecovery::Trouble::ServiceUnreachable,
                                             started.retryAfterSeconds);
                outcome =
                    m_recovery.Enabled() ? AutoLoginOutcome::Unreachable : AutoLoginOutcome::SignInFailed;
                break;
            case TunnelEngine::StartOutcome::NotStarted:
                m_recovery.Stop();
                outcome = AutoLoginOutcome::NotStarted;
                break;
            }
            Q_EMIT AutoLoginFinished(outcome);
        },
        fromRecovery);
}

void TunnelSupervisor::RestartClient()
{
    if (m_stopped || !m_engine)
        return;
    m_engine->RestartClient([this](TunnelEngine::RestartOutcome outcome) {
        switch (outcome) {
        case TunnelEngine::RestartOutcome::Started:
            // Back once the client says its mappings are up (Healthy).
            break;
        case TunnelEngine::RestartOutcome::RelayUnreachable:
            // The relay may have moved: sign in again for its details.
            m_recovery.SignInUnreachable(TunnelRecovery::Trouble::RelayUnreachable, 0);
            break;
        case TunnelEngine::RestartOutcome::ProxyRefused:
            m_recovery.SignInUnreachable(TunnelRecovery::Trouble::ProxyRefused, 0);
            break;
        case TunnelEngine::RestartOutcome::NotStarted:
            m_recovery.Stop();
            break;
        }
    });
}

bool TunnelSupervisor::ClientHealthy() const
{
    if (!m_engine || !m_engine->cliTh())
        return false;
    const MappingTable& table = m_session.Mappings();
    if (table.mappings.isEmpty())
        return false;
    for (const Mapping& m : table.mappings)
        if (m_engine->LiveState().MarkOf(m.natNameSrv).state != MappingLiveState::State::Up)
            return false;
    return true;
}

void TunnelSupervisor::NetworkCameUp()
{
    m_recovery.ShortenWait();
}

void TunnelSupervisor::Resumed()
{
    // Told by the system and by the clocks a tick later: once is enough.
    m_wake = WakeWatch();
    if (m_stopped || !m_engine)
        return;
    if (m_engine->cliTh() && m_recovery.Enabled()) {
        // Its control connection most likely died in the sleep, and the
        // client would wait up to its heartbeat time-out to notice.
        m_engine->Tessel_CLIENT_StartService(); // stops it
        m_recovery.RestartNow();
        return;
    }
    m_recovery.ShortenWait();
}

void TunnelSupervisor::SetWakeSources(std::function<platform::NetworkState()> network,
                                      std::function<qint64()> wallMs, std::function<qint64()> steadyMs)
{
    m_networkState = network ? std::move(network) : [] { return platform::CurrentNetworkState(); };
    m_wallMs = wallMs ? std::move(wallMs) : [] { return QDateTime::currentMSecsSinceEpoch(); };
    m_steadyMs = steadyMs ? std::move(steadyMs) : [this] { return m_steady.elapsed(); };
    m_wake = WakeWatch();
    m_lastNetwork = platform::NetworkState::Unknown;
}

void TunnelSupervisor::WatchWake()
{
    if (!m_recovery.Enabled())
        return;
    const bool woke = m_wake.Tick(m_wallMs(), m_steadyMs());
    const platform::NetworkState network = m_networkState();
    const bool cameUp =
        m_lastNetwork == platform::NetworkState::Down && network == platform::NetworkState::Up;
    m_lastNetwork = network;
    if (woke)
        Resumed();
    else if (cameUp)
        NetworkCameUp();
}

TunnelState TunnelSupervisor::RecoveringState() const
{
    TunnelState state;
    state.phase = TunnelState::Phase::Recovering;
    state.trouble = ShownTrouble(m_recovery.CurrentTrouble());
    state.user = m_session.SessionUserName();
    state.retryInSeconds = m_recovery.SecondsLeft();
    return state;
}

void TunnelSupervisor::TimerAutoStartTimer()
{
    TimerAutoStart.stop();
    AutoLogin();
}

void TunnelSupervisor::TimerReStartTimer()
{
    if (m_engine->cliTh())
        return;
    AutoLogin();
}

void TunnelSupervisor::TimerEXPIRYTimer()
{
    m_engine->CheckAccountAvailable();
}

void TunnelSupervisor::TimerHeartBeatCTRLYUNTimer()
{
    m_operations.NAT_DATA_HeartBeatfromYUN_CLIENT();
}

void TunnelSupervisor::TimerSysProcessTimer()
{
    WatchWake();
    // While the tunnel is being brought back, the tick still ends any stray
    // client, but keeps the session's mappings for the restart.
    if (!m_engine->cliTh() && m_recovery.Active()) {
        m_engine->RecoveringTick(RecoveringState());
        return;
    }
    m_engine->SupervisionTick();
}

} // namespace quillon
