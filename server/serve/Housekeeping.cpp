/*
 * The thread member is declared last, so it starts only after the fields it reads exist. It runs
 * one round at once and then sleeps for the interval. The destructor sets the stop flag under the
 * mutex and wakes the thread, so shutdown waits at most for a round in progress.
 */
#include "serve/Housekeeping.h"

#include "storage/InputRules.h"

#include <iostream>

namespace quillon::backend {

Housekeeping::Housekeeping(Database& db, SignInGrants& grants, Settings settings)
    : m_db(db), m_grants(grants), m_settings(settings), m_thread([this] { Loop(); })
{
}

Housekeeping::~Housekeeping()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void Housekeeping::RunOnce()
{
    m_db.DeleteEventsBefore(InputRules::UtcIso(std::chrono::system_clock::now() - m_settings.eventRetention));
    m_grants.Prune();
}

void Housekeeping::Loop()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // The lock is released during the round so the destructor is never held up on the mutex by
        // database work.
        lock.unlock();
        try {
            RunOnce();
        } catch (const std::exception& e) {
            std::cerr << "clean-up skipped: " << e.what() << "\n";
        }
        lock.lock();
        m_wake.wait_for(lock, m_settings.interval, [this] { return m_stopping; });
    }
}

} // namespace quillon::backend
