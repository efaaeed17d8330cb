/*
 * Guards password checks with three token budgets: one per address, one per address and account
 * name, and one per account name across all addresses. Begin takes them in that order and returns
 * an Attempt that records the keys and which budget refused. GiveBack and Succeeded return an
 * allowed attempt's tokens. Succeeded also remembers the address-and-account pair, so that pair
 * skips both account budgets for successMemory. PasswordChanged forgets that pair for every other
 * address. One mutex guards the success map; the three limiters are separate objects.
 */
#include "SignInLimiter.h"

#include <algorithm>
#include <vector>

namespace quillon::backend {

namespace {

// Recent successes remembered at most; beyond it the oldest half goes (their
// owners then meet the budgets like anyone else).
constexpr std::size_t kMaxSuccesses = 100000;

// Names arrive with up to 64 K characters; the start of one is key enough
// (account names are far shorter), and it keeps the buckets' memory small.
std::string AccountKey(const std::string& name)
{
    // Names shorter than 256 bytes stay whole; two names with the same first 256 bytes share every
    // budget and success entry.
    return name.substr(0, 256);
}

// Addresses hold no line break, so the first one splits the key unambiguously.
std::string AccountFromAddressKey(const std::string& addressKey, const std::string& accountKey)
{
    return addressKey + '\n' + accountKey;
}

} // namespace

// Builds three in-memory limiters from the three rates, each sharing the clock function passed in.
SignInLimiter::SignInLimiter(const Settings& settings, std::function<Clock::time_point()> now)
    : SignInLimiter(std::make_unique<MemoryRateLimiter>(settings.perAccount, 100000, now),
                    std::make_unique<MemoryRateLimiter>(settings.perAccountTotal, 100000, now),
                    std::make_unique<MemoryRateLimiter>(settings.perAddress, 100000, now), settings, now)
{
}

SignInLimiter::SignInLimiter(std::unique_ptr<RateLimiter> perAccount,
                             std::unique_ptr<RateLimiter> perAccountTotal,
                             std::unique_ptr<RateLimiter> perAddress, const Settings& settings,
                             std::function<Clock::time_point()> now)
    : m_perAccount(std::move(perAccount)), m_perAccountTotal(std::move(perAccountTotal)),
      m_perAddress(std::move(perAddress)), m_refusalHold(settings.refusalHold),
      m_successMemory(settings.successMemory), m_now(std::move(now))
{
}

bool SignInLimiter::RecentlySucceeded(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_successes.find(key);
    if (it == m_successes.end())
        return false;
    // An expired entry is erased when it is found, so the next lookup for that key misses at once.
    if (m_now() - it->second < m_successMemory)
        return true;
    m_successes.erase(it);
    return false;
}

SignInLimiter::Attempt SignInLimiter::Begin(const std::string& name, const std::string& peer)
{
    Attempt attempt;
    attempt.m_account = AccountKey(name);
    attempt.m_address = AddressKey(peer);
    attempt.m_accountFromAddress = AccountFromAddressKey(attempt.m_address, attempt.m_account);
    // The address budget holds for everyone: it bounds what one address
    // costs the server, whoever it signs in as.
    if (!m_perAddress->TryTake(attempt.m_address)) {
        attempt.m_refusedBy = Budget::Address;
        return attempt;
    }
    // A pair that recently succeeded skips both account budgets; m_tookAccountTokens stays false,
    // so GiveBack later returns only the address token.
    if (RecentlySucceeded(attempt.m_accountFromAddress))
        return attempt;
    if (!m_perAccount->TryTake(attempt.m_accountFromAddress)) {
        // Tokens already taken go back before a refusal is returned, so a refused attempt holds
        // nothing.
        m_perAddress->GiveBack(attempt.m_address);
        attempt.m_refusedBy = Budget::AccountFromAddress;
        return attempt;
    }
    if (!m_perAccountTotal->TryTake(attempt.m_account)) {
        m_perAccount->GiveBack(attempt.m_accountFromAddress);
        m_perAddress->GiveBack(attempt.m_address);
        attempt.m_refusedBy = Budget::Account;
        return attempt;
    }
    attempt.m_tookAccountTokens = true;
    return attempt;
}

void SignInLimiter::GiveBack(const Attempt& attempt)
{
    // An attempt that Begin refused holds no tokens, so nothing goes back.
    if (!attempt.Allowed())
        return;
    m_perAddress->GiveBack(attempt.m_address);
    if (attempt.m_tookAccountTokens) {
        m_perAccount->GiveBack(attempt.m_accountFromAddress);
        m_perAccountTotal->GiveBack(attempt.m_account);
    }
}

void SignInLimiter::Succeeded(const Attempt& attempt)
{
    if (!attempt.Allowed())
        return;
    GiveBack(attempt);
    const auto now = m_now();
    std::lock_guard lock(m_mutex);
    // A key that is already present is only overwritten, so the map grows only for new keys. When
    // it is full, expired entries go first; if it is still full, every entry at or before the
    // median time goes. For example, with 100000 entries the element at index 50000 becomes the
    // cutoff, and <= removes at least half, or more when times are tied.
    if (m_successes.size() >= kMaxSuccesses && !m_successes.count(attempt.m_accountFromAddress)) {
        std::erase_if(m_successes, [&](const auto& entry) { return now - entry.second >= m_successMemory; });
        if (m_successes.size() >= kMaxSuccesses) {
            std::vector<Clock::time_point> times;
            times.reserve(m_successes.size());
            for (const auto& entry : m_successes)
                times.push_back(entry.second);
            const auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
            std::nth_element(times.begin(), middle, times.end());
            std::erase_if(m_successes, [&](const auto& entry) { return entry.second <= *middle; });
        }
    }
    m_successes[attempt.m_accountFromAddress] = now;
}

void SignInLimiter::PasswordChanged(const Attempt& attempt)
{
    const std::string suffix = '\n' + attempt.m_account;
    std::lock_guard lock(m_mutex);
    std::erase_if(m_successes, [&](const auto& entry) {
        const std::string& key = entry.first;
        return key != attempt.m_accountFromAddress && key.size() > suffix.size() &&
               key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0 &&
               key.find('\n') == key.size() - suffix.size();
    });
}

} // namespace quillon::backend
