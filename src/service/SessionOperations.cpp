/*
 * Implements the session operations of the NAT data service on top of SessionState. Each operation
 * first checks the session's reachability flag and returns at once, with no traffic, when the flag
 * is not set. Otherwise WithNatProxy opens a fresh connection and proxy, runs a lambda that makes
 * one proxy call, and turns any exception into false. Answers flow back into the session's setters
 * or the caller's out parameters. The heartbeat and the public-address fetch are queued on m_lane,
 * which runs them later, one at a time, reading the session as it is at that moment.
 */
#include "service/SessionOperations.h"

#include "model/Mapping.h"
#include "platform/MachineIdentity.h"
#include "platform/TcpProbe.h"
#include "service/PublicAddress.h"
#include "service/RemoteWorker.h"
#include "service/ServiceConnection.h"
#include "service/ServiceError.h"
#include "service/SessionState.h"
#include "service/TQZ_Tessel_ServerMethodsClient.h"

namespace quillon {

namespace {

// Used only by CheckTcpReachable.
constexpr int RelayProbeTimeoutMs = 500;

// One NAT data operation: a fresh connection and proxy, freed in every case
// (the proxy first, then the connection) when this goes out of scope.
struct NatCall
{
    // The connection member is declared before the proxy, so it exists when the proxy receives its
    // raw pointer. If OpenServiceConnection throws a ServiceError, no proxy is made.
    explicit NatCall(const ServiceSettings& settings)
        : connection(OpenServiceConnection(settings.natData)),
          proxy(std::make_unique<TQZ_Tessel_ServerMethodsClient>(connection.get()))
    {
    }
    ~NatCall()
    {
        // The proxy holds the raw connection pointer, so it goes first. The connection is then
        // marked closed, and its unique_ptr frees it after this body.
        proxy.reset();
        connection->Close();
    }
    std::unique_ptr<ServiceConnection> connection;
    std::unique_ptr<TQZ_Tessel_ServerMethodsClient> proxy;
};

// Runs call on the proxy of one NAT data operation. False when anything on
// the way failed: every error of an operation is caught here, and fault (when
// given) hears whether it was one that may pass.
template <typename Call>
bool WithNatProxy(const ServiceSettings& settings, Call&& call, CallFault* fault = nullptr)
{
    // The NatCall is built inside the try, so unusable settings from OpenServiceConnection also
    // end as false.
    try {
        NatCall c(settings);
        call(*c.proxy);
        return true;
    } catch (const ServiceError& e) {
        // Only errors for which Unreachable holds fill fault. For example, a Transport error with
        // status 401 leaves fault untouched, while a Server error with status 503 sets unreachable
        // and copies the Retry-After.
        if (fault && e.Unreachable())
            *fault = {true, e.RetryAfterSeconds()};
        return false;
    } catch (...) {
        // Any other exception gives false and leaves fault as it was.
        return false;
    }
}

// The service is not marked reachable yet: as good as a failed connection.
bool NotYetReachable(CallFault* fault)
{
    if (fault)
        fault->unreachable = true;
    return false;
}

} // namespace

SessionOperations::SessionOperations(SessionState& session, ServiceSettings settings)
    : m_session(session), m_settings(std::move(settings)), m_lane(std::make_unique<RemoteWorker>())
{
}

// The lane goes first (it is declared last): a job under way gives up within
// about a second and none runs after it, so no job outlives the session.
SessionOperations::~SessionOperations() = default;

bool SessionOperations::NAT_DATA_UserLogin_CLIENT(const QString& userName, const QString& password,
                                                  QString& hint, CallFault* fault)
{
    // The login alone sets a hint when the service is unreachable; the other operations leave hint
    // unchanged in that case.
    if (!m_session.NatServiceReachable()) {
        hint = QString::fromUtf8(NetworkDownHint);
        return NotYetReachable(fault);
    }
    bool result = false;
    const bool completed = WithNatProxy(
        m_settings,
        [&](TQZ_Tessel_ServerMethodsClient& proxy) {
            // The hint and the session's IDs are cleared before the call. If the proxy throws, the
            // assignments below never run and the IDs stay empty rather than stale.
            hint.clear();
            m_session.SetSessionCloudId(QString());
            m_session.SetSessionUserId(QString());
            QString cloudId, userId, isFree, expiryDate;
            result = proxy.Orvel_Tessel_UserLogin_CLIENT(
                userName, password, m_session.MachineMAC(), m_session.MachineComputerName(),
                m_session.MachineDriveSerial(), SessionState::ClientVersion(), m_session.PublicIP(), cloudId,
                userId, isFree, expiryDate, 0, hint);
            // The IDs are stored even when the service answers false.
            m_session.SetSessionCloudId(cloudId);
            m_session.SetSessionUserId(userId);
        },
        fault);
    // A caught exception replaces whatever the proxy wrote to hint with the fixed network-error
    // hint. True needs both a completed call and the service's own yes.
    if (!completed)
        hint = QString::fromUtf8(NetworkErrorHint);
    return completed && result;
}

bool SessionOperations::NAT_DATA_GetCloudDetail_CLIENT(const QString& cloudId, QString& hint,
                                                       CallFault* fault)
{
    if (!m_session.NatServiceReachable())
        return NotYetReachable(fault);
    bool result = false;
    WithNatProxy(
        m_settings,
        [&](TQZ_Tessel_ServerMethodsClient& proxy) {
            hint.clear();
            // The relay fields are cleared first for the same reason as in the login. Of the
            // answer, only the name, IPv4 address, listen port and token are kept; the IPv6
            // address, dashboard port, description and memo are dropped. The kept values are
            // stored even when the answer is false.
            m_session.SetRelayName(QString());
            m_session.SetRelayIPv4(QString());
            m_session.SetRelayListenPort(QString());
            m_session.SetRelayPrivilegeToken(QString());
            QString name, ipv4, ipv6, listenPort, dashBoardPort, token, description, memo;
            result = proxy.Orvel_Tessel_GetCloudDetail_CLIENT(
                m_session.SessionUserName(), m_session.SessionPassword(), m_session.MachineMAC(),
                m_session.MachineComputerName(), m_session.MachineDriveSerial(), cloudId, name, ipv4, ipv6,
                listenPort, dashBoardPort, token, description, memo, hint);
            m_session.SetRelayName(name);
            m_session.SetRelayIPv4(ipv4);
            m_session.SetRelayListenPort(listenPort);
            m_session.SetRelayPrivilegeToken(token);
        },
        fault);
    // Stays false when the call threw, because result was never assigned.
    return result;
}

bool SessionOperations::NAT_DATA_GetUserNatList_CLIENT(const QString& cloudId, const QString& userId,
                                                       QString& hint, MappingTable& out, CallFault* fault)
{
    if (!m_session.NatServiceReachable())
        return NotYetReachable(fault);
    bool result = false;
    WithNatProxy(
        m_settings,
        [&](TQZ_Tessel_ServerMethodsClient& proxy) {
            hint.clear();
            // The eleven out columns are passed in order. They become a QStringList in index order
            // 0 to 10 and are decoded only when the answer is true, so out stays unchanged on
            // failure.
            QString columns[11];
            result = proxy.Orvel_Tessel_GetUserNatList_CLIENT_20180321(
                m_session.SessionUserName(), m_session.SessionPassword(), m_session.MachineMAC(),
                m_session.MachineComputerName(), m_session.MachineDriveSerial(), cloudId, userId, columns[0],
                columns[1], columns[2], columns[3], columns[4], columns[5], columns[6], columns[7],
                columns[8], columns[9], columns[10], hint);
            if (result)
                out = MappingTable::FromColumns(QStringList(std::begin(columns), std::end(columns)));
        },
        fault);
    return result;
}

bool SessionOperations::NAT_DATA_ModUserNat_CLIENT(const QString& id, const QString& userId,
                                                   const QString& natNameCs, const QString& localIPv4,
                                                   const QString& localIPv6, const QString& localPort,
                                                   const QString& webAddress, QString& hint)
{
    // This operation has no fault parameter, so an unreachable service gives a plain false.
    if (!m_session.NatServiceReachable())
        return false;
    bool result = false;
    WithNatProxy(m_settings, [&](TQZ_Tessel_ServerMethodsClient& proxy) {
        hint.clear();
        result = proxy.Orvel_Tessel_ModUserNat_Client_20180312(
            m_session.SessionUserName(), m_session.SessionPassword(), m_session.MachineMAC(),
            m_session.MachineComputerName(), m_session.MachineDriveSerial(), id, userId, natNameCs, localIPv4,
            localIPv6, localPort, webAddress, hint);
    });
    return result;
}

bool SessionOperations::NAT_DATA_ModUserPWD_CLIENT(const QString& oldPassword, const QString& newPassword,
                                                   QString& hint)
{
    if (!m_session.NatServiceReachable())
        return false;
    bool result = false;
    WithNatProxy(m_settings, [&](TQZ_Tessel_ServerMethodsClient& proxy) {
        hint.clear();
        // Only the service is told of the change; the password the session holds is not updated
        // here.
        result = proxy.Orvel_Tessel_ModUserPWD_Client(
            m_session.SessionUserId(), m_session.SessionUserName(), oldPassword, newPassword,
            m_session.MachineMAC(), m_session.MachineComputerName(), m_session.MachineDriveSerial(),
            m_session.PublicIP(), hint);
    });
    return result;
}

bool SessionOperations::NAT_DATA_UserLogout_CLIENT()
{
    if (!m_session.NatServiceReachable())
        return false;
    bool result = false;
    WithNatProxy(m_settings, [&](TQZ_Tessel_ServerMethodsClient& proxy) {
        // The session's IDs are not cleared here, whatever the answer.
        result = proxy.Orvel_Tessel_UserLogout_Client(m_session.SessionUserId(), m_session.MachineMAC(),
                                                      m_session.MachineComputerName(),
                                                      m_session.MachineDriveSerial(), m_session.PublicIP());
    });
    return result;
}

void SessionOperations::NAT_DATA_HeartBeatfromYUN_CLIENT()
{
    // Reachability is checked on the calling thread when the heartbeat is requested; the queued
    // job does not check it again.
    if (!m_session.NatServiceReachable())
        return;
    // A heartbeat that fails is silent; the next one tries again.
    m_lane->Run([this] {
        WithNatProxy(m_settings, [&](TQZ_Tessel_ServerMethodsClient& proxy) {
            // The values as they stand now, not when the heartbeat was asked for.
            proxy.Orvel_Tessel_HeartBeat_Client(m_session.SessionUserId(), m_session.MachineMAC(),
                                                m_session.MachineComputerName(),
                                                m_session.MachineDriveSerial(), m_session.PublicIP());
        });
    });
}

bool SessionOperations::NAT_DATA_UserAvailable_CLIENT()
{
    // An unreachable service counts as available, so it does not stop the tunnel.
    if (!m_session.NatServiceReachable())
        return true;
    // Only the service's own "no" stops the tunnel: an error leaves it true.
    bool result = true;
    WithNatProxy(m_settings, [&](TQZ_Tessel_ServerMethodsClient& proxy) {
        result = proxy.Orvel_Tessel_UserAvailable(m_session.SessionUserId());
    });
    return result;
}

void SessionOperations::MyGetNetPublicIP()
{
    // Once per process: a failed fetch is not repeated.
    if (m_publicIpStarted.exchange(true))
        return;
    m_lane->Run([this] {
        // The address is cleared first, so readers during the fetch see an empty address rather
        // than an old one.
        m_session.SetPublicIP(QString());
        m_session.SetPublicIP(FetchPublicIP(m_settings.connectivityUrl, m_settings.publicIpUrl));
    });
}

void SessionOperations::InitMachineIdentity()
{
    // Runs synchronously on the calling thread; each std::string is taken as UTF-8 by
    // fromStdString.
    m_session.SetMachineMAC(QString::fromStdString(platform::MachineMac()));
    m_session.SetMachineDriveSerial(QString::fromStdString(platform::MachineDriveSerial()));
    m_session.SetMachineComputerName(QString::fromStdString(platform::MachineComputerName()));
}

bool CheckTcpReachable(const QString& host, int port)
{
    // The 500 ms limit applies to the TCP connection attempt; name resolution is not counted in
    // it.
    return platform::TcpConnectWithin(host.toStdString(), port, RelayProbeTimeoutMs);
}

} // namespace quillon
