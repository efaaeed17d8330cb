/*
 * Charges one event against two token buckets, per user id and per address, and answers only yes
 * or no. The user bucket is taken first. When the address bucket then refuses, the user token is
 * handed back, so a refused event costs the user nothing. TemporaryFailure or DatabaseError from a
 * store becomes a refusal instead of reaching the caller.
 */
#include "limits/EventLimiter.h"

#include "storage/SqlConnection.h"
#include "storage/TemporaryFailure.h"

namespace quillon::backend {

namespace {

// Each bucket's burst equals its per-minute rate. For example, 30 per minute starts a user with 30
// tokens, refilled at one every 2 s. Each bucket keeps at most 100000 keys.
EventLimiter::Stores InMemory(const EventLimiter::Rates& rates,
                              const std::function<EventLimiter::Clock::time_point()>& now)
{
    EventLimiter::Stores stores;
    stores.perUser = std::make_unique<MemoryRateLimiter>(Rate{rates.perUserPerMinute, rates.perUserPerMinute},
                                                         100000, now);
    stores.perAddress = std::make_unique<MemoryRateLimiter>(
        Rate{rates.perAddressPerMinute, rates.perAddressPerMinute}, 100000, now);
    return stores;
}

} // namespace

EventLimiter::EventLimiter(Rates rates, std::function<Clock::time_point()> now)
    : EventLimiter(InMemory(rates, now))
{
}

EventLimiter::EventLimiter(Stores stores) : m_stores(std::move(stores)) {}

bool EventLimiter::Allow(std::int64_t userId, const std::string& address)
{
    // The stores take text keys, so the numeric id becomes its decimal string.
    const std::string user = std::to_string(userId);
    try {
        if (!m_stores.perUser->TryTake(user))
            return false;
        if (m_stores.perAddress->TryTake(address))
            return true;
        // A refused event costs the user's bucket nothing.
        m_stores.perUser->GiveBack(user);
        return false;
    } catch (const TemporaryFailure&) {
        return false;
    } catch (const DatabaseError&) {
        return false;
    }
}

} // namespace quillon::backend
