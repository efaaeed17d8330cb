// Budgets for password checks, so guessing costs the guesser time instead of
// costing the server its CPU: each attempt takes a token of the account name
// tried and one of the caller's address before any key derivation, and a
// refused attempt is answered at once. A password that matches gives both
// tokens back, so only failures drain a budget: a busy office behind one
// address signs in as often as it likes, while a guesser runs dry.
#pragma once

#include "RateLimiter.h"

#include <chrono>
#include <memory>
#include <string>

namespace quillon::backend {

class SignInLimiter
{
public:
    struct Settings
    {
        Rate perAccount{10, 6};  // about one guess per account every 10 s after the first ten
        Rate perAddress{30, 30}; // one a 2 s per address after the first thirty
        // A refused attempt's answer waits this long: a guesser that waits
        // for answers guesses no faster than it is refused.
        std::chrono::milliseconds refusalHold{1000};
    };

    explicit SignInLimiter(const Settings& settings);
    SignInLimiter(std::unique_ptr<RateLimiter> perAccount, std::unique_ptr<RateLimiter> perAddress,
                  std::chrono::milliseconds refusalHold);

    // Takes the tokens of one attempt; false (nothing taken) when either budget is spent.
    bool Begin(const std::string& name, const std::string& peer);
    // The attempt's password matched: its tokens go back.
    void Succeeded(const std::string& name, const std::string& peer);

    std::chrono::milliseconds RefusalHold() const { return m_refusalHold; }

private:
    std::unique_ptr<RateLimiter> m_perAccount;
    std::unique_ptr<RateLimiter> m_perAddress;
    std::chrono::milliseconds m_refusalHold{0};
};

} // namespace quillon::backend
