// Counters the operator's monitoring reads from GET /metrics, in the
// Prometheus text format. Plain atomics bumped where things happen; nothing
// here names an account or an address, so the page can be scraped without a
// login.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quillon::backend {

struct ServiceMetrics
{
    using Counter = std::atomic<std::uint64_t>;

    enum SignIn { kSignedIn, kWrongLogin, kTooManyAttempts, kBusy, kAccountUnusable, kSignInOutcomes };
    Counter signIns[kSignInOutcomes] = {};
    // Attempts a budget refused (sign-ins and every other password check).
    enum Budget { kAccountFromAddress, kAccountTotal, kAddress, kBudgets };
    Counter refusals[kBudgets] = {};
    Counter heartbeats{0};
    // Calls that found the database out of reach or refusing a statement.
    Counter storeErrors{0};
    // Bytes of release files written to clients.
    Counter releaseBytesSent{0};

    // What the HTTP front knows at the moment of a scrape.
    struct Front
    {
        std::size_t openConnections = 0;
        std::size_t hashingRunning = 0;
        std::size_t hashingWaiting = 0;
    };

    std::string Render(const Front& front) const;
};

} // namespace quillon::backend
