// The session operations of the NAT data service. Each opens its own
// connection, makes exactly one remote call, catches every error and returns a
// Boolean; none of them throws.
#pragma once

#include "service/ServiceSettings.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>

namespace quillon {

class RemoteWorker;
class SessionState;
struct CallFault;
struct MappingTable;

// The two fixed hints of the login. The login's hint carries them as written,
// like a service's own words; the screens translate them where they show them
// (the status log keeps them as written).
inline constexpr const char* NetworkDownHint = QT_TRANSLATE_NOOP("SessionOperations", "网络不通！请检查！");
inline constexpr const char* NetworkErrorHint =
    QT_TRANSLATE_NOOP("SessionOperations", "网络访问异常！请稍后再试！");

class SessionOperations
{
public:
    SessionOperations(SessionState& session, ServiceSettings settings);
    // Gives up the heartbeat or address fetch under way (within about a
    // second) and waits for it.
    ~SessionOperations();
    SessionOperations(const SessionOperations&) = delete;
    SessionOperations& operator=(const SessionOperations&) = delete;

    SessionState& Session() { return m_session; }
    const ServiceSettings& Settings() const { return m_settings; }

    // fault, when given, hears when a failure was the service's not being
    // reached rather than its answer.
    bool NAT_DATA_UserLogin_CLIENT(const QString& userName, const QString& password, QString& hint,
                                   CallFault* fault = nullptr);
    bool NAT_DATA_GetCloudDetail_CLIENT(const QString& cloudId, QString& hint, CallFault* fault = nullptr);
    // Fills out with the decoded table on success and leaves it as it was
    // otherwise; the session is not touched.
    bool NAT_DATA_GetUserNatList_CLIENT(const QString& cloudId, const QString& userId, QString& hint,
                                        MappingTable& out, CallFault* fault = nullptr);
    bool NAT_DATA_ModUserNat_CLIENT(const QString& id, const QString& userId, const QString& natNameCs,
                                    const QString& localIPv4, const QString& localIPv6,
                                    const QString& localPort, const QString& webAddress, QString& hint);
    bool NAT_DATA_ModUserPWD_CLIENT(const QString& oldPassword, const QString& newPassword, QString& hint);
    bool NAT_DATA_UserLogout_CLIENT();

    // Sends one heartbeat on the background lane when the NAT data service is
    // reachable; returns at once.
    void NAT_DATA_HeartBeatfromYUN_CLIENT();
    // False only when the service answers that the account is not available.
    bool NAT_DATA_UserAvailable_CLIENT();
    // Fetches the public address on the background lane; returns at once.
    void MyGetNetPublicIP();
    // Fills the machine identity of the session.
    void InitMachineIdentity();

private:
    SessionState& m_session;
    ServiceSettings m_settings;
    std::atomic<bool> m_publicIpStarted{false};
    // The calls nobody waits for (the heartbeat, the public address) run
    // here, one after the other, beside the sign-in's worker so that they
    // never queue behind a sign-in. Last: it goes first.
    std::unique_ptr<RemoteWorker> m_lane;
};

// A TCP connection to host:port could be opened within 500 ms (name
// resolution comes on top). Every failure is false.
bool CheckTcpReachable(const QString& host, int port);

} // namespace quillon
