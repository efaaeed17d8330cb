#include "daemon/ConsoleTunnelView.h"

#include "daemon/ConsoleLog.h"

namespace quillon {

ConsoleTunnelView::ConsoleTunnelView(ConsoleLog& log, std::function<void()> onChange)
    : m_log(log), m_onChange(std::move(onChange))
{
}

void ConsoleTunnelView::ShowMessage(const QString& text)
{
    m_log.Line(text);
}

void ConsoleTunnelView::ShowError(const QString& text)
{
    m_log.Line(QStringLiteral("error: ") + text);
}

void ConsoleTunnelView::SetStatusPanel(int index, const QString& text)
{
    if (index < 0 || index >= 4 || m_panels[index] == text)
        return;
    m_panels[index] = text;
    // Panel 1 only says signed in or not; panel 2 says it in words.
    if (index != 1)
        m_log.Line(text);
    if (m_onChange)
        m_onChange();
}

void ConsoleTunnelView::SetUserLabel(const QString&, const std::optional<QString>&) {}

} // namespace quillon
