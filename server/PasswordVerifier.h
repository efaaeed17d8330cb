// Checks passwords against stored hashes, remembering the last success per
// account as a keyed tag (HMAC-SHA256 under a key that lives only in this
// process), so the repeated checks of one sign-in sequence cost one key
// derivation instead of three. A changed password changes the stored hash and
// with it the tag, so an old entry can never match again.
#pragma once

#include "PasswordHash.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quillon::backend {

class PasswordVerifier
{
public:
    PasswordVerifier();

    bool Verify(std::int64_t accountId, const PasswordRecord& record, const std::string& password);
    // Spends the time of a real check, so a refusal for an unknown account name
    // takes as long as one for a wrong password.
    void VerifyNothing(const std::string& password);

private:
    std::string Tag(const PasswordRecord& record, const std::string& password) const;

    std::string m_key;
    PasswordRecord m_dummy;
    std::mutex m_mutex;
    std::unordered_map<std::int64_t, std::string> m_verified;
};

} // namespace quillon::backend
