#include "methods/PlatformMethods.h"

#include "methods/UpdateAddressCipher.h"

namespace quillon::backend {

void PlatformMethods::RegisterWith(RestDispatcher& dispatcher)
{
    // 0 FSOFTNAME 1 FCSNAME 2 FMAC → FADDRESS, result. Empty and false when no
    // address is set, which the client reads as "upgrade not available".
    dispatcher.Register(RemoteMethodId::UpdateAddress, [this](const RestDispatcher::CallArgs&) {
        const std::string url = m_db.GetSetting(kUpdateUrlSetting);
        if (url.empty())
            return QJsonArray{QString(), false};
        return QJsonArray{QString::fromStdString(UpdateAddressCipher::EncryptToHex(url, m_updateKey)), true};
    });
}

} // namespace quillon::backend
