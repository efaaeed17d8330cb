// The control service (ControlServerClass): the advertisement.
#pragma once

#include "http/RestDispatcher.h"
#include "limits/RateLimiter.h"
#include "methods/AdvertCache.h"
#include "storage/Database.h"

namespace quillon::backend {

class ControlMethods
{
public:
    // perAddress: advertisement answers per caller address; a caller over it
    // is told there is none, which the client takes in its stride.
    ControlMethods(Database& db, Rate perAddress) : m_advert(db), m_perAddress(perAddress) {}
    void RegisterWith(RestDispatcher& dispatcher);

private:
    AdvertCache m_advert;
    MemoryRateLimiter m_perAddress;
};

} // namespace quillon::backend
