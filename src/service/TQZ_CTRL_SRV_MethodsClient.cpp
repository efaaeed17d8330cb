#include "service/TQZ_CTRL_SRV_MethodsClient.h"

namespace quillon {

TQZ_CTRL_SRV_MethodsClient::~TQZ_CTRL_SRV_MethodsClient() = default;

bool TQZ_CTRL_SRV_MethodsClient::SERVER_GET_ADVER_TESSEL_JSON(const QString& SUSERNAME, QString& SADVTEXT,
                                                              QString& SHYPERLINK, QByteArray& fJA_AdvPHOTO)
{
    SADVTEXT.clear();
    SHYPERLINK.clear();
    fJA_AdvPHOTO.clear();
    ServerMethodCommand& c = Command(FSERVER_GET_ADVER_TESSEL_JSONCommand, RemoteMethodId::Advert);
    c.Parameter(0).SetWideString(SUSERNAME);
    c.ExecuteUpdate();
    // Convert the picture first: a bad byte array fails the call before any
    // output is filled.
    const QByteArray picture = JsonArrayToBytes(c.Parameter(3).GetJSONValue());
    SADVTEXT = c.Parameter(1).GetWideString();
    SHYPERLINK = c.Parameter(2).GetWideString();
    fJA_AdvPHOTO = picture;
    return c.Parameter(4).GetBoolean();
}

} // namespace quillon
