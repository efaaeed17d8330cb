/*
 * Calls each method of the NAT data service through a command kept in its own member slot. Every
 * method except the login goes through CallTextMethod, which passes the inputs and output pointers
 * in the order of the service's parameter ordinals. The login sets and reads its parameters
 * itself, by fixed ordinals, because one integer sits among its texts.
 */
#include "service/TQZ_Tessel_ServerMethodsClient.h"

namespace quillon {

TQZ_Tessel_ServerMethodsClient::~TQZ_Tessel_ServerMethodsClient() = default;

bool TQZ_Tessel_ServerMethodsClient::Orvel_Tessel_UserLogin_CLIENT(
    const QString& SUSERNAME, const QString& SPWD, const QString& SMAC, const QString& SCOMPUTERNAME,
    const QString& SDRIVERSERIAL, const QString& SVERSION, const QString& SWEBIP, QString& OUT_SCLOUDID,
    QString& OUT_SUSERID, QString& OUT_SISFREE, QString& OUT_SEXPIRYDATE, qint32 OUT_DAYS, QString& OUT_HINT)
{
    // The one method with an integer among its texts (OUT_DAYS, an input
    // between the outputs), so its parameters are set one by one.
    const std::initializer_list<QString*> outputs = {&OUT_SCLOUDID, &OUT_SUSERID, &OUT_SISFREE,
                                                     &OUT_SEXPIRYDATE};
    // The outputs and the hint are cleared before the command is fetched, so even a throwing
    // Command leaves no stale values.
    for (QString* out : outputs)
        out->clear();
    OUT_HINT.clear();
    // Unlike CallTextMethod, this method checks no parameter directions.
    ServerMethodCommand& c = Command(FOrvel_Tessel_UserLogin_CLIENTCommand, RemoteMethodId::UserLogin);
    int k = 0;
    // k advances over the seven inputs, ordinals 0 to 6, while ordinals 11 to 13 are set and read
    // by fixed number.
    for (const QString& value : {SUSERNAME, SPWD, SMAC, SCOMPUTERNAME, SDRIVERSERIAL, SVERSION, SWEBIP})
        c.Parameter(k++).SetWideString(value);
    // OUT_DAYS is taken by value and only sent; nothing is read back into it.
    c.Parameter(11).SetInt32(OUT_DAYS);
    c.ExecuteUpdate();
    // k is 7 here, so the four outputs land at ordinals 7 to 10. Adding an input would shift them
    // into the fixed ordinals 11 to 13.
    for (QString* out : outputs)
        *out = c.Parameter(k++).GetWideString();
    OUT_HINT = c.Parameter(12).GetWideString();
    return c.Parameter(13).GetBoolean();
}

bool TQZ_Tessel_ServerMethodsClient::Orvel_Tessel_UserLogout_Client(const QString& SUSERID,
                                                                    const QString& SMAC,
                                                                    const QString& SCOMPUTERNAME,
                                                                    const QString& SDRIVERSERIAL,
                                                                    const QString& SWEBIP)
{
    // No outputs: five inputs at ordinals 0 to 4, then the Boolean result at ordinal 5.
    return CallTextMethod(FOrvel_Tessel_UserLogout_ClientCommand, RemoteMethodId::UserLogout,
                          {SUSERID, SMAC, SCOMPUTERNAME, SDRIVERSERIAL, SWEBIP}, {});
}

bool TQZ_Tessel_ServerMethodsClient::Orvel_Tessel_GetUserNatList_CLIENT_20180321(
    const QString& SUSERNAME, const QString& SPWD, const QString& SMAC, const QString& SCOMPUTERNAME,
    const QString& SDRIVERSERIAL, const QString& SCLOUDID, const QString& SUSERID, QString& OUT_SIDS,
    QString& OUT_SNATNAME_SRV, QString& OUT_SNATNAME_CS, QString& OUT_SNATPORTS, QString& OUT_SNATTYPES,
    QString& OUT_SLocalIPv4, QString& OUT_SLocalIPv6, QString& OUT_SLocalPort, QString& OUT_WebAddress,
    QString& OUT_Subdomain, QString& OUT_MEMO, QString& OUT_HINT)
{
    // Seven inputs at ordinals 0 to 6, then twelve outputs at 7 to 18 with the hint last, and the
    // result at 19.
    return CallTextMethod(FOrvel_Tessel_GetUserNatList_CLIENT_20180321Command, RemoteMethodId::MappingList,
                          {SUSERNAME, SPWD, SMAC, SCOMPUTERNAME, SDRIVERSERIAL, SCLOUDID, SUSERID},
                          {&OUT_SIDS, &OUT_SNATNAME_SRV, &OUT_SNATNAME_CS, &OUT_SNATPORTS, &OUT_SNATTYPES,
                           &OUT_SLocalIPv4, &OUT_SLocalIPv6, &OUT_SLocalPort, &OUT_WebAddress, &OUT_Subdomain,
                           &OUT_MEMO, &OUT_HINT});
}

bool TQZ_Tessel_ServerMethodsClient::Orvel_Tessel_GetCloudDetail_CLIENT(
    const QString& SUSERNAME, const QString& SPWD, const QString& SMAC, const QString& SCOMPUTERNAME,
    const QString& SDRIVERSERIAL, const QString& SCLOUDID, QString& OUT_CloudName, QString& OUT_CloudIPv4,
    QString& OUT_CloudIPv6, QString& OUT_ListenPort, QString& OUT_DashBoardPort, QString& OUT_PrivilegeToken,
    QString& OUT_DESCRIPTION, QString& OUT_MEMO, QString& OUT_HINT)
{
    // Six inputs at ordinals 0 to 5, then nine outputs at 6 to 14 ending with the hint, and the
    // result at 15.
    return CallTextMethod(FOrvel_Tessel_GetCloudDetail_CLIENTCommand, RemoteMethodId::RelayDetails,
                          {SUSERNAME, SPWD, SMAC, SCOMPUTERNAME, SDRIVERSERIAL, SCLOUDID},
                          {&OUT_CloudName, &OUT_CloudIPv4, &OUT_CloudIPv6, &OUT_ListenPort,
                           &OUT_DashBoardPort, &OUT_PrivilegeToken, &OUT_DESCRIPTION, &OUT_MEMO, &OUT_HINT});
}

bool TQZ_Tessel_ServerMethodsClient::Orvel_Tessel_ModUserNat_Client_20180312(
    const QString& SUSERNAME, const QString& SPWD, const QString& SMAC, const QString& SCOMPUTERNAME,
    const QString& SDRIVERSERIAL, const QString& SID, const QString& SUSERID, const QString& SNatName_CS,
    const QString& SCSLocalIPv4, const QString& SCSLocalIPv6, const QString& SCSLocalPort,
    const QString& SWEBADDRESS, QString& OUT_HINT)
{
    // Twelve inputs at ordinals 0 to 11, the hint at 12 and the result at 13.
    return CallTextMethod(FOrvel_Tessel_ModUserNat_Client_20180312Command, RemoteMethodId::EditMapping,
                          {SUSERNAME, SPWD, SMAC, SCOMPUTERNAME, SDRIVERSERIAL, SID, SUSERID, SNatName_CS,
                           SCSLocalIPv4, SCSLocalIPv6, SCSLocalPort, SWEBADDRESS},
                          {&OUT_HINT});
}

bool TQZ_Tessel_ServerMethodsClient::Orvel_Tessel_HeartBeat_Client(const QString& SUSERID,
                                                                   const QString& SMAC,
                                                                   const QString& SCOMPUTERNAME,
                                                                   const QString& SDRIVERSERIAL,
                                                                   const QString& SWEBIP)
{
    // The same parameter shape as the logout (five inputs, result at ordinal 5), but on its own
    // command slot.
    return CallTextMethod(FOrvel_Tessel_HeartBeat_ClientCommand, RemoteMethodId::HeartBeat,
                          {SUSERID, SMAC, SCOMPUTERNAME, SDRIVERSERIAL, SWEBIP}, {});
}

bool TQZ_Tessel_ServerMethodsClient::Orvel_Tessel_ModUserPWD_Client(
    const QString& SUSERID, const QString& SUSERNAME, const QString& SPWD_OLD, const QString& SPWD_NEW,
    const QString& SMAC, const QString& SCOMPUTERNAME, const QString& SDRIVERSERIAL, const QString& SWEBIP,
    QString& OUT_HINT)
{
    // Eight inputs at ordinals 0 to 7, the hint at 8 and the result at 9.
    return CallTextMethod(
        FOrvel_Tessel_ModUserPWD_ClientCommand, RemoteMethodId::ChangePassword,
        {SUSERID, SUSERNAME, SPWD_OLD, SPWD_NEW, SMAC, SCOMPUTERNAME, SDRIVERSERIAL, SWEBIP}, {&OUT_HINT});
}

bool TQZ_Tessel_ServerMethodsClient::Orvel_Tessel_UserAvailable(const QString& SUSERID)
{
    // One input at ordinal 0 and the result at ordinal 1.
    return CallTextMethod(FOrvel_Tessel_UserAvailableCommand, RemoteMethodId::UserAvailable, {SUSERID}, {});
}

} // namespace quillon
