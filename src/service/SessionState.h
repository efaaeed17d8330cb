// Process-wide session state: who is signed in, the machine identity sent with
// every call, the relay of the account, the account's mapping table and the
// reachability of the services. One instance, owned by the application and
// passed to whoever needs it.
#pragma once

#include "model/Mapping.h"
#include "service/TunnelProxy.h"

#include <QString>
#include <atomic>
#include <mutex>
#include <utility>

namespace quillon {

class SessionState
{
public:
    static QString SoftName() { return QStringLiteral("Quillon"); }
    static QString ClientVersion() { return QStringLiteral("2019.623"); }

    // Texts read by background threads while the main thread may replace them:
    // every read and write takes the lock, so a reader sees a whole value.
#define QUILLON_SESSION_TEXT(Name)                                                                           \
    QString Name() const                                                                                     \
    {                                                                                                        \
        std::lock_guard lock(m_mutex);                                                                       \
        return m_##Name;                                                                                     \
    }                                                                                                        \
    void Set##Name(const QString& value)                                                                     \
    {                                                                                                        \
        std::lock_guard lock(m_mutex);                                                                       \
        m_##Name = value;                                                                                    \
    }

    QUILLON_SESSION_TEXT(SessionUserName)
    QUILLON_SESSION_TEXT(SessionPassword)
    QUILLON_SESSION_TEXT(SessionCloudId)
    QUILLON_SESSION_TEXT(SessionUserId)
    QUILLON_SESSION_TEXT(MachineMAC)
    QUILLON_SESSION_TEXT(MachineDriveSerial)
    QUILLON_SESSION_TEXT(MachineComputerName)
    QUILLON_SESSION_TEXT(PublicIP)
    QUILLON_SESSION_TEXT(RelayName)
    QUILLON_SESSION_TEXT(RelayIPv4)
    QUILLON_SESSION_TEXT(RelayListenPort)
    QUILLON_SESSION_TEXT(RelayPrivilegeToken)
#undef QUILLON_SESSION_TEXT

    // Both false at start; set by MarkServicesReachable, never cleared.
    bool NatServiceReachable() const
    {
        return m_natReachable.load();
    }
    bool CtrlServiceReachable() const
    {
        return m_ctrlReachable.load();
    }
    void MarkServicesReachable()
    {
        m_natReachable = true;
        m_ctrlReachable = true;
    }

    // The four relay texts at once (each as it stands; a concurrent sign-in
    // may replace them one by one).
    RelayDetails Relay() const
    {
        std::lock_guard lock(m_mutex);
        return {m_RelayName, m_RelayIPv4, m_RelayListenPort, m_RelayPrivilegeToken};
    }

    // The proxy the relay is reached through, as the last sign-in or relay
    // check found it (looking it up may take seconds, so it is done there,
    // off the main thread, and the configuration takes it from here).
    TunnelProxy RelayProxy() const
    {
        std::lock_guard lock(m_mutex);
        return m_relayProxy;
    }
    void SetRelayProxy(TunnelProxy proxy)
    {
        std::lock_guard lock(m_mutex);
        m_relayProxy = std::move(proxy);
    }

    // The mapping table of the last sign-in. Main thread only: a sign-in on
    // another thread hands its table over to be stored here.
    const MappingTable& Mappings() const
    {
        return m_mappings;
    }
    void SetMappings(MappingTable table)
    {
        m_mappings = std::move(table);
    }
    void ClearMappings()
    {
        m_mappings = {};
    }

private:
    mutable std::mutex m_mutex;
    QString m_SessionUserName, m_SessionPassword, m_SessionCloudId, m_SessionUserId;
    QString m_MachineMAC, m_MachineDriveSerial, m_MachineComputerName, m_PublicIP;
    QString m_RelayName, m_RelayIPv4, m_RelayListenPort, m_RelayPrivilegeToken;
    TunnelProxy m_relayProxy;
    std::atomic<bool> m_natReachable{false};
    std::atomic<bool> m_ctrlReachable{false};
    MappingTable m_mappings;
};

} // namespace quillon
