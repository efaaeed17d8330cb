// The clean-up that runs while the back end serves: events past their
// retention and sign-in grants that have run out leave the database, once at
// the start and then every interval, on a thread of its own. A database that
// is out of reach for a round is simply tried again the next. Each replica
// runs it; the deletes are idempotent, so replicas do not need to agree on
// who cleans.
#pragma once

#include "methods/SignInGrants.h"
#include "storage/Database.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quillon::backend {

class Housekeeping
{
public:
    struct Settings
    {
        std::chrono::seconds eventRetention = std::chrono::hours(24 * 30);
        std::chrono::milliseconds interval = std::chrono::hours(1);
    };

    Housekeeping(Database& db, SignInGrants& grants, Settings settings);
    ~Housekeeping(); // stops the thread
    Housekeeping(const Housekeeping&) = delete;
    Housekeeping& operator=(const Housekeeping&) = delete;

    // One round, on the caller's thread; throws what the database throws.
    void RunOnce();

private:
    void Loop();

    Database& m_db;
    SignInGrants& m_grants;
    Settings m_settings;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace quillon::backend
