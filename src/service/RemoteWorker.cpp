/*
 * Runs jobs on one dedicated thread and hands their results back to the creating thread. Callers
 * Post jobs into m_jobs under m_mutex and wake RunJobs, which takes them one at a time in order.
 * Deliveries go into m_results, and a queued call on m_receiver runs DeliverResults on the
 * creating thread. Each job carries the batch flag current when it was posted; CancelAll sets that
 * flag and starts a fresh one, so jobs and deliveries already asked for are skipped while later
 * ones run.
 */
#include "service/RemoteWorker.h"

#include "service/CallCancel.h"

#include <future>

namespace quillon {

RemoteWorker::RemoteWorker()
    : m_batch(std::make_shared<std::atomic<bool>>(false)), m_receiver(new QObject),
      m_thread(QThread::create([this] { RunJobs(); }))
{
    m_thread->setObjectName(QStringLiteral("RemoteWorker"));
    m_thread->start();
}

RemoteWorker::~RemoteWorker()
{
    // Cancelling first lets a running transfer abort, so wait() returns within about a second.
    CancelAll();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread->wait();
    delete m_thread;
    // Deliveries still on their way are dropped with the object they were
    // posted to.
    delete m_receiver;
}

std::shared_ptr<std::atomic<bool>> RemoteWorker::CurrentBatch()
{
    std::lock_guard lock(m_mutex);
    return m_batch;
}

void RemoteWorker::CancelAll()
{
    std::lock_guard lock(m_mutex);
    m_batch->store(true);
    // A new flag rather than a reset, so jobs posted earlier keep seeing true.
    m_batch = std::make_shared<std::atomic<bool>>(false);
}

void RemoteWorker::Post(const std::shared_ptr<std::atomic<bool>>& cancelled, std::function<void()> run)
{
    // Counted before queuing, so Pending already includes a job the moment it is asked for.
    ++m_pending;
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back({cancelled, std::move(run)});
    }
    m_wake.notify_one();
}

void RemoteWorker::RunJobs()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // Stopping is checked before the queue, so remaining jobs are not run once the
            // destructor sets it.
            if (m_stopping)
                break;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        if (!job.cancelled->load()) {
            // The scope makes CurrentCallCancelled see this job's flag while it runs, and
            // m_running lets PostBack find the same flag.
            const CancelScope scope(job.cancelled.get());
            m_running = job.cancelled;
            job.run();
            m_running.reset();
        }
        --m_pending;
    }
    // Jobs never run are dropped here, on this thread.
    std::deque<Job> left;
    {
        std::lock_guard lock(m_mutex);
        left.swap(m_jobs);
    }
    // Balances the count for the jobs dropped without running.
    m_pending -= int(left.size());
}

void RemoteWorker::Deliver(std::function<void()> delivery)
{
    {
        std::lock_guard lock(m_mutex);
        m_results.push_back(std::move(delivery));
    }
    QMetaObject::invokeMethod(
        m_receiver, [this] { DeliverResults(); }, Qt::QueuedConnection);
}

void RemoteWorker::PostBack(std::function<void()> fn)
{
    Q_ASSERT(QThread::currentThread() == m_thread && m_running);
    const std::shared_ptr<std::atomic<bool>> cancelled = m_running;
    if (cancelled->load())
        return;
    Deliver([cancelled, fn = std::move(fn)] {
        // Checked again on the creating thread, since CancelAll may come after the delivery was
        // queued.
        if (!cancelled->load())
            fn();
    });
}

void RemoteWorker::DeliverResults()
{
    std::deque<std::function<void()>> ready;
    {
        std::lock_guard lock(m_mutex);
        ready.swap(m_results);
    }
    for (std::function<void()>& delivery : ready)
        delivery();
}

bool RemoteWorker::CallAndWait(std::function<void()> work, int timeoutMs)
{
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> ended = finished->get_future();
    // A job given up before it runs drops the promise, which ends the wait too.
    Post(CurrentBatch(), [work = std::move(work), finished] {
        work();
        finished->set_value();
    });
    // On timeout the job keeps its place and may still run later.
    return ended.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
}

} // namespace quillon
