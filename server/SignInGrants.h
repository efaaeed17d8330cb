// The client asks for relay details and the mapping list right after a login,
// but sends the user name and password of the PREVIOUS sign-in with them
// (empty at the first one, another account's after a switch). Those calls are
// therefore authorised by a recent successful login of the same account from
// the same address: the login leaves a grant here that lasts a few minutes.
// Without it the relay token and the mapping table would be open to anyone
// who guesses an id.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace quillon::backend {

class SignInGrants
{
public:
    using Clock = std::chrono::steady_clock;

    explicit SignInGrants(std::chrono::seconds lifetime = std::chrono::minutes(10)) : m_lifetime(lifetime) {}

    void Grant(std::int64_t userId, const std::string& relayId, const std::string& peer);
    bool CoversUser(std::int64_t userId, const std::string& relayId, const std::string& peer);
    bool CoversRelay(const std::string& relayId, const std::string& peer);

private:
    struct Entry
    {
        std::string relayId;
        Clock::time_point granted;
    };
    void PruneLocked(Clock::time_point now);

    std::chrono::seconds m_lifetime;
    std::mutex m_mutex;
    std::map<std::pair<std::string, std::int64_t>, Entry> m_grants; // (peer, user id)
};

} // namespace quillon::backend
