#include "methods/ControlMethods.h"

namespace quillon::backend {

void ControlMethods::RegisterWith(RestDispatcher& dispatcher)
{
    // 0 SUSERNAME → SADVTEXT, SHYPERLINK, fJA_AdvPHOTO, result. Every user
    // sees the same advertisement.
    dispatcher.RegisterPrepared(RemoteMethodId::Advert, [this](const RestDispatcher::CallArgs& a) {
        if (!m_perAddress.TryTake(AddressKey(a.Peer())))
            return AdvertCache::NoAdvert();
        return m_advert.Answer();
    });
}

} // namespace quillon::backend
