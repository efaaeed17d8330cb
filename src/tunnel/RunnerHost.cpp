#include "tunnel/RunnerHost.h"

#include "support/StatusHub.h"

namespace quillon {

RunnerHost::RunnerHost(QObject* context, StatusHub* hub) : m_hub(hub), m_handOver(context) {}

bool RunnerHost::HandOver(const std::function<void()>& fn)
{
    return m_handOver.Call(fn);
}

bool RunnerHost::Publish(const RunnerOutput& output, TExecThread* from)
{
    // Delivered on the GUI thread, where the hub calls its listeners at once
    // and the live state sees the lines in the order the status log does;
    // after Close neither is touched.
    return m_handOver.Call([this, output, from] {
        if (m_hub) {
            if (!output.text.isEmpty())
                m_hub->Publish({StatusEntry::Kind::ClientOutput, output.text});
            for (const OutputLine& line : output.lines)
                m_hub->Publish({StatusEntry::Kind::ClientLine, line.text});
        }
        if (onOutput)
            onOutput(from, output);
    });
}

void RunnerHost::PublishOwnStatus(const QString& text)
{
    if (m_hub)
        m_hub->PublishStatus(text);
}

void RunnerHost::Close()
{
    m_handOver.Close();
}

} // namespace quillon
