// Attempt budgets and sign-in passes kept in the database, for replicas
// that share one PostgreSQL server: a guesser who spreads its attempts over
// every replica meets the budgets of one. Each take is one statement that
// refills and takes at once (no two replicas share a token).
//
// A short memory in each process spares the database most round trips:
// - a key found dry is refused locally until its next token is due, at most
//   kRefusalMemory, so a guesser at full speed costs the database about one
//   statement per budget every two seconds;
// - a pass found (or granted) is trusted locally for kPassMemory.
// The price: a token handed back on another replica, or a pass revoked
// there, is seen here that much later.
//
// A database out of reach throws TemporaryFailure from every call: sign-ins
// are then refused with 503 (they fail closed).
#pragma once

#include "limits/EventLimiter.h"
#include "limits/RateLimiter.h"
#include "limits/SignInLimiter.h"
#include "limits/SignInPasses.h"
#include "storage/Database.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quillon::backend {

// Replicas may run on several machines: times are wall-clock times.
using WallClock = std::chrono::system_clock;

class StoreRateLimiter : public RateLimiter
{
public:
    static constexpr std::chrono::milliseconds kRefusalMemory{2000};
    // Buckets of the scope that have refilled leave the table this often.
    static constexpr std::chrono::minutes kPruneInterval{10};

    // scope names the budget; replicas that share a scope must share its rate.
    StoreRateLimiter(Database& db, std::string scope, Rate rate,
                     std::function<WallClock::time_point()> now = WallClock::now);

    bool TryTake(const std::string& key) override;
    void GiveBack(const std::string& key) override;

private:
    std::int64_t Millis(WallClock::time_point t) const;
    void PruneNowAndThen(WallClock::time_point now);

    Database& m_db;
    const std::string m_scope;
    const Rate m_rate;
    const std::function<WallClock::time_point()> m_now;
    std::mutex m_mutex;
    std::unordered_map<std::string, WallClock::time_point> m_refusedUntil;
    WallClock::time_point m_nextPrune{};
};

class StoreSignInPasses : public SignInPasses
{
public:
    static constexpr std::chrono::seconds kPassMemory{60};

    StoreSignInPasses(Database& db, std::chrono::seconds lifetime,
                      std::function<WallClock::time_point()> now = WallClock::now);

    bool Holds(const std::string& account, const std::string& address) override;
    void Grant(const std::string& account, const std::string& address) override;
    void RevokeAllBut(const std::string& account, const std::string& keep) override;

private:
    std::int64_t Seconds(WallClock::time_point t) const;
    // Remembers that the pass of key was seen (or written) at `at`.
    void Remember(const std::string& key, WallClock::time_point at);

    Database& m_db;
    const std::chrono::seconds m_lifetime;
    const std::function<WallClock::time_point()> m_now;
    std::mutex m_mutex;
    // Passes known to hold: when this process last saw each one in the
    // table, and when it last wrote it; keyed by address and account.
    struct Known
    {
        WallClock::time_point seen, written;
    };
    std::unordered_map<std::string, Known> m_known;
    WallClock::time_point m_nextPrune{};
};

// The sign-in limiter's budgets and passes in the database, under scopes
// named after each budget.
SignInLimiter::Stores SharedSignInStores(Database& db, const SignInLimiter::Settings& settings,
                                         std::function<WallClock::time_point()> now = WallClock::now);
// The event limiter's buckets in the database.
EventLimiter::Stores SharedEventStores(Database& db, const EventLimiter::Rates& rates,
                                       std::function<WallClock::time_point()> now = WallClock::now);

} // namespace quillon::backend
