// Carries status texts from any thread to listeners on the thread that owns the
// hub (the GUI thread).
#pragma once

#include "support/HandOver.h"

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

    // Registers a listener; owner identifies the registration. Hub's thread.
    void AddStatusListener(const QObject* owner, Listener listener);
    // Removes every listener owner registered; an owner that goes away while
    // the hub lives calls this first. Hub's thread.
    void RemoveStatusListeners(const QObject* owner);

    // From any thread. On the hub's thread the listeners run at once; from any
    // other thread the text is handed over and this call returns only after
    // every listener has run. A listener that throws does not stop the others
    // and does not reach the publisher. With no listener the text is dropped.
    //
    // A publisher on another thread waits for the hub's thread to serve it, so
    // the hub's thread must never wait for a publisher. When the hub goes
    // away, publishers still waiting return without delivery.
    void PublishStatus(const QString& text, int id = 0);

private:
    void Deliver(const QString& text, int id);

    struct Registration
    {
        const QObject* owner;
        Listener listener;
    };
    std::vector<Registration> m_listeners;
    HandOver m_handOver{this};
};

} // namespace quillon
