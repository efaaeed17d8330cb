#include "daemon/ConsoleTunnelView.h"

#include "daemon/ConsoleLog.h"

#include <QCoreApplication>

namespace quillon {

ConsoleTunnelView::ConsoleTunnelView(ConsoleLog& log, std::function<void()> onChange)
    : m_log(log), m_onChange(std::move(onChange))
{
}

void ConsoleTunnelView::ShowState(const TunnelState& state)
{
    if (state.phase != TunnelState::Phase::Recovering) {
        m_recovering.reset();
        if (state.phase == TunnelState::Phase::Down) {
            // Nobody can click here: say what is so instead.
            SetStatusPanel(1, QCoreApplication::translate("ConsoleTunnelView", "未登录"));
            SetStatusPanel(2, QCoreApplication::translate("ConsoleTunnelView", "未登录，隧道未运行。"));
            return;
        }
        TunnelTextView::ShowState(state);
        return;
    }
    // The countdown only falls within one wait: a new wait, a new trouble or
    // the start of a try is worth a line, each further second is not.
    const bool news = !m_recovering || m_recovering->trouble != state.trouble ||
                      state.retryInSeconds > m_recovering->retryInSeconds ||
                      (state.retryInSeconds == 0 && m_recovering->retryInSeconds != 0);
    m_recovering = state;
    if (news)
        TunnelTextView::ShowState(state);
}

void ConsoleTunnelView::ShowFailure(const TunnelFailure& failure)
{
    if (failure.kind == TunnelFailure::Kind::RelayUnreachable && failure.detail.trimmed().isEmpty() &&
        !failure.relay.isEmpty()) {
        TunnelFailure said = failure;
        said.detail =
            QCoreApplication::translate("ConsoleTunnelView", "中转服务器 %1 无法连接").arg(failure.relay);
        TunnelTextView::ShowFailure(said);
        return;
    }
    TunnelTextView::ShowFailure(failure);
}

void ConsoleTunnelView::ShowMessage(const QString& text)
{
    // Lines of a message are separated by CR, which a console would print
    // over each other.
    m_log.Line(QString(text).replace(QLatin1Char('\r'), QLatin1Char(' ')));
}

void ConsoleTunnelView::ShowNote(const QString& text)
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
