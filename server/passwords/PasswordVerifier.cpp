/*
 * Verify first compares the account's remembered tag with the tag of this record and password, and
 * answers true without a slot when they are equal. Otherwise it takes a hashing slot, derives, and
 * remembers the tag only on a match. Slots are a counter guarded by the mutex plus a condition
 * variable. Acquire waits for a free slot or, with Wait::No, gives up when all are taken.
 * SlotRelease gives the slot back when the derivation ends, even by an exception.
 */
#include "passwords/PasswordVerifier.h"

#include <nettle/hmac.h>

#include <algorithm>
#include <thread>

namespace quillon::backend {

namespace {
// The bound on remembered accounts: when it is reached the whole map is cleared rather than one
// entry evicted, so the next check of every account derives again.
constexpr std::size_t kMaxRemembered = 100000;
}

unsigned PasswordVerifier::DefaultSlots()
{
    return std::max(1u, std::thread::hardware_concurrency() / 2);
}

PasswordVerifier::PasswordVerifier(unsigned slots)
    : m_slots(std::max(1u, slots)), m_key(PasswordHash::RandomBytes(32)),
      m_dummy(PasswordHash::Make(PasswordHash::RandomBytes(16)))
{
}

std::string PasswordVerifier::Tag(const PasswordRecord& record, const std::string& password) const
{
    hmac_sha256_ctx ctx;
    hmac_sha256_set_key(&ctx, m_key.size(), reinterpret_cast<const uint8_t*>(m_key.data()));
    // A separator follows the count so its digits cannot run into the salt bytes.
    const std::string iterations = std::to_string(record.iterations) + ":";
    hmac_sha256_update(&ctx, iterations.size(), reinterpret_cast<const uint8_t*>(iterations.data()));
    hmac_sha256_update(&ctx, record.salt.size(), reinterpret_cast<const uint8_t*>(record.salt.data()));
    hmac_sha256_update(&ctx, record.hash.size(), reinterpret_cast<const uint8_t*>(record.hash.data()));
    hmac_sha256_update(&ctx, password.size(), reinterpret_cast<const uint8_t*>(password.data()));
    std::string tag(SHA256_DIGEST_SIZE, '\0');
    hmac_sha256_digest(&ctx, tag.size(), reinterpret_cast<uint8_t*>(tag.data()));
    return tag;
}

bool PasswordVerifier::Acquire(Wait wait)
{
    std::unique_lock lock(m_mutex);
    // With Wait::No a full set of slots is refused at once; otherwise the wait below blocks until
    // Release frees one.
    if (wait == Wait::No && m_busy >= m_slots)
        return false;
    m_slotFreed.wait(lock, [this] { return m_busy < m_slots; });
    ++m_busy;
    return true;
}

void PasswordVerifier::Release()
{
    {
        std::lock_guard lock(m_mutex);
        --m_busy;
    }
    // Notified after unlocking; one waiter is enough, since exactly one slot came free.
    m_slotFreed.notify_one();
}

std::optional<bool> PasswordVerifier::Verify(std::int64_t accountId, const PasswordRecord& record,
                                             const std::string& password, Wait wait)
{
    const std::string tag = Tag(record, password);
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_verified.find(accountId);
        if (it != m_verified.end() && it->second == tag)
            return true;
    }
    if (!Acquire(wait))
        return std::nullopt;
    const bool match = [&] {
        const SlotRelease release{*this};
        return PasswordHash::Verify(record, password);
    }();
    if (!match)
        return false;
    std::lock_guard lock(m_mutex);
    if (m_verified.size() >= kMaxRemembered)
        m_verified.clear();
    m_verified[accountId] = tag;
    return true;
}

PasswordRecord PasswordVerifier::MakeRecord(const std::string& password)
{
    Acquire(Wait::ForSlot);
    const SlotRelease release{*this};
    return PasswordHash::Make(password);
}

bool PasswordVerifier::VerifyNothing(const std::string& password, Wait wait)
{
    if (!Acquire(wait))
        return false;
    const SlotRelease release{*this};
    (void)PasswordHash::Verify(m_dummy, password);
    return true;
}

} // namespace quillon::backend
