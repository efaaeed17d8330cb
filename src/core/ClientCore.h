// The program below its screens: the status hub, the session and its service
// operations, the worker that makes the remote calls, the secret store of the
// remembered password, the tunnel client package, and the tunnel supervisor
// with its engine. The window and quillond each make one and show what it
// says; this is the one place where these parts are put together.
#pragma once

#include "service/ServiceSettings.h"
#include "support/AppPaths.h"
#include "tunnel/TunnelState.h"

#include <QObject>
#include <QString>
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
class TunnelView;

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
    ClientCore(AppPaths paths, ServiceSettings services, CredentialStore* credentials,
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
    // The relay of the signed-in account, as the service named it.
    QString RelayIPv4() const;

    const AppPaths& Paths() const { return m_paths; }
    StatusHub& Hub() { return *m_hub; }
    SessionState& Session() { return *m_session; }
    SessionOperations& Operations() { return *m_operations; }
    RemoteWorker& Worker() { return *m_worker; }
    CredentialStore* Credentials() const { return m_credentials; }
    TunnelSupervisor& Supervisor() { return *m_supervisor; }
    // Null before StartTunnel and after StopTunnel.
    TunnelEngine* Engine() const;
    // The remembered login of setting.ini, with its secret store.
    RememberedLogin Remembered();

    // Fills in the machine identity, starts the one fetch of the public
    // address and creates the tunnel engine that shows itself in view
    // (leftover clients killed, the supervision tick started); its mappings
    // and live marks come as the engine's signals.
    void StartTunnel(TunnelView& view);
    // Frees the engine: runners still alive get their children killed.
    void StopTunnel();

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
    std::unique_ptr<TunnelSupervisor> m_supervisor;
};

} // namespace quillon
