// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the main thread (the
// handler only writes to a pipe). A signal that arrives while the main thread
// is inside a blocking sign-in is served as soon as the sign-in returns.
#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace quillon {

class SignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

    // The number of the first signal caught so far, 0 when none.
    static int Caught();

Q_SIGNALS:
    void StopRequested(int signalNumber);

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace quillon
