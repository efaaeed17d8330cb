// The thread that makes the remote calls for a window or a service, so the
// thread that runs them never waits on the network. Calls run one after the
// other in the order they were asked; each result comes back to the asking
// thread as a queued call, and only while the object that asked is alive (a
// job may also hand calls back as it goes, PostBack).
// Every call can be given up: the transfer under way aborts within about a
// second, the queued ones never run, and no result of either is delivered.
// Jobs and results change threads through queues under a std::mutex, which
// ThreadSanitizer sees (it cannot see Qt's own locks).
#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <deque>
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
            Deliver([cancelled, target, done = std::move(done), result = std::move(result)]() mutable {
                if (!cancelled->load() && target)
                    done(std::move(result));
            });
        });
    }

    // Runs work() on the worker thread; nothing comes back. Given up like a
    // call.
    void Run(std::function<void()> work) { Post(CurrentBatch(), std::move(work)); }

    // Worker thread, from inside a running job only: queues fn for the
    // creating thread, through the queue the results take (so in order with
    // them), and returns at once. fn runs unless the job is given up before
    // it gets there (CancelAll, or this worker goes); nothing else guards
    // it, so what fn uses must last until its owner gives the job up or
    // destroys the worker. For a job that reports as it goes (progress, a
    // question to answer) rather than only at its end.
    void PostBack(std::function<void()> fn);
    // Runs work() on the worker thread after the calls already asked and
    // waits at most timeoutMs for it to end. False when it did not end in
    // time (it goes on, and the destructor gives it up).
    bool CallAndWait(std::function<void()> work, int timeoutMs);

    // Gives up every call asked so far; later calls run as usual.
    void CancelAll();

    // Calls waiting or under way.
    int Pending() const { return m_pending.load(); }

private:
    struct Job
    {
        std::shared_ptr<std::atomic<bool>> cancelled;
        std::function<void()> run;
    };
    std::shared_ptr<std::atomic<bool>> CurrentBatch();
    void Post(const std::shared_ptr<std::atomic<bool>>& cancelled, std::function<void()> run);
    // Worker thread: hands a result's delivery to the creating thread.
    void Deliver(std::function<void()> delivery);
    void RunJobs();
    void DeliverResults();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::deque<std::function<void()>> m_results;
    bool m_stopping = false;
    std::shared_ptr<std::atomic<bool>> m_batch;
    // The cancel flag of the job the worker thread runs (that thread only).
    std::shared_ptr<std::atomic<bool>> m_running;
    std::atomic<int> m_pending{0};
    QObject* m_receiver = nullptr; // lives on the creating thread
    QThread* m_thread = nullptr;
};

} // namespace quillon
