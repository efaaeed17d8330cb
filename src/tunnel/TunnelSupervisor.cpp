#include "tunnel/TunnelSupervisor.h"

#include "service/RemoteWorker.h"
#include "service/SessionOperations.h"
#include "support/ProgressPost.h"
#include "support/RememberedLogin.h"
#include "tunnel/TunnelView.h"

namespace quillon {

namespace {

void Rearm(QTimer& timer, int interval)
{
    timer.stop();
    timer.setInterval(interval);
    timer.start();
}

} // namespace

TunnelSupervisor::TunnelSupervisor(AppPaths paths, StatusHub& hub, SessionState& session,
                                   SessionOperations& operations, RemoteWorker& worker,
                                   CredentialStore* credentials, QObject* parent)
    : QObject(parent), m_paths(std::move(paths)), m_hub(hub), m_session(session), m_operations(operations),
      m_worker(worker), m_credentials(credentials)
{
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

void TunnelSupervisor::InitTunnelEngine(TunnelView* view, ClientReader readClient)
{
    m_view = view;
    m_progressPost = std::make_unique<ProgressPost>();

    m_engine = std::make_unique<TunnelEngine>(m_paths, m_hub, m_session, m_operations, m_worker,
                                              *m_progressPost, *view, std::move(readClient));
    m_engine->SetClientRunner(m_runner);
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
    m_engine->LoginAndStart(userName, password, restart, [this](TunnelEngine::StartOutcome outcome) {
        if (outcome == TunnelEngine::StartOutcome::Started)
            ArmSessionTimers();
    });
}

bool TunnelSupervisor::StartAfterDialogLogin()
{
    if (!m_engine->StartAfterDialogLogin())
        return false;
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

void TunnelSupervisor::AutoLogin()
{
    if (m_signingIn)
        return;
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
        Q_EMIT AutoLoginFinished(AutoLoginOutcome::Off);
        return;
    }
    m_signingIn = true;
    m_engine->LoginAndStart(remembered.userName, remembered.password, false,
                            [this](TunnelEngine::StartOutcome started) {
                                m_signingIn = false;
                                AutoLoginOutcome outcome = AutoLoginOutcome::SignedIn;
                                switch (started) {
                                case TunnelEngine::StartOutcome::Started:
                                    ArmSessionTimers();
                                    break;
                                case TunnelEngine::StartOutcome::SignInFailed:
                                    outcome = AutoLoginOutcome::SignInFailed;
                                    break;
                                case TunnelEngine::StartOutcome::NotStarted:
                                    outcome = AutoLoginOutcome::NotStarted;
                                    break;
                                }
                                Q_EMIT AutoLoginFinished(outcome);
                            });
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
    m_engine->SupervisionTick();
}

} // namespace quillon
