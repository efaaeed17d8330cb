#include "service/TUSERVER_ServerMethodsClient.h"

namespace quillon {

TUSERVER_ServerMethodsClient::~TUSERVER_ServerMethodsClient() = default;

bool TUSERVER_ServerMethodsClient::GetUpdateAddress_20171020(const QString& FSOFTNAME, const QString& FCSNAME,
                                                             const QString& FMAC, QString& FADDRESS)
{
    FADDRESS.clear();
    ServerMethodCommand& c =
        command(FGetUpdateAddress_20171020Command, PlatformServerClass, "GetUpdateAddress_20171020");
    c.Parameter(0).SetWideString(FSOFTNAME);
    c.Parameter(1).SetWideString(FCSNAME);
    c.Parameter(2).SetWideString(FMAC);
    c.ExecuteUpdate();
    FADDRESS = c.Parameter(3).GetWideString();
    return c.Parameter(4).GetBoolean();
}

} // namespace quillon
