#include "daemon/SignalWatcher.h"

#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace quillon {

namespace {

int g_pipe[2] = {-1, -1};
std::atomic<int> g_caught{0};

void OnSignal(int number)
{
    int expected = 0;
    g_caught.compare_exchange_strong(expected, number);
    // Nothing to do when the pipe is full (or not made yet): a stop is already
    // on its way, or the next watcher sees the flag.
    const unsigned char byte = 1;
    if (g_pipe[1] >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    }
}

} // namespace

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent)
{
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(g_pipe[0], &byte, 1) == 1) {
        }
        Q_EMIT StopRequested(g_caught.load());
    });
    m_notifier = std::move(notifier);
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read of the terminal ends with EINTR, so a password
    // prompt can put the terminal back and stop.
    action.sa_flags = 0;
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(number, &action, nullptr);
}

SignalWatcher::~SignalWatcher()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(number, &action, nullptr);
}

int SignalWatcher::Caught()
{
    return g_caught.load();
}

void SignalWatcher::RequestStop(int number)
{
    OnSignal(number);
}

QString SignalWatcher::Name(int number)
{
    switch (number) {
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case ServiceStop:
        return QStringLiteral("A stop from the service manager");
    default:
        return QStringLiteral("SIGTERM");
    }
}

} // namespace quillon
