// Start, stop, restart and supervision of the tunnel client. Everything runs on
// the GUI thread; the runner threads reach the engine's state only through its
// RunnerHost. One reference, cliTh, tells whether a tunnel runs.
#pragma once

#include "model/MappingLiveState.h"
#include "model/TunnelState.h"
#include "model/TunnelView.h"
#include "model/Wording.h"
#include "service/SignInSequence.h"
#include "support/AppPaths.h"
#include "tunnel/ClientFile.h"
#include "tunnel/OutputLines.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace quillon {

class ClientRunner;
class ProgressPost;
class RemoteWorker;
class RunnerHost;
class SessionOperations;
class SessionState;
class StatusHub;
class TExecThread;

// The client's bytes from the embedded package: folder "/frp64" or "/frp86",
// item "frpc.exe". Empty when the package holds no such item. Called at each
// start; it keeps nothing of the package, and the engine frees the bytes as
// soon as the client's file is written.
using ClientReader = std::function<QByteArray(const QString& folder, const QString& item)>;

class TunnelEngine : public QObject
{
    Q_OBJECT
public:
    // Everything given outlives the engine. The remote calls run on worker;
    // progressPost deletes the client's configuration after the start; view
    // shows the tunnel; readClient gives the client's bytes.
    TunnelEngine(AppPaths paths, StatusHub& hub, SessionState& session, SessionOperations& operations,
                 RemoteWorker& worker, ProgressPost& progressPost, TunnelView& view, ClientReader readClient,
                 TunnelOptions options = {}, QObject* parent = nullptr);
    // Kills the children of every runner still alive and refuses their further
    // hand-overs, so runners that outlive the engine touch nothing of it.
    ~TunnelEngine() override;

    // Terminates every process named like the client and deletes the client's
    // executable and configuration; failures are ignored.
    void KillClientsAndDeleteFiles();

    // Starts the client when none is current, stops it when one is. False only
    // when the client's configuration could not be written, or was refused
    // because a service value would inject lines into it: the error box has
    // then been shown and no runner exists.
    bool Tessel_CLIENT_StartService();
    // Stops one runner (when still listed) or, with nullptr, every listed
    // runner: its child is terminated, and the stop waits (at most
    // StopWaitMs) for it to end, not for the runner.
    void StopAllTh(TExecThread* th);

    // How long a stop waits in all for terminated clients to end before their
    // file is deleted.
    static constexpr int StopWaitMs = 3000;

    enum class StartOutcome {
        Started,      // signed in, client started, heartbeat sent
        SignInFailed, // a step of the sign-in was refused, or failed for good (its message has been shown)
        Unreachable,  // the service or the relay could not be reached (message shown unless quiet)
        NotStarted,   // signed in, but the client was not started (error shown)
    };
    struct StartResult
    {
        StartOutcome outcome = StartOutcome::SignInFailed;
        // Unreachable: what could not be reached, and the service's
        // Retry-After in seconds (0: none).
        bool relay = false;
        bool proxyRefused = false; // the proxy would not connect to the relay
        long retryAfterSeconds = 0;
    };
    // Sign-in without the dialog on the worker, then the start here; done
    // hears the outcome, unless the worker's calls were given up first, and
    // before a message about a failed sign-in is shown. Started when it got
    // as far as the heartbeat: the caller then re-arms the heartbeat and
    // re-sign-in timers. quiet: a failed sign-in is told as a quiet failure.
    void LoginAndStart(const QString& userName, const QString& password, bool restart,
                       std::function<void(const StartResult&)> done, bool quiet = false);
    enum class RestartOutcome {
        Started,          // the client runs (also when another start came first)
        RelayUnreachable, // the relay did not accept a connection: nothing started
        ProxyRefused,     // the proxy would not connect to the relay: nothing started
        NotStarted,       // the configuration could not be written (error shown)
    };
    // Starts the client again from the current session, without a sign-in,
    // once the relay accepts a connection (checked on the worker); done hears
    // the outcome unless the worker's calls were given up first.
    void RestartClient(std::function<void(RestartOutcome)> done);
    // The start after a successful dialog sign-in; true as LoginAndStart.
    bool StartAfterDialogLogin();

    // Announces the session's mapping table (MappingsChanged).
    void FillNatGrid();
    // What the current client said about each mapping.
    const MappingLiveState& LiveState() const { return m_live; }
    // Why the last client could not run, when its file is to blame
    // (ClientFileMissing, ClientFileBlocked); None after a start.
    ClientCause ClientFileCause() const { return m_clientFileCause; }

    // How long the check of a mapping's local service waits for it to
    // accept a connection.
    static constexpr int LocalProbeMs = 1500;
    // The two-second supervision tick.
    void SupervisionTick();
    // The tick while the tunnel is being brought back: shows state, and
    // tears down any stray client and its files, but keeps the session's
    // mappings for the next start.
    void RecoveringTick(const TunnelState& state);
    // The account check, on the worker: an account no longer available drops
    // cliTh (without stopping the runner); the next tick tears down.
    void CheckAccountAvailable();

    TExecThread* cliTh() const;
    void SetCliTh(TExecThread* th);
    const std::shared_ptr<RunnerHost>& Host() const { return m_host; }

    // What starts the client's runners and ends clients by name from the
    // next start or kill on; null: real processes (ProcessRunner), as
    // without a call. Runners already started keep the child they have.
    void SetClientRunner(std::shared_ptr<ClientRunner> runner);

    // What is said when a service value would inject lines into the client's
    // configuration: translated in a message box, as written in the status
    // log.
    static QString RefusedConfigurationText(const QString& what, Wording wording);

Q_SIGNALS:
    // The mappings the screen shows, with the relay they go through.
    void MappingsChanged(const quillon::MappingTable& table, const QString& relayName,
                         const QString& relayIPv4);
    // The live marks changed (LiveState).
    void LiveStateChanged();
    // The account check has been answered.
    void AccountChecked(bool available);
    // The current client ended on its own or could not start (the
    // supervision starts a new one); report is its status line.
    void ClientLost(const QString& report);

private:
    bool StartClient();
    // No client: no mapping is marked.
    void ClearLiveState();
    // The current client's lines: marks, and checks of the local services
    // it could not reach.
    void FeedLiveState(const QList<OutputLine>& lines);
    // Connects to the mapping's local address on the worker (a UDP service
    // cannot be asked) and gives its mark the finding.
    void ProbeLocalService(const QString& natNameSrv);
    // A status line for every mark whose cause is new.
    void TellNewCauses();
    // The client ended on its own or did not start: whether its file is to
    // blame.
    void JudgeClientFile(bool startFailed);
    // Writes the client's file when it is missing or holds other bytes than
    // the packed item, which is unpacked only then (and once per run, to
    // learn its digest).
    void WriteClientFileWhenNeeded();
    // The outcome, and the failure to show once the caller has heard it.
    StartOutcome AfterSignIn(const SignInSequence::Result& result, bool restart,
                             std::optional<TunnelFailure>& failure);
    // Refills the grid, starts the client (again when the first call only
    // stopped a running one and replaceRunning is set) and sends a heartbeat.
    bool FillGridAndStart(bool replaceRunning);

    AppPaths m_paths;
    StatusHub& m_hub;
    SessionState& m_session;
    SessionOperations& m_operations;
    RemoteWorker& m_worker;
    ProgressPost& m_progressPost;
    MappingLiveState m_live;
    // The cause each mapping's status line last told of.
    QHash<QString, ClientCause> m_toldCauses;
    // Mappings whose local service is being checked.
    QSet<QString> m_probing;
    static constexpr int LocalRecheckEveryTicks = 5;
    int m_localRecheckTicks = 0;
    ClientCause m_clientFileCause = ClientCause::None;
    // The packed client's size and SHA-256, taken at the first start.
    ClientFileDigest m_clientDigest;
    // How many configurations the starts wrote; a posted deletion holds its
    // own start's number. Shared with the posted work, which may outlive the
    // engine.
    std::shared_ptr<int> m_configsWritten = std::make_shared<int>(0);
    TunnelView& m_view;
    ClientReader m_readClient;
    const TunnelOptions m_options;
    std::shared_ptr<RunnerHost> m_host;
    std::shared_ptr<ClientRunner> m_runner;
};

} // namespace quillon
