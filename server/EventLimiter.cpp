/*
 * Grants an event only when both its user-id bucket and its address bucket hold a token. Allow
 * reads the injected clock once under the mutex, refills both buckets for the elapsed time, and
 * charges each one token only when neither is short, so a refusal costs nothing.
 */
#include "EventLimiter.h"

#include <algorithm>

namespace quillon::backend {

namespace {

// Buckets kept before full ones are dropped (a full bucket is the same as none).
constexpr std::size_t kPruneAbove = 100000;

} // namespace

EventLimiter::EventLimiter(Rates rates, std::function<Clock::time_point()> now)
    : m_rates(rates), m_now(std::move(now))
{
}

EventLimiter::Bucket& EventLimiter::Refill(std::unordered_map<std::string, Bucket>& buckets,
                                           const std::string& key, double perMinute, Clock::time_point now)
{
    // A first-seen key starts full and its refill is skipped.
    const auto [it, fresh] = buckets.try_emplace(key, Bucket{perMinute, now});
    Bucket& b = it->second;
    if (!fresh) {
        const double minutes = std::chrono::duration<double, std::ratio<60>>(now - b.refilled).count();
        // Example: at 30 per minute, a bucket at 0 gains 5 tokens after 10 seconds; the cap stops
        // idle time from saving more.
        b.tokens = std::min(perMinute, b.tokens + minutes * perMinute);
        b.refilled = now;
    }
    return b;
}

void EventLimiter::ForgetFullBuckets(Clock::time_point now)
{
    auto prune = [now](std::unordered_map<std::string, Bucket>& buckets, double perMinute) {
        std::erase_if(buckets, [&](const auto& entry) {
            const double minutes =
                std::chrono::duration<double, std::ratio<60>>(now - entry.second.refilled).count();
            // Erases buckets that would be full by now; Refill recreates them full, so nothing
            // changes for callers.
            return entry.second.tokens + minutes * perMinute >= perMinute;
        });
    };
    prune(m_users, m_rates.perUserPerMinute);
    prune(m_addresses, m_rates.perAddressPerMinute);
}

bool EventLimiter::Allow(std::int64_t userId, const std::string& address)
{
    std::lock_guard lock(m_mutex);
    const auto now = m_now();
    if (m_users.size() + m_addresses.size() > kPruneAbove)
        ForgetFullBuckets(now);
    Bucket& user = Refill(m_users, std::to_string(userId), m_rates.perUserPerMinute, now);
    Bucket& place = Refill(m_addresses, address, m_rates.perAddressPerMinute, now);
    if (user.tokens < 1 || place.tokens < 1)
        return false;
    user.tokens -= 1;
    place.tokens -= 1;
    return true;
}

} // namespace quillon::backend
