#include "limits/SignInLimiter.h"

namespace quillon::backend {

namespace {

// Names arrive with up to 64 K characters; the start of one is key enough
// (account names are far shorter), and it keeps the buckets' memory small.
std::string AccountKey(const std::string& name)
{
    return name.substr(0, 256);
}

// Addresses hold no line break, so the first one splits the key unambiguously.
std::string AccountFromAddressKey(const std::string& addressKey, const std::string& accountKey)
{
    return addressKey + '\n' + accountKey;
}

// Hands back a token while a failure is on its way to the caller: a store
// that failed once may fail again, and then the token is lost, which costs
// its owner one attempt.
void GiveBackQuietly(RateLimiter& limiter, const std::string& key) noexcept
{
    try {
        limiter.GiveBack(key);
    } catch (const std::exception&) {
    }
}

} // namespace

SignInLimiter::Stores SignInLimiter::InMemory(const Settings& settings,
                                              std::function<Clock::time_point()> now)
{
    Stores stores;
    stores.perAccount = std::make_unique<MemoryRateLimiter>(settings.perAccount, 100000, now);
    stores.perAccountTotal = std::make_unique<MemoryRateLimiter>(settings.perAccountTotal, 100000, now);
    stores.perAddress = std::make_unique<MemoryRateLimiter>(settings.perAddress, 100000, now);
    stores.passes = std::make_unique<MemorySignInPasses>(settings.successMemory, now);
    return stores;
}

SignInLimiter::SignInLimiter(const Settings& settings, std::function<Clock::time_point()> now)
    : SignInLimiter(InMemory(settings, std::move(now)), settings)
{
}

SignInLimiter::SignInLimiter(Stores stores, const Settings& settings)
    : m_stores(std::move(stores)), m_refusalHold(settings.refusalHold)
{
}

SignInLimiter::Attempt SignInLimiter::Begin(const std::string& name, const std::string& peer)
{
    Attempt attempt;
    attempt.m_account = AccountKey(name);
    attempt.m_address = AddressKey(peer);
    attempt.m_accountFromAddress = AccountFromAddressKey(attempt.m_address, attempt.m_account);
    // The address budget holds for everyone: it bounds what one address
    // costs the server, whoever it signs in as.
    if (!m_stores.perAddress->TryTake(attempt.m_address)) {
        attempt.m_refusedBy = Budget::Address;
        return attempt;
    }
    // Which tokens this attempt holds while the next budget is asked.
    bool holdsAddress = true, holdsAccountFromAddress = false;
    try {
        if (m_stores.passes->Holds(attempt.m_account, attempt.m_address))
            return attempt;
        if (!m_stores.perAccount->TryTake(attempt.m_accountFromAddress)) {
            holdsAddress = false;
            m_stores.perAddress->GiveBack(attempt.m_address);
            attempt.m_refusedBy = Budget::AccountFromAddress;
            return attempt;
        }
        holdsAccountFromAddress = true;
        if (!m_stores.perAccountTotal->TryTake(attempt.m_account)) {
            holdsAccountFromAddress = false;
            m_stores.perAccount->GiveBack(attempt.m_accountFromAddress);
            holdsAddress = false;
            m_stores.perAddress->GiveBack(attempt.m_address);
            attempt.m_refusedBy = Budget::Account;
            return attempt;
        }
    } catch (...) {
        if (holdsAccountFromAddress)
            GiveBackQuietly(*m_stores.perAccount, attempt.m_accountFromAddress);
        if (holdsAddress)
            GiveBackQuietly(*m_stores.perAddress, attempt.m_address);
        throw;
    }
    attempt.m_tookAccountTokens = true;
    return attempt;
}

void SignInLimiter::GiveBack(const Attempt& attempt)
{
    if (!attempt.Allowed())
        return;
    m_stores.perAddress->GiveBack(attempt.m_address);
    if (attempt.m_tookAccountTokens) {
        m_stores.perAccount->GiveBack(attempt.m_accountFromAddress);
        m_stores.perAccountTotal->GiveBack(attempt.m_account);
    }
}

void SignInLimiter::Succeeded(const Attempt& attempt)
{
    if (!attempt.Allowed())
        return;
    GiveBack(attempt);
    m_stores.passes->Grant(attempt.m_account, attempt.m_address);
}

void SignInLimiter::PasswordChanged(const Attempt& attempt)
{
    m_stores.passes->RevokeAllBut(attempt.m_account, attempt.m_address);
}

} // namespace quillon::backend
