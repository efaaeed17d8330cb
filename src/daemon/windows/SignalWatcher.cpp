#include "daemon/SignalWatcher.h"

#include <QWinEventNotifier>

#include <atomic>
#include <csignal>
#include <windows.h>

namespace quillon {

namespace {

// Set by every request; the watcher's notifier fires on it in the main
// thread's loop. Made once and kept for the process, like the pipe of the
// POSIX watcher, so a request from another thread never sees it go away.
HANDLE StopEvent()
{
    static const HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return event;
}

// Set once the watcher is gone, i.e. the orderly stop is over: the console's
// close ends the process as soon as the handler returns, so the handler waits
// for it (Windows gives it about five seconds).
HANDLE StoppedEvent()
{
    static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

std::atomic<int> g_caught{0};

BOOL WINAPI OnConsoleEvent(DWORD type)
{
    switch (type) {
    case CTRL_C_EVENT:
        SignalWatcher::RequestStop(SIGINT);
        return TRUE;
    case CTRL_BREAK_EVENT:
        SignalWatcher::RequestStop(SIGBREAK);
        return TRUE;
    case CTRL_CLOSE_EVENT:
        SignalWatcher::RequestStop(SIGTERM);
        ::WaitForSingleObject(StoppedEvent(), 4500);
        return TRUE;
    default:
        // A user's sign-out and the machine's shutdown: a process under the
        // service control manager hears of those from the manager (and
        // gets this one for every user who signs out, which is no reason to
        // stop); a console's quillond ends with the console.
        return FALSE;
    }
}

} // namespace

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent)
{
    if (!StopEvent() || !StoppedEvent())
        return;
    ::ResetEvent(StoppedEvent());
    auto notifier = std::make_unique<QWinEventNotifier>(StopEvent());
    connect(notifier.get(), &QWinEventNotifier::activated, this,
            [this] { Q_EMIT StopRequested(g_caught.load()); });
    m_notifier = std::move(notifier);
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

SignalWatcher::~SignalWatcher()
{
    ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    m_notifier.reset();
    ::SetEvent(StoppedEvent());
}

int SignalWatcher::Caught()
{
    return g_caught.load();
}

void SignalWatcher::RequestStop(int number)
{
    int expected = 0;
    g_caught.compare_exchange_strong(expected, number);
    if (StopEvent())
        ::SetEvent(StopEvent());
}

QString SignalWatcher::Name(int number)
{
    switch (number) {
    case SIGINT:
        return QStringLiteral("Ctrl-C");
    case SIGBREAK:
        return QStringLiteral("Ctrl-Break");
    case ServiceStop:
        return QStringLiteral("A stop from the service control manager");
    default:
        return QStringLiteral("The console's close");
    }
}

} // namespace quillon
