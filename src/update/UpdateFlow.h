// The update paths of the running program in one place: the silent check for a
// newer release, the interactive upgrade and the banner fetch. It owns their
// lanes (a RemoteWorker for the check and the banner, a second one for the
// upgrade, so a check never queues behind an upgrade's open question), the
// one upgrader they share and the lock that keeps the check and the upgrade
// apart, and reports through signals on the thread that created it. The
// window only shows what comes back, and answers the upgrade's questions
// through the flow's commands.
#pragma once

#include "update/AdvertFetch.h"
#include "update/Upgrader.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace quillon {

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
    // operations and session outlive the flow; an upgrade still running
    // when it goes (past CloseWaitMs) keeps what it uses and reports to
    // nobody.
    UpdateFlow(SessionOperations& operations, SessionState& session, UpdateFlowSettings settings,
               QObject* parent = nullptr);
    ~UpdateFlow() override;

    // From here on a lane's answer is dropped: no signal comes any more. An
    // interactive upgrade under way is given up: its transfer aborts within
    // about a second, a question or report it waits on is taken as
    // unanswered, and every file it put in place goes back, unless the host
    // had already accepted the new release (AnswerUpgradeFileDone), in which
    // case it is completed. Close waits for that, at most CloseWaitMs (called
    // while one of the upgrade's signals is being handled, it leaves the wait
    // to a later Close), so a program that ends next never cuts an upgrade
    // off half-way. The destructor closes too.
    void Close();
    static constexpr int CloseWaitMs = 15000;

    // False when no release key is configured: no release can be verified,
    // so the silent check never finds one.
    bool CanVerifyReleases() const;

    // Checks on the flow's lane whether a newer, correctly signed release than
    // localVersionDate exists; CheckFinished tells. While the interactive
    // upgrade holds the upgrader the check stands aside and answers false.
    void StartSilentCheck(const QString& localVersionDate);

    // Fetches the advertisement for userName on the flow's lane, saving its
    // picture as imageFile; AdvertFetchFinished tells. Does nothing while the
    // control service is not reachable.
    void StartAdvertFetch(const QString& userName, const QString& imageFile);
    // Text and link of the last fetch, as one value.
    Advert CurrentAdvert() const;

    // The interactive upgrade, a job on the upgrade lane: fetches the address
    // of the information file, asks before going on, then runs the upgrader
    // with localVersionDate as the installed version. What it shows or asks
    // comes as the Upgrade* signals below, one at a time: the job waits on
    // its lane for each to be handled (and for a question or a file-done
    // report, for its answer, which may also come later), while the flow's
    // thread never waits. UpgradeFinished tells the outcome: Declined when
    // the user said no before the upgrader started, Failed when there was no
    // address. False, and nothing started, while an upgrade runs already or
    // once the flow is closed.
    bool StartInteractiveUpgrade(const QString& localVersionDate);

    // The answers of the window, on the flow's thread; each is ignored when
    // nothing waits for it (no upgrade, another report in hand, given up).
    // The question of the last UpgradeQuestion: true for OK.
    void AnswerUpgradeQuestion(bool yes);
    // The last UpgradeFileDone: true once the host has recorded the new
    // release; false puts every file back and the upgrade fails with nothing
    // changed.
    void AnswerUpgradeFileDone(bool accepted);
    // The user gives the upgrade up (the progress dialog's cancel): the next
    // progress report stops the download, and the upgrade ends Cancelled,
    // saying so, with nothing changed.
    void CancelUpgrade();

Q_SIGNALS:
    void CheckFinished(bool available);
    void AdvertFetchFinished();

    // The interactive upgrade. A question with OK and Cancel; answered with
    // AnswerUpgradeQuestion. No receiver at all answers no.
    void UpgradeQuestion(const QString& text);
    // A message with an OK button; the upgrade goes on once its receivers
    // have returned.
    void UpgradeInformation(const QString& text);
    // Progress of one file (total: its signed size); the download goes on
    // once the receivers have returned, unless CancelUpgrade came.
    void UpgradeProgress(const QString& fileName, qint64 received, qint64 total);
    // A file is in place (raised for every file once all are, before the
    // files they replaced are removed); answered with AnswerUpgradeFileDone.
    // No receiver at all accepts.
    void UpgradeFileDone(const QString& fileName);
    // The address of the information file could not be decrypted; the
    // upgrade goes on (to fail) once the receivers have returned.
    void UpgradeAddressError(const QString& text);
    void UpgradeFinished(quillon::Upgrader::Outcome outcome);

private:
    struct Shared;
    struct UpgradeRun;
    // What the upgrade job waits for once one of its signals is handled.
    enum class Awaits { Nothing, Question, FileDone };
    // The upgrader's hooks as the upgrade job calls them on its lane: each
    // goes through ReportFromLane. Once the run is given up none is handed
    // over any more: a question is answered no, progress says stop, and a
    // finished file goes back unless the host already accepted one.
    UpgraderHooks LaneHooks(const std::shared_ptr<UpgradeRun>& run, RemoteWorker* lane);
    // The upgrade lane, inside the job: has emitIt run on flow's thread
    // (through the lane's PostBack, the one way the job reaches the flow) and
    // waits until it has run and, when awaits says so, been answered. The
    // answer (true when nothing is awaited), or nothing when the run was
    // given up first. Static: a job outliving the flow never calls into it.
    static std::optional<bool> ReportFromLane(UpdateFlow* flow, const std::shared_ptr<UpgradeRun>& run,
                                              RemoteWorker* lane, Awaits awaits,
                                              std::function<void()> emitIt);
    // The flow's thread: emits one of the upgrade's signals (emitIt), unless
    // the run was given up, then tells the waiting job it has been handled.
    void HandUpgradeReport(const std::shared_ptr<UpgradeRun>& run, const std::function<void()>& emitIt);
    // The flow's thread, once the upgrade job has ended with outcome.
    void FinishUpgrade(const std::shared_ptr<UpgradeRun>& run, Upgrader::Outcome outcome);

    SessionOperations& m_operations;
    SessionState& m_session;
    const UpdateFlowSettings m_settings;
    // Shared with the lanes' jobs, so a job outliving the flow stays valid.
    std::shared_ptr<Shared> m_shared;
    // The interactive upgrade under way: what its job and the flow share.
    std::shared_ptr<UpgradeRun> m_upgradeRun;
    // How deep the flow's thread is in handling the upgrade's signals.
    int m_inUpgradeSignal = 0;
    bool m_closed = false;
    // The silent check and the banner fetch, one after the other; after
    // what they use, so it goes first: a job under way gives up within about
    // a second and its answer is dropped.
    std::unique_ptr<RemoteWorker> m_lane;
    // The interactive upgrade; last, so it goes first, for the same reason.
    // Let go (not destroyed) by a Close whose wait ran out.
    std::unique_ptr<RemoteWorker> m_upgradeLane;
};

} // namespace quillon
