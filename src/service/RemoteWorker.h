// The thread that makes the remote calls for a window or a service, so the
// thread that runs them never waits on the network. Calls run one after the
// other in the order they were asked; each result comes back to the asking
// thread as a queued call, and only while the object that asked is alive.
// Every call can be given up: the transfer under way aborts within about a
// second, the queued ones never run, and no result of either is delivered.
#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace quillon {

class RemoteWorker
{
public:
    RemoteWorker();
    // Gives up every call and waits for the thread: a transfer under way
    // aborts within about a second.
    ~RemoteWorker();
    RemoteWorker(const RemoteWorker&) = delete;
    RemoteWorker& operator=(const RemoteWorker&) = delete;

    // Runs work() on the worker thread, then done(result) on the thread that
    // created this worker, unless the call was given up or context is gone.
    template <typename Work, typename Done> void Call(QObject* context, Work work, Done done)
    {
        using Result = decltype(work());
        const std::shared_ptr<std::atomic<bool>> cancelled = CurrentBatch();
        QPointer<QObject> target(context);
        Post(cancelled, [this, cancelled, target, work = std::move(work), done = std::move(done)]() mutable {
            Result result = work();
            if (cancelled->load())
                return;
            QMetaObject::invokeMethod(
                m_outbox,
                [cancelled, target, done = std::move(done), result = std::move(result)]() mutable {
                    if (!cancelled->load() && target)
                        done(std::move(result));
                },
                Qt::QueuedConnection);
        });
    }

    // Runs work() on the worker thread after the calls already asked and
    // waits at most timeoutMs for it to end. False when it did not end in
    // time (it goes on, and the destructor gives it up).
    bool CallAndWait(std::function<void()> work, int timeoutMs);

    // Gives up every call asked so far; later calls run as usual.
    void CancelAll();

    // Calls waiting or under way.
    int Pending() const { return m_pending.load(); }

private:
    std::shared_ptr<std::atomic<bool>> CurrentBatch();
    void Post(const std::shared_ptr<std::atomic<bool>>& cancelled, std::function<void()> job);

    QThread m_thread;
    QObject* m_inbox = nullptr;  // lives on the worker thread
    QObject* m_outbox = nullptr; // lives on the creating thread
    std::mutex m_mutex;
    std::shared_ptr<std::atomic<bool>> m_batch;
    std::atomic<int> m_pending{0};
};

} // namespace quillon
