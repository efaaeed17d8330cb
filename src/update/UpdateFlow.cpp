#include "update/UpdateFlow.h"

#include "service/ServiceSettings.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"
#include "update/HexDesDecrypt.h"
#include "update/UpdateAddress.h"

#include "service/CallCancel.h"
#include "service/RemoteWorker.h"
#include "support/HandOver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <chrono>
#include <mutex>

namespace quillon {

// One upgrader: the background check and the interactive upgrade both
// configure it; the lock keeps them apart.
struct UpdateFlow::Shared
{
    std::timed_mutex lock;
    Upgrader upgrader;
    AdvertStore advert;
};

// One interactive upgrade, shared by the flow and the upgrade thread.
struct UpdateFlow::UpgradeRun
{
    // Set when the flow closes: the transfer under way aborts, no hook runs
    // any more, and the run ends without changing anything.
    std::atomic<bool> cancelled{false};
    // The host took a finished file (it recorded the new release): from here
    // on a cancel no longer puts the files back, the run goes to its end.
    std::atomic<bool> accepted{false};
    // The flow's thread runs one of the host's hooks (read there only).
    bool inHook = false;
};

namespace {

// What the upgrade thread needs, copied on the flow's thread before it starts:
// the thread touches neither the flow nor the session.
struct UpgradeJob
{
    ServiceSettings settings;
    QString userName;
    QString mac;
    QString localVersionDate;
    UpdateFlowSettings flow;
    UpgraderHooks hooks;
    std::function<void(const QString&)> showError;
};

// The host's hooks as the upgrade thread calls them: each runs on the flow's
// thread through the hand-over while the upgrade thread waits for its answer.
// Once the run is cancelled none runs any more: a question is answered "no",
// progress says stop, and a finished file goes back unless the host already
// took one.
template <typename Run>
UpgraderHooks HooksOnFlowThread(const UpgraderHooks& host, const std::shared_ptr<HandOver>& back,
                                const std::shared_ptr<Run>& run)
{
    // True when fn ran; false when the run was cancelled or the flow closed
    // before it could.
    const auto onFlow = [back, run](const std::function<void()>& fn) {
        if (run->cancelled)
            return false;
        bool ran = false;
        back->Call([&] {
            if (run->cancelled)
                return;
            struct InHook
            {
                bool& flag;
                explicit InHook(bool& f) : flag(f) { flag = true; }
                ~InHook() { flag = false; }
            } inHook(run->inHook);
            fn();
            ran = true;
        });
        return ran;
    };
    UpgraderHooks hooks;
    if (host.ask) {
        hooks.ask = [onFlow, ask = host.ask](const QString& text) {
            bool yes = false;
            onFlow([&] { yes = ask(text); });
            return yes;
        };
    }
    if (host.inform) {
        hooks.inform = [onFlow, inform = host.inform](const QString& text) { onFlow([&] { inform(text); }); };
    }
    hooks.progress = [onFlow, run, progress = host.progress](const QString& name, qint64 received,
                                                             qint64 total) {
        if (!progress)
            return !run->cancelled;
        bool goOn = false;
        onFlow([&] { goOn = progress(name, received, total); });
        return goOn;
    };
    hooks.fileDone = [onFlow, run, fileDone = host.fileDone](const QString& name) {
        bool accepted = false;
        if (!onFlow([&] { accepted = !fileDone || fileDone(name); })) {
            // Given up: before the host recorded the new release every file
            // goes back; after, the release goes in whole, as recorded.
            accepted = run->accepted.load();
        }
        if (accepted)
            run->accepted = true;
        return accepted;
    };
    return hooks;
}

// The interactive upgrade on the upgrade thread: the address, the question,
// then the upgrader.
Upgrader::Outcome RunUpgrade(const UpgradeJob& job, std::timed_mutex& lock, Upgrader& upgrader,
                             const std::atomic<bool>& cancelled)
{
    const auto inform = [&job](const QString& text) {
        if (job.hooks.inform)
            job.hooks.inform(text);
    };
    QString address;
    try {
        address = FetchUpdateAddress(job.settings, job.userName, job.mac);
    } catch (...) {
        if (cancelled)
            return Upgrader::Outcome::Cancelled;
        inform(QCoreApplication::translate("UpdateFlow", "无法连接网络！请重新尝试！"));
        return Upgrader::Outcome::Failed;
    }
    if (address.isEmpty()) {
        inform(QCoreApplication::translate("UpdateFlow", "在线升级暂不可用！请稍后重新尝试！"));
        return Upgrader::Outcome::Failed;
    }
    if (!job.hooks.ask ||
        !job.hooks.ask(QCoreApplication::translate("UpdateFlow", "即将进行在线自动升级，继续吗？")))
        return cancelled ? Upgrader::Outcome::Cancelled : Upgrader::Outcome::Declined;
    QString url;
    try {
        url = HexDesDecrypt(address, job.settings.updateKey);
    } catch (const HexStringError& e) {
        if (job.showError)
            job.showError(e.Message());
        return Upgrader::Outcome::Failed;
    }

    // A silent check may hold the upgrader for a while; a cancel does not
    // wait for it.
    std::unique_lock locker(lock, std::defer_lock);
    while (!locker.try_lock_for(std::chrono::milliseconds(100))) {
        if (cancelled)
            return Upgrader::Outcome::Cancelled;
    }
    upgrader.InfoFileURL = url;
    upgrader.VersionDate = job.localVersionDate;
    upgrader.ShowMessages = DefaultUpgradeMessages;
    upgrader.PublicKey = ReleasePublicKey(job.settings);
    upgrader.ExecutablePath = job.flow.executablePath;
    upgrader.RestartArguments = job.flow.restartArguments;
    upgrader.RestartAfterPid = job.flow.restartAfterPid;
    upgrader.LeftoverList = job.flow.leftoverList;
    upgrader.hooks = job.hooks;
    const Upgrader::Outcome outcome = upgrader.Run(false);
    upgrader.hooks = {};
    return outcome;
}

} // namespace

UpdateFlow::UpdateFlow(SessionOperations& operations, SessionState& session, UpdateFlowSettings settings,
                       QObject* parent)
    : QObject(parent), m_operations(operations), m_session(session), m_settings(std::move(settings)),
      m_shared(std::make_shared<Shared>()), m_fromBackground(std::make_shared<HandOver>(this)),
      m_lane(std::make_unique<RemoteWorker>())
{
}

UpdateFlow::~UpdateFlow()
{
    Close();
}

void UpdateFlow::Close()
{
    m_closed = true;
    // The check or banner fetch under way gives up, and no answer comes.
    m_lane->CancelAll();
    if (m_upgradeRun)
        m_upgradeRun->cancelled = true;
    // A hook already handed over finds the run cancelled and does nothing; an
    // upgrade thread that has just ended is joined here (FinishUpgrade).
    m_fromBackground->Close();
    // Closed from inside one of the upgrade's hooks (the system ends the
    // program while a question shows): the thread waits for that hook, so a
    // later Close, the destructor's at the latest, joins it.
    if (!m_upgradeThread || m_upgradeRun->inHook)
        return;
    // Cancelled, the thread no longer waits for anything but its own file
    // moves: the transfers abort and the hooks answer at once.
    if (m_upgradeThread->wait(QDeadlineTimer(CloseWaitMs))) {
        delete m_upgradeThread;
    } else {
        // Left to run out with what it holds; the program ends anyway.
        qWarning("the upgrade did not end within %d ms", CloseWaitMs);
    }
    m_upgradeThread = nullptr;
    m_upgradeRun.reset();
}

bool UpdateFlow::CanVerifyReleases() const
{
    return !ReleasePublicKey(m_operations.Settings()).isEmpty();
}

Advert UpdateFlow::CurrentAdvert() const
{
    return m_shared->advert.Get();
}

void UpdateFlow::StartAdvertFetch(const QString& userName, const QString& imageFile)
{
    if (!m_session.CtrlServiceReachable())
        return;
    m_lane->Call(
        this,
        [control = m_operations.Settings().control, userName, shared = m_shared, imageFile] {
            FetchAdvertisement(control, userName, shared->advert, imageFile);
            return true;
        },
        [this](bool) { Q_EMIT AdvertFetchFinished(); });
}

void UpdateFlow::StartSilentCheck(const QString& localVersionDate)
{
    m_lane->Call(
        this,
        [settings = m_operations.Settings(), userName = m_session.SessionUserName(),
         mac = m_session.MachineMAC(), localVersionDate, shared = m_shared] {
            // While the interactive upgrade holds the upgrader, this check
            // stands aside: the answer is "none" until the next check.
            std::unique_lock lock{shared->lock, std::try_to_lock};
            if (!lock)
                return false;
            shared->upgrader.PublicKey = ReleasePublicKey(settings);
            return SilentUpdateCheck(settings, userName, mac, localVersionDate, shared->upgrader);
        },
        [this](bool available) { Q_EMIT CheckFinished(available); });
}

bool UpdateFlow::StartInteractiveUpgrade(const QString& localVersionDate, const UpgraderHooks& hooks,
                                         const std::function<void(const QString&)>& showError)
{
    if (m_closed || m_upgradeThread)
        return false;
    auto run = std::make_shared<UpgradeRun>();
    UpgradeJob job;
    job.settings = m_operations.Settings();
    job.userName = m_session.SessionUserName();
    job.mac = m_session.MachineMAC();
    job.localVersionDate = localVersionDate;
    job.flow = m_settings;
    job.hooks = HooksOnFlowThread(hooks, m_fromBackground, run);
    UpgraderHooks errorHooks;
    errorHooks.inform = showError;
    const UpgraderHooks errorHook = HooksOnFlowThread(errorHooks, m_fromBackground, run);
    job.showError = errorHook.inform;
    std::shared_ptr<Shared> shared = m_shared;
    std::shared_ptr<HandOver> back = m_fromBackground;
    m_upgradeRun = run;
    m_upgradeThread = QThread::create([job = std::move(job), shared, run, back, this] {
        Upgrader::Outcome outcome = Upgrader::Outcome::Failed;
        {
            // The address call and the downloads give up within about a
            // second once the run is cancelled.
            const CancelScope scope(&run->cancelled);
            outcome = RunUpgrade(job, shared->lock, shared->upgrader, run->cancelled);
        }
        // Runs only while the flow lives (the hand-over closes before).
        back->Post([this, outcome] { FinishUpgrade(outcome); });
    });
    m_upgradeThread->setObjectName(QStringLiteral("Upgrade"));
    m_upgradeThread->start();
    return true;
}

void UpdateFlow::FinishUpgrade(Upgrader::Outcome outcome)
{
    if (!m_upgradeThread)
        return;
    // This was the thread's last step: it ends at once.
    m_upgradeThread->wait();
    delete m_upgradeThread;
    m_upgradeThread = nullptr;
    m_upgradeRun.reset();
    if (!m_closed)
        Q_EMIT UpgradeFinished(outcome);
}

} // namespace quillon
