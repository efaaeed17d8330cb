#include "tunnel/RunnerHost.h"

#include "support/StatusHub.h"

namespace quillon {

RunnerHost::RunnerHost(QObject* context, StatusHub* hub)
    : m_hub(hub)
    , m_handOver(context)
{
}

bool RunnerHost::HandOver(const std::function<void()>& fn)
{
    return m_handOver.Call(fn);
}

bool RunnerHost::Publish(const QString& text)
{
    // Delivered on the GUI thread, where the hub calls its listeners at once;
    // after Close the hub is never touched.
    return m_handOver.Call([this, text] {
        if (m_hub)
            m_hub->PublishStatus(text, 0);
    });
}

void RunnerHost::Close()
{
    m_handOver.Close();
}

} // namespace quillon
