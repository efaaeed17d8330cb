#include "SignInLimiter.h"

namespace quillon::backend {

SignInLimiter::SignInLimiter(const Settings& settings)
    : SignInLimiter(std::make_unique<MemoryRateLimiter>(settings.perAccount),
                    std::make_unique<MemoryRateLimiter>(settings.perAddress), settings.refusalHold)
{
}

SignInLimiter::SignInLimiter(std::unique_ptr<RateLimiter> perAccount, std::unique_ptr<RateLimiter> perAddress,
                             std::chrono::milliseconds refusalHold)
    : m_perAccount(std::move(perAccount)), m_perAddress(std::move(perAddress)), m_refusalHold(refusalHold)
{
}

namespace {

// Names arrive with up to 64 K characters; the start of one is key enough
// (account names are far shorter), and it keeps the buckets' memory small.
std::string AccountKey(const std::string& name)
{
    return name.substr(0, 256);
}

} // namespace

bool SignInLimiter::Begin(const std::string& name, const std::string& peer)
{
    if (!m_perAccount->TryTake(AccountKey(name)))
        return false;
    if (m_perAddress->TryTake(AddressKey(peer)))
        return true;
    m_perAccount->GiveBack(AccountKey(name));
    return false;
}

void SignInLimiter::Succeeded(const std::string& name, const std::string& peer)
{
    m_perAccount->GiveBack(AccountKey(name));
    m_perAddress->GiveBack(AddressKey(peer));
}

} // namespace quillon::backend
