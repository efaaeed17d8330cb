#include "support/StatusHub.h"

#include <QThread>
#include <algorithm>

namespace quillon {

StatusHub::StatusHub(QObject* parent) : QObject(parent) {}

void StatusHub::AddStatusListener(const QObject* owner, Listener listener)
{
    m_listeners.push_back({owner, std::move(listener)});
}

void StatusHub::RemoveStatusListeners(const QObject* owner)
{
    std::erase_if(m_listeners, [owner](const Registration& r) { return r.owner == owner; });
}

void StatusHub::Publish(const StatusEntry& entry)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // On a copy: a listener may add or remove listeners. One removed by an
    // earlier listener of this text is not called any more; the others all
    // are.
    const std::vector<Registration> listeners = m_listeners;
    for (const Registration& r : listeners) {
        if (std::none_of(m_listeners.begin(), m_listeners.end(),
                         [&r](const Registration& now) { return now.owner == r.owner; }))
            continue;
        try {
            r.listener(entry);
        } catch (...) {
            // A failing listener must not keep the text from the others.
        }
    }
}

} // namespace quillon
