// Process-wide session state: who is signed in, the machine identity sent with
// every call, the relay of the account, the account's mapping table and the
// reachability of the services. One instance, owned by the application and
// passed to whoever needs it.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <mutex>

namespace quillon {

// The account's mapping table by columns: entry i of every list is mapping i.
// Main thread only.
struct MappingLists
{
    QStringList OUT_SIDS;
    QStringList OUT_SNATNAME_SRV;
    QStringList OUT_SNATNAME_CS;
    QStringList OUT_SNATPORTS;
    QStringList OUT_SNATTYPES;
    QStringList OUT_SLocalIPv4;
    QStringList OUT_SLocalIPv6;
    QStringList OUT_SLocalPort;
    QStringList OUT_WebAddress;
    QStringList OUT_Subdomain;
    QStringList OUT_MEMO;

    // The lists in the order of the mapping-list call's outputs.
    std::array<QStringList*, 11> All()
    {
        return {&OUT_SIDS,       &OUT_SNATNAME_SRV, &OUT_SNATNAME_CS, &OUT_SNATPORTS,
                &OUT_SNATTYPES,  &OUT_SLocalIPv4,   &OUT_SLocalIPv6,  &OUT_SLocalPort,
                &OUT_WebAddress, &OUT_Subdomain,    &OUT_MEMO};
    }
    void Clear()
    {
        for (QStringList* l : All())
            l->clear();
    }
    int Count() const { return int(OUT_SIDS.size()); }
};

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

    // Main thread only.
    MappingLists& Mappings()
    {
        return m_mappings;
    }
    const MappingLists& Mappings() const
    {
        return m_mappings;
    }
    void ClearMappingLists()
    {
        m_mappings.Clear();
    }

private:
    mutable std::mutex m_mutex;
    QString m_SessionUserName, m_SessionPassword, m_SessionCloudId, m_SessionUserId;
    QString m_MachineMAC, m_MachineDriveSerial, m_MachineComputerName, m_PublicIP;
    QString m_RelayName, m_RelayIPv4, m_RelayListenPort, m_RelayPrivilegeToken;
    std::atomic<bool> m_natReachable{false};
    std::atomic<bool> m_ctrlReachable{false};
    MappingLists m_mappings;
};

} // namespace quillon
