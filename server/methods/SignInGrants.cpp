/*
 * Grants are database rows keyed by peer address, user id and relay id and stamped with wall-clock
 * seconds; checks and pruning compare those stamps with now minus the lifetime.
 */
#include "methods/SignInGrants.h"

namespace quillon::backend {

// Whole seconds since the epoch, the unit the stored stamps and cutoffs use.
std::int64_t SignInGrants::Now() const
{
    return std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
}

void SignInGrants::Grant(std::int64_t userId, const std::string& relayId, const std::string& peer)
{
    m_db.PutGrant(peer, userId, relayId, Now());
}

bool SignInGrants::CoversUser(std::int64_t userId, const std::string& relayId, const std::string& peer)
{
    return m_db.HasUserGrant(peer, userId, relayId, Now() - m_lifetime.count());
}

bool SignInGrants::CoversRelay(const std::string& relayId, const std::string& peer)
{
    return m_db.HasRelayGrant(peer, relayId, Now() - m_lifetime.count());
}

void SignInGrants::Prune()
{
    m_db.DeleteGrantsBefore(Now() - m_lifetime.count());
}

} // namespace quillon::backend
