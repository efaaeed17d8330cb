// The cancel flag of the remote call the current thread makes. The thread
// that makes calls for others (RemoteWorker) installs the flag of the job in
// hand; the HTTP exchange looks at it while it waits and gives up within
// about a second once it is set. Threads without a flag are never cancelled.
#pragma once

#include <atomic>

namespace quillon {

bool CurrentCallCancelled();

// Installs flag for the current thread while it lives.
class CancelScope
{
public:
    explicit CancelScope(const std::atomic<bool>* flag);
    ~CancelScope();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

private:
    const std::atomic<bool>* m_saved;
};

// With QUILLON_REMOTE_CALLS_OFF_MAIN_THREAD=1 in the environment (the test
// suite sets it for the window's and the tunnel's tests), a remote call made
// on the main thread ends the process with a message naming the call.
void RequireOffMainThread(const char* what);

} // namespace quillon
