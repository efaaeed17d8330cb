// The program below its screens: the status hub, the session and its service
// operations, the worker that makes the remote calls, the secret store of the
// remembered password, the tunnel client package, and the tunnel supervisor
// with its engine. The window and quillond each make one and show what it
// says; this is the one place where these parts are put together.
#pragma once

#include "service/ServiceSettings.h"
#include "support/AppPaths.h"

#include <QString>
#include <memory>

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

class ClientCore
{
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
    ~ClientCore();
    ClientCore(const ClientCore&) = delete;
    ClientCore& operator=(const ClientCore&) = delete;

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
