/*
 * Asks the platform service for an update address: three texts go in, FADDRESS is filled as the
 * one output, and the service's Boolean result is returned.
 */
#include "service/TUSERVER_ServerMethodsClient.h"

namespace quillon {

TUSERVER_ServerMethodsClient::~TUSERVER_ServerMethodsClient() = default;

bool TUSERVER_ServerMethodsClient::GetUpdateAddress_20171020(const QString& FSOFTNAME, const QString& FCSNAME,
                                                             const QString& FMAC, QString& FADDRESS)
{
    return CallTextMethod(FGetUpdateAddress_20171020Command, RemoteMethodId::UpdateAddress,
                          {FSOFTNAME, FCSNAME, FMAC}, {&FADDRESS});
}

} // namespace quillon
