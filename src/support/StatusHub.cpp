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

void StatusHub::PublishStatus(const QString& text, int id)
{
    m_handOver.Call([this, text, id] { Deliver(text, id); });
}

void StatusHub::Deliver(const QString& text, int id)
{
    // By index and on a copy: a listener may add or remove listeners.
    for (std::size_t i = 0; i < m_listeners.size(); ++i) {
        const Listener listener = m_listeners[i].listener;
        try {
            listener(text, id);
        } catch (...) {
            // A failing listener must not keep the text from the others.
        }
    }
}

} // namespace quillon
