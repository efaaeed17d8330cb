// The update paths of the running program in one place: the silent check for a
// newer release, the interactive upgrade and the banner fetch. It owns their
// threads (a worker for the check and the banner, one for the upgrade), the one upgrader they share and the
// lock that keeps the check and the upgrade apart, and reports the background results through signals on the
// thread that created it. The window only shows what comes back, and answers the upgrade's questions when the
// flow hands them over.
#pragma once

#include "update/AdvertFetch.h"
#include "update/Upgrader.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QThread;

namespace quillon {

class HandOver;
class RemoteWorker;
class SessionOperations;
class SessionState;

struct UpdateFlowSettings
{
    // The installed program the upgrader replaces and restarts.
    QString executablePath;
    // Arguments of the restarted program (the upgrade marker is appended
    // again by the upgrader).
    QStringList restartArguments;
    // The restarted program starts once this process has ended (0: at once).
    qint64 restartAfterPid = 0;
    // Where the files an upgrade moved aside and could not remove are listed
    // for the next start (Upgrader::LeftoverList).
    QString leftoverList;
};

class UpdateFlow : public QObject
{
    Q_OBJECT
public:
    // operations and session outlive the flow; an upgrade thread still
    // running when it goes keeps what it uses and reports to nobody.
    UpdateFlow(SessionOperations& operations, SessionState& session, UpdateFlowSettings settings,
               QObject* parent = nullptr);
    ~UpdateFlow() override;

    // From here on a worker thread's answer is dropped: no signal comes any
    // more and no hook runs. An interactive upgrade under way is given up:
    // its transfer aborts within about a second and every file it put in
    // place goes back, unless the host had already recorded the new release,
    // in which case it is completed. Close waits for that, at most
    // CloseWaitMs (called from inside one of the upgrade's hooks, it leaves
    // the wait to a later Close), so a program that ends next never cuts an
    // upgrade off half-way. The destructor closes too.
    void Close();
    static constexpr int CloseWaitMs = 15000;

    // False when no release key is configured: no release can be verified,
    // so the silent check never finds one.
    bool CanVerifyReleases() const;

    // Checks on a worker thread whether a newer, correctly signed release than
    // localVersionDate exists; checkFinished tells. While the interactive
    // upgrade holds the upgrader the check stands aside and answers false.
    void StartSilentCheck(const QString& localVersionDate);

    // Fetches the advertisement for userName on a worker thread, saving its
    // picture as imageFile; advertFetchFinished tells. Does nothing while the
    // control service is not reachable.
    void StartAdvertFetch(const QString& userName, const QString& imageFile);
    // Text and link of the last fetch, as one value.
    Advert CurrentAdvert() const;

    // The interactive upgrade, on a worker thread: fetches the address of the
    // information file, asks before going on, then runs the upgrader with
    // localVersionDate as the installed version. hooks carry the questions,
    // messages, progress and file-done reports of the whole run; showError
    // shows a failure to decrypt the address. They run on the flow's thread,
    // which stays free meanwhile: the worker hands each one over and waits
    // for its answer. UpgradeFinished tells the outcome: Declined when the
    // user said no before the upgrader started, Failed when there was no
    // address. False, and nothing started, while an upgrade runs already or
    // once the flow is closed.
    bool StartInteractiveUpgrade(const QString& localVersionDate, const UpgraderHooks& hooks,
                                 const std::function<void(const QString&)>& showError);

Q_SIGNALS:
    void CheckFinished(bool available);
    void AdvertFetchFinished();
    void UpgradeFinished(quillon::Upgrader::Outcome outcome);

private:
    struct Shared;
    struct UpgradeRun;
    // The flow's thread, once the upgrade thread has ended with outcome.
    void FinishUpgrade(Upgrader::Outcome outcome);

    SessionOperations& m_operations;
    SessionState& m_session;
    const UpdateFlowSettings m_settings;
    // Shared with the threads, so a thread outliving the flow stays valid.
    std::shared_ptr<Shared> m_shared;
    // Carries the upgrade thread's hooks and answer to the flow's thread; closed when
    // the flow goes, after which a late answer is dropped. Shared with the
    // threads so that they never touch a freed hand-over.
    std::shared_ptr<HandOver> m_fromBackground;
    // The interactive upgrade under way: its thread, and what the thread and
    // the flow share.
    QThread* m_upgradeThread = nullptr;
    std::shared_ptr<UpgradeRun> m_upgradeRun;
    bool m_closed = false;
    // The silent check and the banner fetch, one after the other; last, so
    // it goes first: a job under way gives up within about a second and its
    // answer is dropped.
    std::unique_ptr<RemoteWorker> m_lane;
};

} // namespace quillon
