// Turns the requests to stop into a Qt signal on the main thread: SIGTERM,
// SIGINT and SIGHUP on Linux; Ctrl-C, Ctrl-Break, the console's close and the
// service control manager's stop on Windows. The handlers only set a flag and
// wake the main thread. A request that arrives while the main thread is
// inside a blocking sign-in is served as soon as the sign-in returns.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

namespace quillon {

class SignalWatcher : public QObject
{
    Q_OBJECT
public:
    // The stop the service control manager asks for (Windows): not a signal
    // number, so it cannot be mistaken for one.
    static constexpr int ServiceStop = 0x100;

    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

    // The number of the first request caught so far, 0 when none.
    static int Caught();
    // Asks for a stop as a caught signal would, from any thread (the service
    // control handler runs on a thread of its own). Served by the watcher that
    // lives, or by the next one made.
    static void RequestStop(int number);
    // What the request is called in the status line ("SIGTERM", "Ctrl-C").
    static QString Name(int number);

Q_SIGNALS:
    void StopRequested(int signalNumber);

private:
    std::unique_ptr<QObject> m_notifier;
};

} // namespace quillon
