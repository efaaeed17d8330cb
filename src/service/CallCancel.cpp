/*
 * Keeps a per-thread pointer to the cancel flag; CancelScope saves the previous pointer and
 * restores it, so nested scopes unwind in order.
 */
#include "service/CallCancel.h"

#include <QCoreApplication>
#include <QThread>

namespace quillon {

namespace {
thread_local const std::atomic<bool>* t_cancel = nullptr;
} // namespace

bool CurrentCallCancelled()
{
    return t_cancel && t_cancel->load();
}

CancelScope::CancelScope(const std::atomic<bool>* flag) : m_saved(t_cancel)
{
    t_cancel = flag;
}

CancelScope::~CancelScope()
{
    t_cancel = m_saved;
}

void RequireOffMainThread(const char* what)
{
    // Read once per process, so later changes to the environment have no effect.
    static const bool required = qEnvironmentVariableIntValue("QUILLON_REMOTE_CALLS_OFF_MAIN_THREAD") == 1;
    if (!required)
        return;
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        qFatal("remote call %s made on the main thread", what);
}

} // namespace quillon
