#include "update/UpdateFlow.h"

#include "service/ServiceSettings.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"
#include "update/HexDesDecrypt.h"
#include "update/UpdateAddress.h"

#include "service/CallCancel.h"
#include "service/RemoteWorker.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <atomic>
#include <chrono>
#include <condition_variable>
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

// One interactive upgrade, shared by the flow and the upgrade job. The job
// hands one signal at a time to the flow's thread and waits on `changed`
// until the flow's thread has emitted it (handled) and, for a question or a
// file-done report, until the window has answered. Everything below the
// mutex is guarded by it.
struct UpdateFlow::UpgradeRun
{
    // Set by Close (under the mutex too, so a waiting job wakes): the
    // transfer under way aborts, nothing is shown any more, and the run
    // ends without changing anything unless the host accepted the release.
    std::atomic<bool> cancelled{false};
    // The host took a finished file (it recorded the new release): from here
    // on a cancel no longer puts the files back, the run goes to its end.
    // Read and written by the job only.
    bool accepted = false;

    std::mutex mutex;
    std::condition_variable changed;
    // The signal in hand: what it awaits, whether the flow's thread has
    // begun to emit it (an answer counts only from then) and ended, and the
    // answer.
    Awaits awaits = Awaits::Nothing;
    bool shown = false;
    bool handled = false;
    std::optional<bool> answer;
    // CancelUpgrade came: the next progress report stops the download.
    bool userCancelled = false;
    // The job has ended (Close waits for this).
    bool ended = false;
};

namespace {

// What the upgrade job needs, copied on the flow's thread before it starts:
// the job touches neither the flow nor the session.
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

// The interactive upgrade in the upgrade job: the address, the question, then
// the upgrader.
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
      m_shared(std::make_shared<Shared>()), m_lane(std::make_unique<RemoteWorker>()),
      m_upgradeLane(std::make_unique<RemoteWorker>())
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
    const std::shared_ptr<UpgradeRun> run = m_upgradeRun;
    if (!run)
        return;
    // The upgrade's transfer aborts, the signal it waits on counts as
    // unanswered and no further one is handed over; one already on its way
    // finds the flow closed and is not emitted. The job itself still runs
    // (should it not have started yet, it starts and ends at once), so that
    // it always ends.
    {
        std::lock_guard lock(run->mutex);
        run->cancelled = true;
    }
    run->changed.notify_all();
    // Closed while one of the upgrade's signals is handled (the system ends
    // the program while a question shows): a later Close, the destructor's at
    // the latest, waits.
    if (m_inUpgradeSignal > 0)
        return;
    // Cancelled, the job no longer waits for anything but its own file
    // moves: the transfers abort and the hooks answer at once.
    bool ended = false;
    {
        std::unique_lock lock(run->mutex);
        ended =
            run->changed.wait_for(lock, std::chrono::milliseconds(CloseWaitMs), [&] { return run->ended; });
    }
    if (!ended) {
        // Left to run out with what it holds, on a lane let go rather than
        // joined; nothing it posts back is delivered. The program ends anyway.
        qWarning("the upgrade did not end within %d ms", CloseWaitMs);
        m_upgradeLane->CancelAll();
        (void)m_upgradeLane.release();
    }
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

bool UpdateFlow::StartInteractiveUpgrade(const QString& localVersionDate)
{
    if (m_closed || m_upgradeRun || !m_upgradeLane)
        return false;
    auto run = std::make_shared<UpgradeRun>();
    RemoteWorker* lane = m_upgradeLane.get();
    UpgradeJob job;
    job.settings = m_operations.Settings();
    job.userName = m_session.SessionUserName();
    job.mac = m_session.MachineMAC();
    job.localVersionDate = localVersionDate;
    job.flow = m_settings;
    job.hooks = LaneHooks(run, lane);
    job.showError = [this, run, lane](const QString& text) {
        ReportFromLane(this, run, lane, Awaits::Nothing, [this, text] { Q_EMIT UpgradeAddressError(text); });
    };
    m_upgradeRun = run;
    lane->Run([job = std::move(job), shared = m_shared, run, lane, this] {
        Upgrader::Outcome outcome = Upgrader::Outcome::Failed;
        {
            // The address call and the downloads give up within about a
            // second once the run is cancelled.
            const CancelScope scope(&run->cancelled);
            outcome = RunUpgrade(job, shared->lock, shared->upgrader, run->cancelled);
        }
        {
            std::lock_guard lock(run->mutex);
            run->ended = true;
        }
        run->changed.notify_all();
        // Runs only while the flow is open (a closed flow emits nothing).
        lane->PostBack([this, run, outcome] { FinishUpgrade(run, outcome); });
    });
    return true;
}

UpgraderHooks UpdateFlow::LaneHooks(const std::shared_ptr<UpgradeRun>& run, RemoteWorker* lane)
{
    UpgraderHooks hooks;
    hooks.ask = [this, run, lane](const QString& text) {
        return ReportFromLane(
                   this, run, lane, Awaits::Question,
                   [this, text] {
                       Q_EMIT UpgradeQuestion(text);
                       // Nobody to ask: a missing answer is no.
                       if (!isSignalConnected(QMetaMethod::fromSignal(&UpdateFlow::UpgradeQuestion)))
                           AnswerUpgradeQuestion(false);
                   })
            .value_or(false);
    };
    hooks.inform = [this, run, lane](const QString& text) {
        ReportFromLane(this, run, lane, Awaits::Nothing, [this, text] { Q_EMIT UpgradeInformation(text); });
    };
    hooks.progress = [this, run, lane](const QString& name, qint64 received, qint64 total) {
        if (!ReportFromLane(this, run, lane, Awaits::Nothing,
                            [this, name, received, total] { Q_EMIT UpgradeProgress(name, received, total); }))
            return false;
        std::lock_guard lock(run->mutex);
        return !run->userCancelled;
    };
    hooks.fileDone = [this, run, lane](const QString& name) {
        const std::optional<bool> answer = ReportFromLane(this, run, lane, Awaits::FileDone, [this, name] {
            Q_EMIT UpgradeFileDone(name);
            // Nobody to record the release: the file stays.
            if (!isSignalConnected(QMetaMethod::fromSignal(&UpdateFlow::UpgradeFileDone)))
                AnswerUpgradeFileDone(true);
        });
        // Given up: before the host recorded the new release every file
        // goes back; after, the release goes in whole, as recorded.
        const bool accepted = answer ? *answer : run->accepted;
        if (accepted)
            run->accepted = true;
        return accepted;
    };
    return hooks;
}

std::optional<bool> UpdateFlow::ReportFromLane(UpdateFlow* flow, const std::shared_ptr<UpgradeRun>& run,
                                               RemoteWorker* lane, Awaits awaits,
                                               std::function<void()> emitIt)
{
    {
        std::lock_guard lock(run->mutex);
        if (run->cancelled)
            return std::nullopt;
        run->awaits = awaits;
        run->shown = false;
        run->handled = false;
        run->answer.reset();
    }
    lane->PostBack([flow, run, emitIt = std::move(emitIt)] { flow->HandUpgradeReport(run, emitIt); });
    std::unique_lock lock(run->mutex);
    const auto done = [&] { return run->handled && (awaits == Awaits::Nothing || run->answer); };
    run->changed.wait(lock, [&] { return run->cancelled || done(); });
    // Handled (and answered) before the cancel came: the answer stands.
    const std::optional<bool> result = !done()       ? std::nullopt
                                       : run->answer ? run->answer
                                                     : std::optional(true);
    run->awaits = Awaits::Nothing;
    return result;
}

void UpdateFlow::HandUpgradeReport(const std::shared_ptr<UpgradeRun>& run,
                                   const std::function<void()>& emitIt)
{
    if (m_closed || run->cancelled)
        return;
    {
        std::lock_guard lock(run->mutex);
        run->shown = true;
    }
    ++m_inUpgradeSignal;
    emitIt();
    --m_inUpgradeSignal;
    {
        std::lock_guard lock(run->mutex);
        run->handled = true;
    }
    run->changed.notify_all();
}

void UpdateFlow::AnswerUpgradeQuestion(bool yes)
{
    if (const std::shared_ptr<UpgradeRun> run = m_upgradeRun) {
        {
            std::lock_guard lock(run->mutex);
            if (run->awaits != Awaits::Question || !run->shown || run->answer)
                return;
            run->answer = yes;
        }
        run->changed.notify_all();
    }
}

void UpdateFlow::AnswerUpgradeFileDone(bool accepted)
{
    if (const std::shared_ptr<UpgradeRun> run = m_upgradeRun) {
        {
            std::lock_guard lock(run->mutex);
            if (run->awaits != Awaits::FileDone || !run->shown || run->answer)
                return;
            run->answer = accepted;
        }
        run->changed.notify_all();
    }
}

void UpdateFlow::CancelUpgrade()
{
    if (const std::shared_ptr<UpgradeRun> run = m_upgradeRun) {
        std::lock_guard lock(run->mutex);
        run->userCancelled = true;
    }
}

void UpdateFlow::FinishUpgrade(const std::shared_ptr<UpgradeRun>& run, Upgrader::Outcome outcome)
{
    if (m_upgradeRun != run)
        return;
    m_upgradeRun.reset();
    if (!m_closed)
        Q_EMIT UpgradeFinished(outcome);
}

} // namespace quillon
