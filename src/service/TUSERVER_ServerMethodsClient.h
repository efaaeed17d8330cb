// Proxy of the platform service (server class TUSERVER_ServerMethods).
#pragma once

#include "service/TDSAdminClient.h"

#include <QString>

namespace quillon {

class TUSERVER_ServerMethodsClient : public TDSAdminClient
{
public:
    using TDSAdminClient::TDSAdminClient;
    ~TUSERVER_ServerMethodsClient() override;

    bool GetUpdateAddress_20171020(const QString& FSOFTNAME, const QString& FCSNAME, const QString& FMAC,
                                   QString& FADDRESS);

private:
    // F<method>Command: the prepared command of each method, created on first
    // use (names of the service's generated client, kept).
    std::unique_ptr<ServerMethodCommand> FGetUpdateAddress_20171020Command;
};

} // namespace quillon
