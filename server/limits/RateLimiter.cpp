/*
 * Turns peer addresses into budget keys and keeps one token bucket per key in a mutex-guarded map.
 * Buckets are refilled lazily, from the time elapsed since their last update, whenever a key is
 * touched. TryTake creates a full bucket for an unseen key, pruning the map first once it holds
 * maxKeys entries. GiveBack only tops up a bucket that still exists.
 */
#include "limits/RateLimiter.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace quillon::backend {

std::string AddressKey(const std::string& peer)
{
    in6_addr address{};
    // Text with no colon, or that does not parse as IPv6, is used verbatim as its own key.
    if (peer.find(':') == std::string::npos || inet_pton(AF_INET6, peer.c_str(), &address) != 1)
        return peer;
    if (IN6_IS_ADDR_V4MAPPED(&address)) // an IPv4 caller on a dual-stack socket
        return peer;
    // Zeroing the last 8 bytes keeps the /64 prefix. For example, 2001:db8:1:2:aa:bb:cc:dd becomes
    // the key 2001:db8:1:2::/64.
    std::memset(address.s6_addr + 8, 0, 8);
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &address, text, sizeof text);
    return std::string(text) + "/64";
}

MemoryRateLimiter::MemoryRateLimiter(Rate rate, std::size_t maxKeys, std::function<Clock::time_point()> now)
    : m_rate(rate), m_maxKeys(std::max<std::size_t>(maxKeys, 2)), m_now(std::move(now))
{
}

void MemoryRateLimiter::Refill(Bucket& bucket, Clock::time_point now) const
{
    // Elapsed time is measured in minutes, so 30 s at 6 per minute adds 3 tokens, capped at burst.
    // A negative span counts as zero.
    const double minutes = std::chrono::duration<double, std::ratio<60>>(now - bucket.updated).count();
    bucket.tokens = std::min(m_rate.burst, bucket.tokens + std::max(0.0, minutes) * m_rate.perMinute);
    bucket.updated = now;
}

void MemoryRateLimiter::PruneLocked(Clock::time_point now)
{
    for (auto it = m_buckets.begin(); it != m_buckets.end();) {
        Refill(it->second, now);
        // A bucket back at burst answers exactly like an unseen key, so dropping it changes no
        // result.
        it = it->second.tokens >= m_rate.burst ? m_buckets.erase(it) : std::next(it);
    }
    if (m_buckets.size() < m_maxKeys)
        return;
    std::vector<Clock::time_point> times;
    times.reserve(m_buckets.size());
    for (const auto& entry : m_buckets)
        times.push_back(entry.second.updated);
    // The median last-update time splits the map, and every bucket updated at or before it goes.
    // That removes at least half the map, for example about 50000 of 100000 keys.
    auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    for (auto it = m_buckets.begin(); it != m_buckets.end();)
        it = it->second.updated <= *middle ? m_buckets.erase(it) : std::next(it);
}

bool MemoryRateLimiter::TryTake(const std::string& key)
{
    // A burst of zero or less lets every take through and stores nothing.
    if (m_rate.burst <= 0)
        return true;
    const auto now = m_now();
    std::lock_guard lock(m_mutex);
    auto it = m_buckets.find(key);
    if (it == m_buckets.end()) {
        if (m_buckets.size() >= m_maxKeys)
            PruneLocked(now);
        // A new key starts full and is charged at once, so a burst of 10 leaves 9.
        it = m_buckets.emplace(key, Bucket{m_rate.burst, now}).first;
    } else {
        Refill(it->second, now);
    }
    // Fractional tokens count as none, so 0.9 tokens refuses.
    if (it->second.tokens < 1)
        return false;
    it->second.tokens -= 1;
    return true;
}

void MemoryRateLimiter::GiveBack(const std::string& key)
{
    if (m_rate.burst <= 0)
        return;
    std::lock_guard lock(m_mutex);
    const auto it = m_buckets.find(key);
    if (it != m_buckets.end())
        it->second.tokens = std::min(m_rate.burst, it->second.tokens + 1);
}

} // namespace quillon::backend
