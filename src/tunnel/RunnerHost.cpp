#include "tunnel/RunnerHost.h"

#include "support/StatusHub.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>

namespace quillon {

RunnerHost::RunnerHost(QObject* context, StatusHub* hub)
    : m_context(context)
    , m_hub(hub)
{
}

bool RunnerHost::enter()
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return false;
    ++m_inFlight;
    return true;
}

void RunnerHost::leave()
{
    {
        std::lock_guard lock(m_mutex);
        --m_inFlight;
    }
    m_idle.notify_all();
}

bool RunnerHost::HandOver(const std::function<void()>& fn)
{
    if (!enter())
        return false;
    if (QThread::currentThread() == m_context->thread())
        fn();
    else
        QMetaObject::invokeMethod(m_context, fn, Qt::BlockingQueuedConnection);
    leave();
    return true;
}

bool RunnerHost::Publish(const QString& text, TExecThread* from)
{
    if (!onOutput) {
        if (!enter())
            return false;
        if (m_hub)
            m_hub->PublishStatus(text, 0);
        leave();
        return true;
    }
    // One hand-over for both, so the live state sees the texts in the order
    // the status log does.
    return HandOver([&] {
        if (m_hub)
            m_hub->PublishStatus(text, 0);
        onOutput(from, text);
    });
}

void RunnerHost::Close()
{
    std::unique_lock lock(m_mutex);
    m_closed = true;
    // The hand-overs in flight wait for this thread: deliver their calls
    // (and only those, no timers of a window that is being destroyed).
    while (m_inFlight > 0) {
        lock.unlock();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        lock.lock();
        m_idle.wait_for(lock, std::chrono::milliseconds(1), [this] { return m_inFlight == 0; });
    }
}

} // namespace quillon
