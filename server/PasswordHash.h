#pragma once

#include <cstdint>
#include <string>

// Salted password hashes for the account table: PBKDF2-HMAC-SHA256 with a
// random 16-byte salt. The iteration count is stored with every hash, so it can
// be raised later without invalidating accounts that already exist.
struct PasswordRecord
{
    std::string salt; // raw bytes
    std::string hash; // raw bytes (32)
    std::uint32_t iterations = 0;
};

namespace PasswordHash {

inline constexpr std::uint32_t kDefaultIterations = 100000;

PasswordRecord Make(const std::string& password, std::uint32_t iterations = kDefaultIterations);
bool Verify(const PasswordRecord& record, const std::string& password);

// Random bytes from the kernel (getrandom); throws std::runtime_error on failure.
std::string RandomBytes(std::size_t count);

} // namespace PasswordHash
