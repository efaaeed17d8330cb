// Checks passwords against stored hashes, remembering the last success per
// account as a keyed tag (HMAC-SHA256 under a key that lives only in this
// process), so the repeated checks of one sign-in sequence cost one key
// derivation instead of three. A changed password changes the stored hash and
// with it the tag, so an old entry can never match again.
//
// Key derivations are the one expensive thing the back end does, so they
// share a fixed number of slots: the HTTP front gives the calls that always
// derive (sign-in, mapping edit, password change) a lane of that many
// threads of their own, which wait for a slot; calls served by the ordinary
// workers that may derive now and then (a credential fallback) only take a
// free slot and are refused when there is none, so a flood of guesses can
// never occupy the threads heartbeats run on.
#pragma once

#include "passwords/PasswordHash.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace quillon::backend {

class PasswordVerifier
{
public:
    enum class Wait { ForSlot, No };

    explicit PasswordVerifier(unsigned slots = DefaultSlots());

    // Half the cores, at least one: the other half stays free for everything else.
    static unsigned DefaultSlots();

    // nullopt: wait is No and every slot is taken (nothing was checked).
    std::optional<bool> Verify(std::int64_t accountId, const PasswordRecord& record,
                               const std::string& password, Wait wait = Wait::ForSlot);
    // Spends the time of a real check, so a refusal for an unknown account name
    // takes as long as one for a wrong password. False when it found no slot.
    bool VerifyNothing(const std::string& password, Wait wait = Wait::ForSlot);
    // A new record for password (a derivation too, so it waits for a slot).
    PasswordRecord MakeRecord(const std::string& password);

    unsigned Slots() const { return m_slots; }

private:
    std::string Tag(const PasswordRecord& record, const std::string& password) const;
    bool Acquire(Wait wait);
    void Release();
    // Gives an acquired slot back however the derivation ends.
    struct SlotRelease
    {
        PasswordVerifier& verifier;
        ~SlotRelease() { verifier.Release(); }
    };

    const unsigned m_slots;
    std::string m_key;
    PasswordRecord m_dummy;
    std::mutex m_mutex;
    std::condition_variable m_slotFreed;
    unsigned m_busy = 0;
    std::unordered_map<std::int64_t, std::string> m_verified;
};

} // namespace quillon::backend
