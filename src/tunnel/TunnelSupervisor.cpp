#include "tunnel/TunnelSupervisor.h"

#include "service/SessionOperations.h"
#include "support/ProgressPost.h"
#include "support/RememberedLogin.h"
#include "tunnel/TunnelView.h"

#include <QCoreApplication>

namespace quillon {

namespace {

void Rearm(QTimer& timer, int interval)
{
    timer.stop();
    timer.setInterval(interval);
    timer.start();
}

} // namespace

TunnelSupervisor::TunnelSupervisor(TunnelSupervisorDeps deps, QObject* parent)
    : QObject(parent), m_deps(std::move(deps))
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

void TunnelSupervisor::InitTunnelEngine(MappingTableModel* grid, TunnelView* view, ClientReader readClient)
{
    m_view = view;
    m_progressPost = std::make_unique<ProgressPost>();

    TunnelEngineDeps deps;
    deps.paths = m_deps.paths;
    deps.hub = m_deps.hub;
    deps.session = m_deps.session;
    deps.operations = m_deps.operations;
    deps.progressPost = m_progressPost.get();
    deps.grid = grid;
    deps.view = view;
    deps.readClient = std::move(readClient);
    m_engine = std::make_unique<TunnelEngine>(std::move(deps));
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
    for (QTimer* t : {&TimerSysProcess, &TimerAutoStart, &TimerHeartBeatCTRLYUN, &TimerReStart, &TimerEXPIRY,
                      &m_progressTimer})
        t->stop();
}

void TunnelSupervisor::Shutdown()
{
    if (m_engine) {
        m_engine->StopAllTh(nullptr);
        m_engine->KillClientsAndDeleteFiles();
    }
    if (m_deps.operations)
        m_deps.operations->NAT_DATA_UserLogout_CLIENT();
}

bool TunnelSupervisor::LoginAndStart(const QString& userName, const QString& password, bool restart)
{
    if (m_engine->LoginAndStart(userName, password, restart) != TunnelEngine::StartOutcome::Started)
        return false;
    ArmSessionTimers();
    return true;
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

bool TunnelSupervisor::AutoLogin()
{
    m_view->SetStatusPanel(2, QStringLiteral("正在自动登录..."));
    QCoreApplication::processEvents();
    // Read only when automatic login is chosen: the secret store is not even
    // asked otherwise.
    const RememberedCredentials remembered =
        ReadRememberedLogin(m_deps.paths.SettingsFile(), m_deps.credentials);
    AutoLoginOutcome outcome = AutoLoginOutcome::Off;
    // The events above and the wait for the secret store may have served a
    // stop: no sign-in starts after it.
    if (m_stopped) {
        outcome = AutoLoginOutcome::Stopped;
    } else if (remembered.autoLogin) {
        switch (m_engine->LoginAndStart(remembered.userName, remembered.password, false)) {
        case TunnelEngine::StartOutcome::Started:
            ArmSessionTimers();
            outcome = AutoLoginOutcome::SignedIn;
            break;
        case TunnelEngine::StartOutcome::SignInFailed:
            outcome = AutoLoginOutcome::SignInFailed;
            break;
        case TunnelEngine::StartOutcome::NotStarted:
            outcome = AutoLoginOutcome::NotStarted;
            break;
        }
    }
    Q_EMIT AutoLoginFinished(outcome);
    return outcome == AutoLoginOutcome::SignedIn;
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
    m_deps.operations->NAT_DATA_HeartBeatfromYUN_CLIENT();
}

void TunnelSupervisor::TimerSysProcessTimer()
{
    m_engine->SupervisionTick();
}

} // namespace quillon
