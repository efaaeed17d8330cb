#include "core/ClientCore.h"

#include "package/ClientPackage.h"
#include "service/RemoteWorker.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"
#include "support/RememberedLogin.h"
#include "support/StatusHub.h"
#include "tunnel/TunnelSupervisor.h"

namespace quillon {

namespace {

// The manual proxy's password is read once, here on the main thread, like
// the rest of the settings; a change in the proxy dialog counts from the next
// start.
ServiceSettings WithProxyPassword(ServiceSettings services, CredentialStore* credentials)
{
    services.tunnelProxy.ReadPassword(credentials);
    return services;
}

} // namespace

ClientCore::ClientCore(AppPaths paths, CredentialStore* credentials, QString clientPackage)
    : ClientCore(paths, ServiceSettings::Load(paths.SettingsFile()), credentials, std::move(clientPackage))
{
}

ClientCore::ClientCore(AppPaths paths, ServiceSettings services, CredentialStore* credentials,
                       QString clientPackage)
    : m_paths(std::move(paths)), m_credentials(credentials),
      m_clientPackage(clientPackage.isEmpty() ? QString::fromLatin1(kClientPackageResource)
                                              : std::move(clientPackage)),
      m_hub(std::make_unique<StatusHub>()), m_session(std::make_unique<SessionState>()),
      m_operations(std::make_unique<SessionOperations>(*m_session,
                                                       WithProxyPassword(std::move(services), credentials))),
      m_worker(std::make_unique<RemoteWorker>()),
      m_supervisor(std::make_unique<TunnelSupervisor>(m_paths, *m_hub, *m_session, *m_operations, *m_worker,
                                                      m_credentials))
{
}

// The members go in the reverse of their order: the supervisor first, then
// the worker, before the operations and the session they use.
ClientCore::~ClientCore() = default;

TunnelEngine* ClientCore::Engine() const
{
    return m_supervisor->Engine();
}

RememberedLogin ClientCore::Remembered()
{
    return RememberedLogin(m_paths.SettingsFile(), m_credentials, m_hub.get());
}

void ClientCore::StartTunnel(TunnelView& view)
{
    m_operations->InitMachineIdentity();
    m_operations->MyGetNetPublicIP();
    // The package is unwrapped at each start, only for as long as it takes to
    // copy the client out: nothing of it stays between starts. A damaged or
    // missing package still opens as far as it can; the client extracted from
    // it is then empty and fails to start, which the supervision tick handles
    // like any other stopped tunnel.
    m_supervisor->InitTunnelEngine(&view, [package = m_clientPackage](const QString& folder, const QString&) {
        return ReadClientAndRelease(folder == QLatin1String(kClientPackageDir64), package);
    });
}

void ClientCore::StopTunnel()
{
    m_supervisor->DestroyTunnelEngine();
}

} // namespace quillon
