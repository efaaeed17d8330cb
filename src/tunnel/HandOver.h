// Runs calls from any thread on the thread that owns a context object (the GUI
// thread): how the tunnel client's runner threads reach it (RunnerHost); the
// rest of the program leaves the GUI thread only through RemoteWorker. The calls wait in a queue guarded by a
// standard mutex; the owner's event loop is only woken by an empty event sent to a waker object made on that
// thread, so the event carries no data. Whatever a call captures is thus handed over through the mutex, which
// ThreadSanitizer sees (it cannot see the locks inside Qt's event queue), and a flood of calls costs one
// wake-up per batch instead of one event each.
#pragma once

#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace quillon {

class HandOver
{
public:
    // context lives on the thread that is to run the calls and must outlive
    // Close. Destroying the hand-over without Close (on any thread) releases
    // the callers still waiting and drops what is queued without running it.
    explicit HandOver(QObject* context);
    ~HandOver();

    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;

    // Any thread. Runs fn on the context's thread and returns once it has run
    // (on that thread itself: at once). False, fn not run, once closed, also
    // when the close comes while the call waits. An exception from fn is
    // caught and ignored.
    bool Call(std::function<void()> fn);
    // Any thread. Queues fn for the context's thread and returns at once;
    // false once closed.
    bool Post(std::function<void()> fn);

    // Context's thread. Runs what is already queued, then refuses every
    // further call and releases the callers still waiting.
    void Close();
    bool IsClosed() const;

private:
    struct Job
    {
        std::function<void()> fn;
        bool done = false;
        bool ran = false;
    };
    struct State
    {
        std::mutex mutex;
        std::condition_variable finished;
        std::deque<std::shared_ptr<Job>> queue;
        bool closed = false;
        bool wakePending = false;
    };
    class Waker;
    bool Enqueue(const std::shared_ptr<Job>& job);
    void RefuseFurther();
    static void Drain(State& state);

    // A child of the context; it holds the state, so a wake-up that arrives
    // after this hand-over is gone still finds it. Deleted with the context,
    // or here when this goes on the context's thread (the guard, read on that
    // thread only, tells whether the context took it already).
    Waker* m_waker;
    QPointer<QObject> m_wakerGuard;
    // The context's thread, kept apart: a caller on another thread may come
    // after the context itself is gone (and is then refused).
    QThread* m_thread;
    std::shared_ptr<State> m_state;
};

} // namespace quillon
