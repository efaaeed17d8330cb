#include "limits/SignInPasses.h"

#include <algorithm>
#include <vector>

namespace quillon::backend {

namespace {

constexpr std::size_t kMaxPasses = 100000;

} // namespace

MemorySignInPasses::MemorySignInPasses(Clock::duration lifetime, std::function<Clock::time_point()> now)
    : m_lifetime(lifetime), m_now(std::move(now))
{
}

bool MemorySignInPasses::Holds(const std::string& account, const std::string& address)
{
    const auto now = m_now();
    std::lock_guard lock(m_mutex);
    const auto it = m_passes.find(account);
    if (it == m_passes.end())
        return false;
    const auto pass = it->second.find(address);
    if (pass == it->second.end())
        return false;
    if (now - pass->second < m_lifetime)
        return true;
    it->second.erase(pass);
    --m_count;
    if (it->second.empty())
        m_passes.erase(it);
    return false;
}

void MemorySignInPasses::Grant(const std::string& account, const std::string& address)
{
    const auto now = m_now();
    std::lock_guard lock(m_mutex);
    auto& ofAccount = m_passes[account];
    if (const auto it = ofAccount.find(address); it != ofAccount.end()) {
        it->second = now;
        return;
    }
    if (m_count >= kMaxPasses) {
        // Expired passes first; if every one is live, the older half.
        auto cutoff = now - m_lifetime;
        auto dropOlderThan = [&](Clock::time_point limit) {
            for (auto outer = m_passes.begin(); outer != m_passes.end();) {
                m_count -= std::erase_if(outer->second, [&](const auto& e) { return e.second <= limit; });
                outer = outer->second.empty() && outer->first != account ? m_passes.erase(outer)
                                                                         : std::next(outer);
            }
        };
        dropOlderThan(cutoff);
        if (m_count >= kMaxPasses) {
            std::vector<Clock::time_point> times;
            times.reserve(m_count);
            for (const auto& [name, addresses] : m_passes)
                for (const auto& entry : addresses)
                    times.push_back(entry.second);
            const auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
            std::nth_element(times.begin(), middle, times.end());
            dropOlderThan(*middle);
        }
    }
    m_passes[account][address] = now;
    ++m_count;
}

void MemorySignInPasses::RevokeAllBut(const std::string& account, const std::string& keep)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_passes.find(account);
    if (it == m_passes.end())
        return;
    m_count -= std::erase_if(it->second, [&](const auto& e) { return e.first != keep; });
    if (it->second.empty())
        m_passes.erase(it);
}

} // namespace quillon::backend
