// Carries status texts from any thread to listeners on the thread that owns the
// hub (the GUI thread).
#pragma once

#include "support/HandOver.h"

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

namespace quillon {

// One entry of the status log.
struct StatusEntry
{
    enum class Kind {
        Status,       // a line of the program's own
        ClientOutput, // a read of the tunnel client's output as it came (cut anywhere)
        ClientLine,   // a whole line of the tunnel client's output, without its line end
    };
    Kind kind = Kind::Status;
    QString text;
};

class StatusHub : public QObject
{
    Q_OBJECT
public:
    using Listener = std::function<void(const StatusEntry& entry)>;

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
    void Publish(const StatusEntry& entry);
    // A line of the program's own (StatusEntry::Kind::Status).
    void PublishStatus(const QString& text) { Publish({StatusEntry::Kind::Status, text}); }

private:
    void Deliver(const StatusEntry& entry);

    struct Registration
    {
        const QObject* owner;
        Listener listener;
    };
    std::vector<Registration> m_listeners;
    HandOver m_handOver{this};
};

} // namespace quillon
