#include "tunnel/HandOver.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace quillon {

class HandOver::Waker : public QObject
{
public:
    Waker(QObject* context, std::shared_ptr<State> state) : QObject(context), m_state(std::move(state)) {}

protected:
    // The event itself is not looked at: it was made on the caller's thread.
    void customEvent(QEvent*) override { Drain(*m_state); }

private:
    const std::shared_ptr<State> m_state;
};

HandOver::HandOver(QObject* context) : m_thread(context->thread()), m_state(std::make_shared<State>())
{
    m_waker = new Waker(context, m_state);
    m_wakerGuard = m_waker;
}

HandOver::~HandOver()
{
    RefuseFurther();
    if (QThread::currentThread() == m_thread)
        delete m_wakerGuard.data();
}

bool HandOver::Enqueue(const std::shared_ptr<Job>& job)
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->closed)
        return false;
    m_state->queue.push_back(job);
    if (!m_state->wakePending) {
        m_state->wakePending = true;
        // Posted under the lock: Close, which takes it too, cannot slip in
        // between the check above and the post, so nothing is posted to a
        // context that is going away.
        QCoreApplication::postEvent(m_waker, new QEvent(QEvent::User));
    }
    return true;
}

void HandOver::Drain(State& state)
{
    std::deque<std::shared_ptr<Job>> batch;
    {
        std::lock_guard lock(state.mutex);
        batch.swap(state.queue);
        state.wakePending = false;
    }
    for (const auto& job : batch) {
        try {
            job->fn();
        } catch (...) {
            // A failing call must not keep the others from running.
        }
        {
            std::lock_guard lock(state.mutex);
            job->done = true;
            job->ran = true;
        }
        state.finished.notify_all();
    }
}

bool HandOver::Call(std::function<void()> fn)
{
    if (QThread::currentThread() == m_thread) {
        if (IsClosed())
            return false;
        try {
            fn();
        } catch (...) {
        }
        return true;
    }
    auto job = std::make_shared<Job>();
    job->fn = std::move(fn);
    if (!Enqueue(job))
        return false;
    std::unique_lock lock(m_state->mutex);
    m_state->finished.wait(lock, [&] { return job->done; });
    return job->ran;
}

bool HandOver::Post(std::function<void()> fn)
{
    auto job = std::make_shared<Job>();
    job->fn = std::move(fn);
    return Enqueue(job);
}

void HandOver::Close()
{
    if (IsClosed())
        return;
    Drain(*m_state);
    RefuseFurther();
}

void HandOver::RefuseFurther()
{
    std::deque<std::shared_ptr<Job>> dropped;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closed = true;
        // Calls queued after the last drain are released unrun.
        for (const auto& job : m_state->queue)
            job->done = true;
        dropped.swap(m_state->queue);
    }
    m_state->finished.notify_all();
}

bool HandOver::IsClosed() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->closed;
}

} // namespace quillon
