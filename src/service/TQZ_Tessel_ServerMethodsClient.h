// Proxy of the NAT data service (server class TQZ_Tessel_ServerMethods).
#pragma once

#include "service/TDSAdminClient.h"

#include <QString>

namespace quillon {

// Each public method maps one service call onto parameters in declaration order. The const
// references are sent, the non-const QString references are emptied and then filled from the
// reply, and the bool return is the service's Boolean result. All methods share the one connection
// held by TDSAdminClient. A parameter list that does not match the service throws ServiceError
// only for the methods that go through CallTextMethod.
class TQZ_Tessel_ServerMethodsClient : public TDSAdminClient
{
public:
    using TDSAdminClient::TDSAdminClient;
    ~TQZ_Tessel_ServerMethodsClient() override;

    // OUT_DAYS, despite its name, is passed by value and sent as input ordinal 11. OUT_HINT is
    // read from ordinal 12 and the result from 13.
    bool Orvel_Tessel_UserLogin_CLIENT(const QString& SUSERNAME, const QString& SPWD, const QString& SMAC,
                                       const QString& SCOMPUTERNAME, const QString& SDRIVERSERIAL,
                                       const QString& SVERSION, const QString& SWEBIP, QString& OUT_SCLOUDID,
                                       QString& OUT_SUSERID, QString& OUT_SISFREE, QString& OUT_SEXPIRYDATE,
                                       qint32 OUT_DAYS, QString& OUT_HINT);
    // Five texts go in, and nothing comes back but the Boolean.
    bool Orvel_Tessel_UserLogout_Client(const QString& SUSERID, const QString& SMAC,
                                        const QString& SCOMPUTERNAME, const QString& SDRIVERSERIAL,
                                        const QString& SWEBIP);
    // Seven texts go in, and twelve texts are filled in declaration order, with OUT_HINT last.
    bool Orvel_Tessel_GetUserNatList_CLIENT_20180321(
        const QString& SUSERNAME, const QString& SPWD, const QString& SMAC, const QString& SCOMPUTERNAME,
        const QString& SDRIVERSERIAL, const QString& SCLOUDID, const QString& SUSERID, QString& OUT_SIDS,
        QString& OUT_SNATNAME_SRV, QString& OUT_SNATNAME_CS, QString& OUT_SNATPORTS, QString& OUT_SNATTYPES,
        QString& OUT_SLocalIPv4, QString& OUT_SLocalIPv6, QString& OUT_SLocalPort, QString& OUT_WebAddress,
        QString& OUT_Subdomain, QString& OUT_MEMO, QString& OUT_HINT);
    // Six texts go in, and nine texts about the relay come back, with OUT_HINT last.
    bool Orvel_Tessel_GetCloudDetail_CLIENT(const QString& SUSERNAME, const QString& SPWD,
                                            const QString& SMAC, const QString& SCOMPUTERNAME,
                                            const QString& SDRIVERSERIAL, const QString& SCLOUDID,
                                            QString& OUT_CloudName, QString& OUT_CloudIPv4,
                                            QString& OUT_CloudIPv6, QString& OUT_ListenPort,
                                            QString& OUT_DashBoardPort, QString& OUT_PrivilegeToken,
                                            QString& OUT_DESCRIPTION, QString& OUT_MEMO, QString& OUT_HINT);
    // Twelve texts go in, and only OUT_HINT comes back besides the Boolean.
    bool Orvel_Tessel_ModUserNat_Client_20180312(const QString& SUSERNAME, const QString& SPWD,
                                                 const QString& SMAC, const QString& SCOMPUTERNAME,
                                                 const QString& SDRIVERSERIAL, const QString& SID,
                                                 const QString& SUSERID, const QString& SNatName_CS,
                                                 const QString& SCSLocalIPv4, const QString& SCSLocalIPv6,
                                                 const QString& SCSLocalPort, const QString& SWEBADDRESS,
                                                 QString& OUT_HINT);
    // Takes the same parameters as the logout, in the same order.
    bool Orvel_Tessel_HeartBeat_Client(const QString& SUSERID, const QString& SMAC,
                                       const QString& SCOMPUTERNAME, const QString& SDRIVERSERIAL,
                                       const QString& SWEBIP);
    // Both the old and the new password are sent, and the reply is only OUT_HINT and the Boolean.
    bool Orvel_Tessel_ModUserPWD_Client(const QString& SUSERID, const QString& SUSERNAME,
                                        const QString& SPWD_OLD, const QString& SPWD_NEW, const QString& SMAC,
                                        const QString& SCOMPUTERNAME, const QString& SDRIVERSERIAL,
                                        const QString& SWEBIP, QString& OUT_HINT);
    // The only method taking a single input and returning nothing but the Boolean.
    bool Orvel_Tessel_UserAvailable(const QString& SUSERID);

private:
    // F<method>Command: the prepared command of each method, created on first
    // use (names of the service's generated client, kept).
    std::unique_ptr<ServerMethodCommand> FOrvel_Tessel_UserLogin_CLIENTCommand;
    // Each slot must belong to exactly one method. Command sets the command text only when it
    // creates the slot, so a slot shared by two methods would run the first method's text for
    // both.
    std::unique_ptr<ServerMethodCommand> FOrvel_Tessel_UserLogout_ClientCommand;
    std::unique_ptr<ServerMethodCommand> FOrvel_Tessel_GetUserNatList_CLIENT_20180321Command;
    std::unique_ptr<ServerMethodCommand> FOrvel_Tessel_GetCloudDetail_CLIENTCommand;
    std::unique_ptr<ServerMethodCommand> FOrvel_Tessel_ModUserNat_Client_20180312Command;
    std::unique_ptr<ServerMethodCommand> FOrvel_Tessel_HeartBeat_ClientCommand;
    std::unique_ptr<ServerMethodCommand> FOrvel_Tessel_ModUserPWD_ClientCommand;
    std::unique_ptr<ServerMethodCommand> FOrvel_Tessel_UserAvailableCommand;
};

} // namespace quillon
