// Budgets for password checks, so guessing costs the guesser time instead of
// costing the server its CPU: each attempt takes tokens before any key
// derivation, and a refused attempt is answered at once. A password that
// matches gives its tokens back, so only failures drain a budget: a busy
// office behind one address signs in as often as it likes, while a guesser
// runs dry.
//
// The budgets of an account are kept per address (IPv6: per /64), so a
// stranger's failures drain the stranger's budget and never lock the owner
// out. A ceiling over all addresses together stops a guess spread over many
// addresses; it is set high enough that one address alone cannot reach it.
// Should a distributed guess reach it, an address that signed in to the
// account within the last day still passes: the owner keeps working while
// the guessers are refused.
//
// The stores may be the database's (replicas on one PostgreSQL server); a
// store out of reach makes Begin, GiveBack and Succeeded throw
// TemporaryFailure, and the sign-in is refused with 503.
#pragma once

#include "limits/RateLimiter.h"
#include "limits/SignInPasses.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace quillon::backend {

class SignInLimiter
{
public:
    using Clock = std::chrono::steady_clock;

    struct Settings
    {
        // Failures on one account from one address: about one guess every
        // 10 s after the first ten.
        Rate perAccount{10, 6};
        Rate perAddress{30, 30}; // one a 2 s per address after the first thirty
        // A refused attempt's answer waits this long: a guesser that waits
        // for answers guesses no faster than it is refused.
        std::chrono::milliseconds refusalHold{1000};
        // Failures on one account from every address together: more than
        // three addresses must guess at full speed to drain it.
        Rate perAccountTotal{100, 20};
        // How long an address that signed in to an account passes that
        // account's budgets.
        std::chrono::hours successMemory{24};
    };

    // The budget that refused an attempt.
    enum class Budget { None, AccountFromAddress, Account, Address };

    // One attempt's claim on the budgets, handed back to GiveBack or Succeeded.
    class Attempt
    {
    public:
        bool Allowed() const { return m_refusedBy == Budget::None; }
        Budget RefusedBy() const { return m_refusedBy; }

    private:
        friend class SignInLimiter;
        Budget m_refusedBy = Budget::None;
        bool m_tookAccountTokens = false;
        std::string m_account, m_address, m_accountFromAddress;
    };

    // Where the budgets and passes are kept: in this process, or somewhere
    // replicas share (see SharedBudgets.h).
    struct Stores
    {
        std::unique_ptr<RateLimiter> perAccount; // keyed by address and account
        std::unique_ptr<RateLimiter> perAccountTotal;
        std::unique_ptr<RateLimiter> perAddress;
        std::unique_ptr<SignInPasses> passes;
    };
    static Stores InMemory(const Settings& settings, std::function<Clock::time_point()> now = Clock::now);

    explicit SignInLimiter(const Settings& settings, std::function<Clock::time_point()> now = Clock::now);
    SignInLimiter(Stores stores, const Settings& settings);

    // Takes the tokens of one attempt; nothing is taken when a budget is spent.
    Attempt Begin(const std::string& name, const std::string& peer);
    // Nothing was tried after all: the tokens go back.
    void GiveBack(const Attempt& attempt);
    // The password matched: the tokens go back, and the address passes the
    // account's budgets for a while.
    void Succeeded(const Attempt& attempt);
    // The account's password changed: addresses that knew the old one lose
    // their pass, all but the one that changed it.
    void PasswordChanged(const Attempt& attempt);

    std::chrono::milliseconds RefusalHold() const { return m_refusalHold; }

private:
    Stores m_stores;
    const std::chrono::milliseconds m_refusalHold;
};

} // namespace quillon::backend
