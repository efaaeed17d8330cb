#include "support/StatusHub.h"

#include <QThread>

namespace quillon {

StatusHub::StatusHub(QObject* parent)
    : QObject(parent)
{
}

void StatusHub::AddStatusListener(const QObject* owner, Listener listener)
{
    m_listeners.push_back({owner, std::move(listener)});
}

void StatusHub::PublishStatus(const QString& text, int id)
{
    if (QThread::currentThread() == thread()) {
        deliver(text, id);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, text, id] { deliver(text, id); }, Qt::BlockingQueuedConnection);
}

void StatusHub::deliver(const QString& text, int id)
{
    for (const auto& r : m_listeners) {
        try {
            r.listener(text, id);
        } catch (...) {
            // A failing listener must not keep the text from the others.
        }
    }
}

} // namespace quillon
