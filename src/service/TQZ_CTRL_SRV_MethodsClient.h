// Proxy of the control service (server class TQZ_CTRL_SRV_Methods).
#pragma once

#include "service/TDSAdminClient.h"

#include <QByteArray>
#include <QString>

namespace quillon {

class TQZ_CTRL_SRV_MethodsClient : public TDSAdminClient
{
public:
    using TDSAdminClient::TDSAdminClient;
    ~TQZ_CTRL_SRV_MethodsClient() override;

    // fJA_AdvPHOTO arrives as a JSON byte array; it is handed back as the
    // picture's bytes in file order.
    bool SERVER_GET_ADVER_TESSEL_JSON(const QString& SUSERNAME, QString& SADVTEXT, QString& SHYPERLINK,
                                      QByteArray& fJA_AdvPHOTO);

private:
    // F<method>Command: the prepared command of each method, created on first
    // use (names of the service's generated client, kept).
    std::unique_ptr<ServerMethodCommand> FSERVER_GET_ADVER_TESSEL_JSONCommand;
};

} // namespace quillon
