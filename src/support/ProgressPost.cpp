/*
 * Each Progress() call turns the clock's milliseconds since the previous call into seconds,
 * credits them to every queued entry, splits off the due ones and only then runs them.
 */
#include "support/ProgressPost.h"

#include <QElapsedTimer>
#include <memory>

namespace quillon {

ProgressPost::ProgressPost(Clock clock) : m_clock(std::move(clock))
{
    if (!m_clock) {
        // A shared_ptr so that every copy of the lambda keeps the timer alive.
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        m_clock = [timer] { return timer->elapsed(); };
    }
    m_last = m_clock();
}

void ProgressPost::PostExecute(double delaySeconds, Procedure procedure)
{
    m_entries.push_back({delaySeconds, 0.0, std::move(procedure)});
}

void ProgressPost::Progress()
{
    const qint64 now = m_clock();
    // For example, 1500 ms since the last call credits 1.5 to each entry.
    const double elapsed = double(now - m_last) / 1000.0;
    m_last = now;

    std::vector<Entry> due;
    std::vector<Entry> waiting;
    for (auto& e : m_entries) {
        e.credited += elapsed;
        (e.credited >= e.delay ? due : waiting).push_back(std::move(e));
    }
    // The queue is replaced before any procedure runs, so entries a procedure posts land in the
    // new queue and wait for the next call.
    m_entries = std::move(waiting);

    for (auto& e : due) {
        try {
            if (e.procedure)
                e.procedure();
        } catch (...) {
            // A failing procedure must not stop the queue.
        }
    }
}

} // namespace quillon
