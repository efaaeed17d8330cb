// How many events (logins, heartbeats, logouts) one user id and one address
// may write: heartbeat and logout need only a user id, so without a limit
// anyone could grow the event log as fast as the network allows. A token
// bucket per user id and per address, each refilled at its rate per minute
// and holding at most that many; an event is written only when both have a
// token. The answer to the client does not change, only what is recorded.
// Kept in memory per replica: a replica that restarts forgets, which costs at
// most one more minute's worth of events.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quillon::backend {

class EventLimiter
{
public:
    using Clock = std::chrono::steady_clock;

    struct Rates
    {
        double perUserPerMinute = 30;
        double perAddressPerMinute = 600; // many clients may share one address (office, carrier NAT)
    };

    explicit EventLimiter(Rates rates, std::function<Clock::time_point()> now = Clock::now);

    // True (and both buckets charged) when the event may be written.
    bool Allow(std::int64_t userId, const std::string& address);

private:
    struct Bucket
    {
        double tokens = 0;
        Clock::time_point refilled;
    };
    // Refills the bucket of key (a new one starts full) and returns it.
    static Bucket& Refill(std::unordered_map<std::string, Bucket>& buckets, const std::string& key,
                          double perMinute, Clock::time_point now);
    void ForgetFullBuckets(Clock::time_point now);

    Rates m_rates;
    std::function<Clock::time_point()> m_now;
    std::mutex m_mutex;
    std::unordered_map<std::string, Bucket> m_users, m_addresses;
};

} // namespace quillon::backend
