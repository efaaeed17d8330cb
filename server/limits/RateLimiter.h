// Attempt budgets keyed by text (an account name, an address): a token
// bucket per key that holds up to `burst` tokens and refills `perMinute` of
// them a minute. Callers see only the interface, so the in-memory buckets
// below (one set per replica) can be swapped for shared ones later.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quillon::backend {

struct Rate
{
    double burst = 0;     // tokens a fresh key starts with; 0 turns the limit off
    double perMinute = 0; // refill
};

// The key a caller's address is counted under: IPv4 as it is, IPv6 cut to
// its /64, the block one subscriber usually holds.
std::string AddressKey(const std::string& peer);

class RateLimiter
{
public:
    virtual ~RateLimiter() = default;
    // Takes a token of key; false (and nothing taken) when it has none left.
    virtual bool TryTake(const std::string& key) = 0;
    // Returns a token taken by TryTake, for an attempt that turned out fine.
    virtual void GiveBack(const std::string& key) = 0;
};

class MemoryRateLimiter : public RateLimiter
{
public:
    using Clock = std::chrono::steady_clock;

    // maxKeys bounds the memory: beyond it, keys whose bucket has refilled
    // are forgotten (they are the same as new ones), and if every key is
    // still draining the oldest half goes, so the limiter errs on the side
    // of serving.
    explicit MemoryRateLimiter(Rate rate, std::size_t maxKeys = 100000,
                               std::function<Clock::time_point()> now = Clock::now);

    bool TryTake(const std::string& key) override;
    void GiveBack(const std::string& key) override;

private:
    struct Bucket
    {
        double tokens;
        Clock::time_point updated;
    };
    void Refill(Bucket& bucket, Clock::time_point now) const;
    void PruneLocked(Clock::time_point now);

    const Rate m_rate;
    const std::size_t m_maxKeys;
    const std::function<Clock::time_point()> m_now;
    std::mutex m_mutex;
    std::unordered_map<std::string, Bucket> m_buckets;
};

} // namespace quillon::backend
