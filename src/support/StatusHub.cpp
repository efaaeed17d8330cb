#include "support/StatusHub.h"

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
    m_handOver.Call([this, entry] { Deliver(entry); });
}

void StatusHub::Deliver(const StatusEntry& entry)
{
    // By index and on a copy: a listener may add or remove listeners.
    for (std::size_t i = 0; i < m_listeners.size(); ++i) {
        const Listener listener = m_listeners[i].listener;
        try {
            listener(entry);
        } catch (...) {
            // A failing listener must not keep the text from the others.
        }
    }
}

} // namespace quillon
