// Delayed-procedure queue driven by its owner: each Progress() credits the real
// time since the previous call to every waiting entry and runs those that are due.
#pragma once

#include <QtGlobal>
#include <functional>
#include <vector>

namespace quillon {

class ProgressPost
{
public:
    using Clock = std::function<qint64()>; // monotonic milliseconds
    using Procedure = std::function<void()>;

    // clock defaults to a monotonic timer started with the queue.
    explicit ProgressPost(Clock clock = {});
    // Entries still waiting are dropped without running.
    ~ProgressPost() = default;

    ProgressPost(const ProgressPost&) = delete;
    ProgressPost& operator=(const ProgressPost&) = delete;

    // Appends an entry that runs once delaySeconds have been credited to it.
    void PostExecute(double delaySeconds, Procedure procedure);

    // Credits the time since the previous call (the first call: since the queue
    // was created) and runs the due entries on the calling thread, in posting
    // order. An exception thrown by a procedure is caught and ignored. Entries
    // posted by a running procedure wait for the next call.
    void Progress();

    int PendingCount() const { return int(m_entries.size()); }

private:
    struct Entry
    {
        double delay;
        double credited;
        Procedure procedure;
    };
    Clock m_clock;
    qint64 m_last;
    std::vector<Entry> m_entries;
};

} // namespace quillon
