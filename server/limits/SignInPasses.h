// Which addresses signed in to an account lately: such an address passes
// the account's attempt budgets (see SignInLimiter), so a guess spread over
// many addresses cannot lock out the people who know the password. Keys are
// the limiter's: an address key (IPv6 per /64) and an account key.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quillon::backend {

class SignInPasses
{
public:
    virtual ~SignInPasses() = default;
    // Whether address signed in to account within the pass's lifetime.
    virtual bool Holds(const std::string& account, const std::string& address) = 0;
    // address signed in to account now.
    virtual void Grant(const std::string& account, const std::string& address) = 0;
    // The account's password changed: every address but keep loses its pass.
    virtual void RevokeAllBut(const std::string& account, const std::string& keep) = 0;
};

// The passes of one process, bounded: beyond the bound the oldest half goes
// (their owners then meet the budgets like anyone else).
class MemorySignInPasses : public SignInPasses
{
public:
    using Clock = std::chrono::steady_clock;

    MemorySignInPasses(Clock::duration lifetime, std::function<Clock::time_point()> now = Clock::now);

    bool Holds(const std::string& account, const std::string& address) override;
    void Grant(const std::string& account, const std::string& address) override;
    void RevokeAllBut(const std::string& account, const std::string& keep) override;

private:
    const Clock::duration m_lifetime;
    const std::function<Clock::time_point()> m_now;
    std::mutex m_mutex;
    // Keyed by account, then address: one account's passes are found at once.
    std::unordered_map<std::string, std::unordered_map<std::string, Clock::time_point>> m_passes;
    std::size_t m_count = 0;
};

} // namespace quillon::backend
