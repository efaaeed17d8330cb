#include "tunnel/RunnerHost.h"

#include "support/StatusHub.h"

namespace quillon {

RunnerHost::RunnerHost(QObject* context, StatusHub* hub) : m_hub(hub), m_handOver(context) {}

bool RunnerHost::HandOver(const std::function<void()>& fn)
{
    return m_handOver.Call(fn);
}

bool RunnerHost::Publish(const QString& text, TExecThread* from)
{
    // Delivered on the GUI thread, where the hub calls its listeners at once
    // and the live state sees the texts in the order the status log does;
    // after Close neither is touched.
    return m_handOver.Call([this, text, from] {
        if (m_hub)
            m_hub->PublishStatus(text, ClientOutputId);
        if (onOutput)
            onOutput(from, text);
    });
}

void RunnerHost::PublishOwnStatus(const QString& text)
{
    if (m_hub)
        m_hub->PublishStatus(text, 0);
}

void RunnerHost::Close()
{
    m_handOver.Close();
}

} // namespace quillon
