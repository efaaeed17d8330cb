// How many events (logins, heartbeats, logouts) one user id and one address
// may write: heartbeat and logout need only a user id, so without a limit
// anyone could grow the event log as fast as the network allows. A token
// bucket per user id and per address, each refilled at its rate per minute
// and holding at most that many; an event is written only when both have a
// token. The answer to the client does not change, only what is recorded.
// The buckets are kept in this process, or in the database replicas share
// (see SharedBudgets.h); a process that restarts forgets its own, which
// costs at most one more minute's worth of events.
#pragma once

#include "limits/RateLimiter.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quillon::backend {

class EventLimiter
{
public:
    using Clock = MemoryRateLimiter::Clock;

    struct Rates
    {
        double perUserPerMinute = 30;
        double perAddressPerMinute = 600; // many clients may share one address (office, carrier NAT)
    };
    struct Stores
    {
        std::unique_ptr<RateLimiter> perUser, perAddress;
    };

    explicit EventLimiter(Rates rates, std::function<Clock::time_point()> now = Clock::now);
    explicit EventLimiter(Stores stores);

    // True (and both buckets charged) when the event may be written. A store
    // that cannot be asked lets nothing be written, and the call it counts
    // for is answered as usual.
    bool Allow(std::int64_t userId, const std::string& address);

private:
    Stores m_stores;
};

} // namespace quillon::backend
