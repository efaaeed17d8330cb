// The program below its screens: the status hub, the session and its service
// operations, the worker that makes the remote calls, the secret store of the
// remembered password, the tunnel client package, and the tunnel supervisor
// with its engine. The window and quillond each make one and reach the
// program only through it: its commands, its answers and its signals, in the
// values of model/. This is the one place where these parts are put
// together; their headers are not the screens' to include.
#pragma once

#include "model/Mapping.h"
#include "model/MappingLiveState.h"
#include "model/TunnelState.h"
#include "model/TunnelView.h"
#include "support/AppPaths.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace quillon {

class CredentialStore;
class RemoteWorker;
class RememberedLogin;
class SessionOperations;
class SessionState;
class StatusHub;
class TunnelEngine;
class TunnelSupervisor;
class UpdateFlow;
struct ServiceSettings;
struct UpdateFlowSettings;

// What the service answered to a change it was asked to make: accepted or
// not, and its hint.
struct ServiceAnswer
{
    bool ok = false;
    QString hint;
};

// How a sign-in from the login dialog ended.
struct SignInAnswer
{
    bool signedIn = false;
    // What to tell the user; none: the sign-in ended without a word (a step
    // that fails silently, or a second login that passed: the user then
    // presses the button again).
    std::optional<TunnelFailure> failure;
    // Signed in at the service, but setting.ini could not take the
    // remembered login: the file's error.
    QString rememberError;
};

// The local side of one mapping as the user edits it; the public side
// belongs to the operator.
struct MappingEdit
{
    QString id;
    QString name;
    QString localIPv4;
    QString localIPv6; // not shown, sent back unchanged
    QString localPort;
    QString webAddress;
};

class ClientCore : public QObject
{
    Q_OBJECT
public:
    // credentials: the secret store of the remembered password (null:
    // setting.ini only), owned by the caller. clientPackage: the tunnel
    // client package, a file or a resource path (empty: the one built into
    // the program). The service settings come from paths' setting.ini.
    ClientCore(AppPaths paths, CredentialStore* credentials, QString clientPackage = {});
    // With service settings of the caller's instead of setting.ini's.
    ClientCore(AppPaths paths, const ServiceSettings& services, CredentialStore* credentials,
               QString clientPackage = {});
    // Frees the engine (its runners' children killed) and gives up the
    // remote calls under way before the session they use.
    ~ClientCore() override;

    // Commands of the dialogs. Each runs its remote calls on the worker and
    // answers once, on this thread, through done while context lives; what
    // the answer means for the session (its password, its mappings, the
    // remembered login) is done here before that, whether or not anybody
    // still waits for it.

    // The login dialog's sign-in: a failed login is tried once more after a
    // second, then the steps after a login run in the same job as the login,
    // so the account ids they read are the login's own. Signed in: the
    // session takes the mappings and setting.ini the login (remember: sign in
    // by itself at the next start).
    void SignIn(const QString& user, const QString& password, bool remember, QObject* context,
                std::function<void(const SignInAnswer&)> done);
    // Accepted: the session signs in with the new password from the moment
    // done has returned.
    void ChangePassword(const QString& oldPassword, const QString& newPassword, QObject* context,
                        std::function<void(const ServiceAnswer&)> done);
    // Saves the local side of one of the signed-in account's mappings.
    void EditMapping(const MappingEdit& edit, QObject* context,
                     std::function<void(const ServiceAnswer&)> done);

    // The program's version as the service knows it.
    static QString ClientVersion();

    // An account is signed in (its id and name known).
    bool SignedIn() const;
    // The signed-in account's name (empty: none).
    QString UserName() const;
    // The relay of the signed-in account, as the service named it.
    QString RelayIPv4() const;
    // The signed-in account's mappings, as the last sign-in listed them.
    const MappingTable& Mappings() const;
    // The marks the client's output gave the mappings (none without a tunnel).
    MappingLiveState LiveState() const;
    // A tunnel client is current.
    bool ClientRunning() const;
    // Why the client cannot run from its file (None: no such trouble).
    ClientCause ClientFileCause() const;
    // That cause in plain words with the file and folder to allow; empty
    // when there is no such trouble.
    QString ClientFileCauseText() const;
    // The recovery brings the tunnel back by itself (Recovery=0 turns it off).
    bool RecoveryEnabled() const;
    // The services' addresses, for a report to support.
    QStringList ServiceAddresses() const;

    const AppPaths& Paths() const { return m_paths; }
    // Where every status text and the client's output are published.
    StatusHub& Hub() { return *m_hub; }
    CredentialStore* Credentials() const { return m_credentials; }
    // The remembered login of setting.ini, with its secret store.
    RememberedLogin Remembered();

    // The update check, the upgrade and the banner, for the window that
    // shows them; it owns what it gets and lets it go before the core.
    std::unique_ptr<UpdateFlow> CreateUpdateFlow(UpdateFlowSettings settings);

    // Fills in the machine identity, starts the one fetch of the public
    // address and creates the tunnel engine, run with options (leftover
    // clients killed, the supervision tick started). From here on the
    // engine's news comes as this core's signals, StateChanged first.
    void StartTunnel(TunnelOptions options = {});
    // Frees the engine: runners still alive get their children killed.
    void StopTunnel();

    // The start's timers: the automatic sign-in shortly after, and the
    // supervision tick.
    void ArmStart();
    // After a failed automatic sign-in: try again on the re-sign-in schedule
    // (a service has nobody to click the sign-in link).
    void ArmReSignIn();
    static int ReSignInMinutes();
    // The automatic sign-in shortly after the start does not come (the user
    // signs in by hand).
    void CancelAutoSignIn();
    // Nothing starts again from here on (a sign-in under way is given up).
    void StopTimers();
    // The end: runners stopped, every client killed, its files deleted,
    // signed out.
    void Shutdown();
    // The system woke from sleep.
    void Resumed();
    // The services may be tried again (a show of the window, a start).
    void MarkServicesReachable();
    // An empty mapping list until the next sign-in.
    void ForgetMappings();
    // Signs in without the dialog, then starts the tunnel; restart: the
    // tunnel was up and is brought up again with the new mappings.
    void SignInAndStart(const QString& userName, const QString& password, bool restart);
    // The same with the signed-in account's own login.
    void SignInAgainAndRestart();
    // The start that follows a sign-in from the login dialog.
    void StartAfterSignIn();
    // Starts the tunnel client when none is current, stops it when one is.
    void StartOrStopClient();
    // Announces the session's mappings again (MappingsChanged).
    void ShowMappings();

    // A check of a login at the service, on this thread, for quillond's
    // login command: signed in and straight out again, the session left as
    // it was. Refused: false, with the service's hint.
    bool CheckLogin(const QString& account, const QString& password, QString& hint);

Q_SIGNALS:
    // The tunnel's state, repeated on every supervision tick; a screen shows
    // changes.
    void StateChanged(const quillon::TunnelState& state);
    // A start that did not get through; the window shows a message box.
    void StartFailed(const quillon::TunnelFailure& failure);
    // The mappings a screen shows, with the relay they go through (a
    // sign-in, a refill).
    void MappingsChanged(const quillon::MappingTable& table, const QString& relayName,
                         const QString& relayIPv4);
    // The client's output changed a mapping's mark (LiveState()).
    void LiveStateChanged();
    // The tunnel client ended on its own or could not start; report is its
    // status line.
    void ClientLost(const QString& report);
    // The recovery will try again in waitMs.
    void RecoveryScheduled(quillon::TunnelState::Trouble trouble, int waitMs);
    // Every mapping is up again after a trouble.
    void Recovered();
    // An automatic sign-in ended.
    void AutoLoginFinished(quillon::AutoLoginOutcome outcome);

private:
    void DialogLogin(const QString& user, const QString& password, bool remember, bool retry,
                     const std::function<void(const SignInAnswer&)>& reply);

    AppPaths m_paths;
    CredentialStore* m_credentials;
    QString m_clientPackage;
    // Each after what it uses, so it is destroyed before it.
    std::unique_ptr<StatusHub> m_hub;
    std::unique_ptr<SessionState> m_session;
    std::unique_ptr<SessionOperations> m_operations;
    std::unique_ptr<RemoteWorker> m_worker;
    // What the engine shows, turned into StateChanged and StartFailed; it
    // outlives the supervisor and its engine.
    std::unique_ptr<TunnelView> m_signalView;
    std::unique_ptr<TunnelSupervisor> m_supervisor;

    // Tests drive the parts behind the face directly.
    friend struct ClientCoreParts;
};

// The parts behind a core's face, for the core's own helpers and for tests
// (which include their headers; the screens do not).
struct ClientCoreParts
{
    static SessionState& Session(ClientCore& core) { return *core.m_session; }
    static SessionOperations& Operations(ClientCore& core) { return *core.m_operations; }
    static RemoteWorker& Worker(ClientCore& core) { return *core.m_worker; }
    static TunnelSupervisor& Supervisor(ClientCore& core) { return *core.m_supervisor; }
    // Null before StartTunnel and after StopTunnel.
    static TunnelEngine* Engine(ClientCore& core);
};

} // namespace quillon
