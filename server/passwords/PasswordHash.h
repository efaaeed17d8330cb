// Salted password hashes for the account table: PBKDF2-HMAC-SHA256 with a
// random 16-byte salt. The iteration count is stored with every hash, so it can
// be raised later without invalidating accounts that already exist.
#pragma once

#include <cstdint>
#include <string>

namespace quillon::backend {

struct PasswordRecord
{
    std::string salt; // raw bytes
    std::string hash; // raw bytes (32)
    std::uint32_t iterations = 0;
};

namespace PasswordHash {

// New hashes: 200,000 iterations cost about 30 ms of one core (SHA extensions;
// see bench_backend_login_storm), twice the work per guess of the earlier
// 100,000 while a sign-in, which derives once, stays well under 50 ms. Older
// hashes keep verifying with the count stored beside them.
inline constexpr std::uint32_t kDefaultIterations = 200000;

PasswordRecord Make(const std::string& password, std::uint32_t iterations = kDefaultIterations);
bool Verify(const PasswordRecord& record, const std::string& password);

// Random bytes from the kernel (getrandom); throws std::runtime_error on failure.
std::string RandomBytes(std::size_t count);

} // namespace PasswordHash

} // namespace quillon::backend
