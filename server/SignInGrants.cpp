/*
 * Keeps sign-in grants in an ordered map keyed by (peer, user id), under one mutex. Grant stores
 * the relay id and the time, CoversUser checks one key exactly, and CoversRelay scans every grant
 * of one peer. An entry counts only while it is younger than m_lifetime. Expired entries are
 * removed only when Grant prunes, after the map has grown past 10000 entries.
 */
#include "SignInGrants.h"

namespace quillon::backend {

void SignInGrants::PruneLocked(Clock::time_point now)
{
    for (auto it = m_grants.begin(); it != m_grants.end();)
        it = now - it->second.granted > m_lifetime ? m_grants.erase(it) : std::next(it);
}

void SignInGrants::Grant(std::int64_t userId, const std::string& relayId, const std::string& peer)
{
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    if (m_grants.size() > 10000)
        PruneLocked(now);
    // A later grant for the same peer and user replaces the relay id and restarts the lifetime.
    m_grants[{peer, userId}] = Entry{relayId, now};
}

bool SignInGrants::CoversUser(std::int64_t userId, const std::string& relayId, const std::string& peer)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_grants.find({peer, userId});
    return it != m_grants.end() && it->second.relayId == relayId &&
           Clock::now() - it->second.granted <= m_lifetime;
}

bool SignInGrants::CoversRelay(const std::string& relayId, const std::string& peer)
{
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    // The map is sorted by peer and then by id, so INT64_MIN starts at that peer's first grant and
    // the loop stops at the first other peer.
    for (auto it = m_grants.lower_bound({peer, INT64_MIN}); it != m_grants.end() && it->first.first == peer;
         ++it)
        if (it->second.relayId == relayId && now - it->second.granted <= m_lifetime)
            return true;
    return false;
}

} // namespace quillon::backend
