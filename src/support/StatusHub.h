// Carries status texts to their listeners, on the thread that owns the hub
// (the GUI thread). Nothing publishes from another thread: the tunnel
// client's runners hand their output and their own lines over through their
// host (RunnerHost), and the worker's jobs answer on this thread.
#pragma once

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

    // Hub's thread. The listeners run at once, in the order they came. A
    // listener that throws does not stop the others and does not reach the
    // publisher. With no listener the text is dropped.
    void Publish(const StatusEntry& entry);
    // A line of the program's own (StatusEntry::Kind::Status).
    void PublishStatus(const QString& text) { Publish({StatusEntry::Kind::Status, text}); }

private:
    struct Registration
    {
        const QObject* owner;
        Listener listener;
    };
    std::vector<Registration> m_listeners;
};

} // namespace quillon
