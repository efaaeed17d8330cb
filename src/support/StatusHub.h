// Carries status texts from any thread to listeners on the thread that owns the
// hub (the GUI thread).
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

namespace quillon {

class StatusHub : public QObject
{
    Q_OBJECT
public:
    using Listener = std::function<void(const QString& text, int id)>;

    explicit StatusHub(QObject* parent = nullptr);

    // Registers a listener. owner only identifies the registration; listeners
    // are not removed while the program runs.
    void AddStatusListener(const QObject* owner, Listener listener);

    // From any thread. On the hub's thread the listeners run at once; from any
    // other thread the text is handed over and this call returns only after
    // every listener has run. A listener that throws does not stop the others
    // and does not reach the publisher. With no listener the text is dropped.
    //
    // A publisher on another thread waits for the hub's thread to serve it, so
    // the hub's thread must never wait for a publisher.
    void PublishStatus(const QString& text, int id = 0);

private:
    void deliver(const QString& text, int id);

    struct Registration
    {
        const QObject* owner;
        Listener listener;
    };
    std::vector<Registration> m_listeners;
};

} // namespace quillon
