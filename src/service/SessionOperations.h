// The session operations of the NAT data service. Each opens its own
// connection, makes exactly one remote call, catches every error and returns a
// Boolean; none of them throws.
#pragma once

#include "service/ServiceSettings.h"

#include <QString>

namespace quillon {

class SessionState;

class SessionOperations
{
public:
    SessionOperations(SessionState& session, ServiceSettings settings);

    SessionState& session() { return m_session; }
    const ServiceSettings& settings() const { return m_settings; }

    bool NAT_DATA_UserLogin_CLIENT(const QString& userName, const QString& password, QString& hint);
    bool NAT_DATA_GetCloudDetail_CLIENT(const QString& cloudId, QString& hint);
    bool NAT_DATA_GetUserNatList_CLIENT(const QString& cloudId, const QString& userId, QString& hint);
    bool NAT_DATA_ModUserNat_CLIENT(const QString& id, const QString& userId, const QString& natNameCs,
                                    const QString& localIPv4, const QString& localIPv6, const QString& localPort,
                                    const QString& webAddress, QString& hint);
    bool NAT_DATA_ModUserPWD_CLIENT(const QString& oldPassword, const QString& newPassword, QString& hint);
    bool NAT_DATA_UserLogout_CLIENT();

    // Starts one background heartbeat when the NAT data service is reachable;
    // returns at once.
    void NAT_DATA_HeartBeatfromYUN_CLIENT();
    // False only when the service answers that the account is not available.
    bool NAT_DATA_UserAvailable_CLIENT();
    // Starts the background fetch of the public address; returns at once.
    void MyGetNetPublicIP();
    // Fills the machine identity of the session.
    void InitMachineIdentity();

private:
    SessionState& m_session;
    ServiceSettings m_settings;
};

// A TCP connection to host:port could be opened within 500 ms.
bool CheckTcpReachable(const QString& host, int port);

} // namespace quillon
