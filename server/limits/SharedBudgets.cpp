/*
 * Provides the database-backed token buckets and sign-in passes, and the factories that build both
 * limiters' stores from them under fixed scope names. StoreRateLimiter asks the database on each
 * take. Keys found dry are kept in m_refusedUntil and refused locally until their next token is
 * due. StoreSignInPasses keeps passes it saw or wrote in m_known. Both maps are bounded by Bound,
 * and each object deletes expired rows at most once per kPruneInterval. The mutex guards only
 * these local maps and the prune times, and database calls run outside it.
 */
#include "limits/SharedBudgets.h"

#include <algorithm>

namespace quillon::backend {

namespace {

// Local memories held at most; beyond it the expired entries go, and if
// every one is live, all (the database still holds the truth).
constexpr std::size_t kMaxRemembered = 100000;

// Called before an insert. At the limit it drops the entries the predicate calls expired. If that
// still leaves the map full, it empties it, which costs only extra database round trips.
template <typename Map, typename Expired> void Bound(Map& map, Expired expired)
{
    if (map.size() < kMaxRemembered)
        return;
    std::erase_if(map, expired);
    if (map.size() >= kMaxRemembered)
        map.clear();
}

} // namespace

StoreRateLimiter::StoreRateLimiter(Database& db, std::string scope, Rate rate,
                                   std::function<WallClock::time_point()> now)
    : m_db(db), m_scope(std::move(scope)), m_rate(rate), m_now(std::move(now))
{
}

std::int64_t StoreRateLimiter::Millis(WallClock::time_point t) const
{
    // The bucket statements take times as milliseconds since the clock's epoch.
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

void StoreRateLimiter::PruneNowAndThen(WallClock::time_point now)
{
    {
        std::lock_guard lock(m_mutex);
        // Only the caller that moves m_nextPrune issues the delete, and the delete runs after the
        // lock is released. m_nextPrune starts at the epoch, so the first take prunes.
        if (now < m_nextPrune)
            return;
        m_nextPrune = now + kPruneInterval;
    }
    // The database needs burst and rate to tell which buckets have refilled.
    m_db.DeleteFullBuckets(m_scope, m_rate.burst, m_rate.perMinute, Millis(now));
}

bool StoreRateLimiter::TryTake(const std::string& key)
{
    if (m_rate.burst <= 0)
        return true;
    const auto now = m_now();
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_refusedUntil.find(key);
        if (it != m_refusedUntil.end()) {
            // Still inside the local refusal window, so the key is refused with no round trip.
            if (now < it->second)
                return false;
            m_refusedUntil.erase(it);
        }
    }
    PruneNowAndThen(now);
    const Database::TokenTake take =
        m_db.TakeToken(m_scope, key, m_rate.burst, m_rate.perMinute, Millis(now));
    if (take.taken)
        return true;
    // Dry: nothing changes here before its next token is due.
    auto wait = std::chrono::duration_cast<WallClock::duration>(kRefusalMemory);
    // The wait until the next whole token is (1 - tokensLeft) * 60 / perMinute seconds. For
    // example, 0.4 tokens left at 6 per minute gives 6 s, cut to the 2 s kRefusalMemory. With a
    // perMinute of zero the full 2 s applies.
    if (m_rate.perMinute > 0)
        wait = std::min(wait, std::chrono::duration_cast<WallClock::duration>(std::chrono::duration<double>(
                                  (1 - take.tokensLeft) * 60 / m_rate.perMinute)));
    std::lock_guard lock(m_mutex);
    // Windows that have already ended are the ones Bound may drop.
    Bound(m_refusedUntil, [now](const auto& entry) { return entry.second <= now; });
    m_refusedUntil[key] = now + wait;
    return false;
}

void StoreRateLimiter::GiveBack(const std::string& key)
{
    if (m_rate.burst <= 0)
        return;
    {
        std::lock_guard lock(m_mutex);
        // Clearing the local refusal lets this replica's next take ask the database again.
        m_refusedUntil.erase(key);
    }
    // Burst lets the database cap the returned token.
    m_db.ReturnToken(m_scope, key, m_rate.burst);
}

StoreSignInPasses::StoreSignInPasses(Database& db, std::chrono::seconds lifetime,
                                     std::function<WallClock::time_point()> now)
    : m_db(db), m_lifetime(lifetime), m_now(std::move(now))
{
}

std::int64_t StoreSignInPasses::Seconds(WallClock::time_point t) const
{
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

namespace {

// Addresses hold no line break, so the first one splits the key unambiguously.
std::string PassKey(const std::string& account, const std::string& address)
{
    return address + '\n' + account;
}

} // namespace

void StoreSignInPasses::Remember(const std::string& key, WallClock::time_point at)
{
    std::lock_guard lock(m_mutex);
    // Entries not seen for kPassMemory count as expired.
    Bound(m_known, [&](const auto& entry) { return at - entry.second.seen >= kPassMemory; });
    m_known[key].seen = at;
}

bool StoreSignInPasses::Holds(const std::string& account, const std::string& address)
{
    const auto now = m_now();
    const std::string key = PassKey(account, address);
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_known.find(key);
        // A pass seen here less than 60 s ago is answered without the database.
        if (it != m_known.end() && now - it->second.seen < kPassMemory)
            return true;
    }
    // The cutoff handed to the database is now minus the pass lifetime, in seconds since the
    // epoch.
    if (!m_db.HasSignInPass(account, address, Seconds(now - m_lifetime)))
        return false;
    Remember(key, now);
    return true;
}

void StoreSignInPasses::Grant(const std::string& account, const std::string& address)
{
    const auto now = m_now();
    const std::string key = PassKey(account, address);
    {
        // A pass written moments ago stands: its lifetime moves by less than
        // the memory's, and the owner's every sign-in costs no write.
        std::lock_guard lock(m_mutex);
        const auto it = m_known.find(key);
        if (it != m_known.end() && now - it->second.written < kPassMemory) {
            it->second.seen = now;
            return;
        }
    }
    bool prune = false;
    {
        std::lock_guard lock(m_mutex);
        // As in PruneNowAndThen, only the caller that moves m_nextPrune deletes old passes. The
        // first grant after start always prunes.
        if (now >= m_nextPrune) {
            m_nextPrune = now + StoreRateLimiter::kPruneInterval;
            prune = true;
        }
    }
    if (prune)
        m_db.DeleteSignInPassesBefore(Seconds(now - m_lifetime));
    m_db.PutSignInPass(account, address, Seconds(now));
    // Remember sets seen. Written is set next, so a grant for this key within kPassMemory skips
    // the database write.
    Remember(key, now);
    std::lock_guard lock(m_mutex);
    m_known[key].written = now;
}

void StoreSignInPasses::RevokeAllBut(const std::string& account, const std::string& keep)
{
    {
        // Keys are address, newline, account. A key belongs to this account only if it ends with
        // this suffix and that newline is its first one. So for account b, the key addr\na\nb
        // (account a\nb) is kept.
        const std::string suffix = '\n' + account;
        std::lock_guard lock(m_mutex);
        std::erase_if(m_known, [&](const auto& entry) {
            const std::string& key = entry.first;
            return key.size() > suffix.size() &&
                   key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0 &&
                   key.find('\n') == key.size() - suffix.size() && key != PassKey(account, keep);
        });
    }
    // The kept address's pass survives both locally and in the table.
    m_db.DeleteSignInPassesOf(account, keep);
}

SignInLimiter::Stores SharedSignInStores(Database& db, const SignInLimiter::Settings& settings,
                                         std::function<WallClock::time_point()> now)
{
    SignInLimiter::Stores stores;
    // The scope names separate the budgets in one shared table. Replicas sharing a scope must also
    // share its rate.
    stores.perAccount =
        std::make_unique<StoreRateLimiter>(db, "signin-account-address", settings.perAccount, now);
    stores.perAccountTotal =
        std::make_unique<StoreRateLimiter>(db, "signin-account", settings.perAccountTotal, now);
    stores.perAddress = std::make_unique<StoreRateLimiter>(db, "signin-address", settings.perAddress, now);
    // The lifetime is stored in whole seconds, so 24 h becomes 86400 s.
    stores.passes = std::make_unique<StoreSignInPasses>(
        db, std::chrono::duration_cast<std::chrono::seconds>(settings.successMemory), now);
    return stores;
}

EventLimiter::Stores SharedEventStores(Database& db, const EventLimiter::Rates& rates,
                                       std::function<WallClock::time_point()> now)
{
    EventLimiter::Stores stores;
    // As with the in-memory buckets, each burst equals its per-minute rate.
    stores.perUser = std::make_unique<StoreRateLimiter>(
        db, "event-user", Rate{rates.perUserPerMinute, rates.perUserPerMinute}, now);
    stores.perAddress = std::make_unique<StoreRateLimiter>(
        db, "event-address", Rate{rates.perAddressPerMinute, rates.perAddressPerMinute}, now);
    return stores;
}

} // namespace quillon::backend
