/*
 * Make draws a fresh 16-byte salt from the kernel, records the iteration count it used and derives
 * a 32-byte PBKDF2-HMAC-SHA256 hash. Verify re-derives with the record's own salt and count and
 * compares the result without an early exit.
 */
#include "passwords/PasswordHash.h"

#include <nettle/hmac.h>
#include <nettle/pbkdf2.h>
#include <nettle/sha2.h>
#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace quillon::backend {

namespace PasswordHash {

namespace {

std::string Derive(const std::string& password, const std::string& salt, std::uint32_t iterations)
{
    std::string out(SHA256_DIGEST_SIZE, '\0');
    pbkdf2_hmac_sha256(password.size(), reinterpret_cast<const uint8_t*>(password.data()), iterations,
                       salt.size(), reinterpret_cast<const uint8_t*>(salt.data()), out.size(),
                       reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

// Compares without an early exit, so the time taken does not tell how many
// leading bytes of a guess were right.
bool SameBytes(const std::string& a, const std::string& b)
{
    // Only the length can end the loop early; Verify has already required a 32-byte stored hash,
    // and a derived one always has that size.
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

std::string RandomBytes(std::size_t count)
{
    std::string out(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
        // getrandom may fill fewer bytes than asked, so the loop resumes at the offset reached; an
        // interrupted call is retried, and any other failure throws.
        const ssize_t n = getrandom(out.data() + filled, count - filled, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("no random bytes available");
        }
        filled += static_cast<std::size_t>(n);
    }
    return out;
}

PasswordRecord Make(const std::string& password, std::uint32_t iterations)
{
    PasswordRecord r;
    r.salt = RandomBytes(16);
    r.iterations = iterations;
    r.hash = Derive(password, r.salt, iterations);
    return r;
}

bool Verify(const PasswordRecord& record, const std::string& password)
{
    // A record with no iterations, no salt or a hash of the wrong size never matches, and no
    // derivation is spent on it.
    if (record.iterations == 0 || record.salt.empty() || record.hash.size() != SHA256_DIGEST_SIZE)
        return false;
    return SameBytes(Derive(password, record.salt, record.iterations), record.hash);
}

} // namespace PasswordHash

} // namespace quillon::backend
