#include "SignInGrants.h"

void SignInGrants::PruneLocked(Clock::time_point now)
{
    for (auto it = grants_.begin(); it != grants_.end();)
        it = now - it->second.granted > lifetime_ ? grants_.erase(it) : std::next(it);
}

void SignInGrants::Grant(std::int64_t userId, const std::string& relayId, const std::string& peer)
{
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    if (grants_.size() > 10000)
        PruneLocked(now);
    grants_[{peer, userId}] = Entry{relayId, now};
}

bool SignInGrants::CoversUser(std::int64_t userId, const std::string& relayId, const std::string& peer)
{
    std::lock_guard lock(mutex_);
    const auto it = grants_.find({peer, userId});
    return it != grants_.end() && it->second.relayId == relayId &&
           Clock::now() - it->second.granted <= lifetime_;
}

bool SignInGrants::CoversRelay(const std::string& relayId, const std::string& peer)
{
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    for (auto it = grants_.lower_bound({peer, INT64_MIN}); it != grants_.end() && it->first.first == peer;
         ++it)
        if (it->second.relayId == relayId && now - it->second.granted <= lifetime_)
            return true;
    return false;
}
