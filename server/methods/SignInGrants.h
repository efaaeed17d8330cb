// The client asks for relay details and the mapping list right after a login,
// but sends the user name and password of the PREVIOUS sign-in with them
// (empty at the first one, another account's after a switch). Those calls are
// therefore authorised by a recent successful login of the same account from
// the same address: the login leaves a grant that lasts a few minutes.
// Without it the relay token and the mapping table would be open to anyone
// who guesses an id. Grants live in the database, so the replica that answers
// the mapping list need not be the one that took the login.
#pragma once

#include "storage/Database.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace quillon::backend {

class SignInGrants
{
public:
    using Clock = std::chrono::system_clock; // shared by replicas on several machines

    explicit SignInGrants(Database& db, std::chrono::seconds lifetime = std::chrono::minutes(10))
        : m_db(db), m_lifetime(lifetime)
    {
    }

    void Grant(std::int64_t userId, const std::string& relayId, const std::string& peer);
    bool CoversUser(std::int64_t userId, const std::string& relayId, const std::string& peer);
    bool CoversRelay(const std::string& relayId, const std::string& peer);
    // Forgets the grants that have run out.
    void Prune();

private:
    std::int64_t Now() const;

    Database& m_db;
    std::chrono::seconds m_lifetime;
};

} // namespace quillon::backend
