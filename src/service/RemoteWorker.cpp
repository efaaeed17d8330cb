#include "service/RemoteWorker.h"

#include "service/CallCancel.h"

#include <future>

namespace quillon {

RemoteWorker::RemoteWorker()
    : m_inbox(new QObject), m_outbox(new QObject), m_batch(std::make_shared<std::atomic<bool>>(false))
{
    m_thread.setObjectName(QStringLiteral("RemoteWorker"));
    m_inbox->moveToThread(&m_thread);
    m_thread.start();
}

RemoteWorker::~RemoteWorker()
{
    CancelAll();
    m_thread.quit();
    m_thread.wait();
    // Jobs still queued are dropped with the object they were posted to.
    delete m_inbox;
    delete m_outbox;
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
    m_batch = std::make_shared<std::atomic<bool>>(false);
}

void RemoteWorker::Post(const std::shared_ptr<std::atomic<bool>>& cancelled, std::function<void()> job)
{
    ++m_pending;
    QMetaObject::invokeMethod(
        m_inbox,
        [this, cancelled, job = std::move(job)] {
            if (!cancelled->load()) {
                const CancelScope scope(cancelled.get());
                job();
            }
            --m_pending;
        },
        Qt::QueuedConnection);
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
    return ended.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
}

} // namespace quillon
