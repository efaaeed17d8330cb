#include "app/TrayNotices.h"

#include <QCoreApplication>

namespace quillon {

TrayNotices::TrayNotices(std::shared_ptr<const Clock> clock, Sender sender, std::function<bool()> canShow)
    : m_clock(std::move(clock)), m_sender(std::move(sender)), m_canShow(std::move(canShow))
{
}

QString TrayNotices::Title()
{
    return QStringLiteral("Quillon");
}

QString TrayNotices::HiddenText()
{
    return QCoreApplication::translate("TrayNotices",
                                       "Quillon 仍在托盘中运行，隧道保持连接。单击托盘图标可重新打开窗口。");
}

QString TrayNotices::RecoveredText()
{
    return QCoreApplication::translate("TrayNotices", "隧道已恢复，所有映射正常。");
}

void TrayNotices::WindowHidden()
{
    if (m_inTrouble && !m_toldTrouble && !m_untold.isEmpty())
        m_toldTrouble = SendLimited(m_untold, false);
    if (m_toldTrouble)
        m_untold.clear();
    // Once a session: after the first time the user knows where it went.
    if (m_toldHidden || !m_enabled)
        return;
    m_toldHidden = true;
    m_sender(Title(), HiddenText());
}

void TrayNotices::Trouble(const QString& text, bool attentive)
{
    if (m_inTrouble)
        return;
    m_inTrouble = true;
    m_toldTrouble = SendLimited(text, attentive);
    // Kept only while the icon cannot show it; a user who is looking sees it
    // in the window instead.
    m_untold = !m_toldTrouble && !attentive && m_canShow && !m_canShow() ? text : QString();
}

void TrayNotices::Recovered(bool attentive)
{
    if (!m_inTrouble)
        return;
    m_inTrouble = false;
    m_untold.clear();
    // A trouble the user never heard of needs no all-clear.
    if (m_toldTrouble)
        SendLimited(RecoveredText(), attentive);
    m_toldTrouble = false;
}

bool TrayNotices::SendLimited(const QString& text, bool attentive)
{
    if (!m_enabled || attentive || (m_canShow && !m_canShow()))
        return false;
    const QDateTime now = m_clock->Now();
    if (m_lastSent.isValid() && m_lastSent.secsTo(now) < MinimumGapSeconds)
        return false;
    m_lastSent = now;
    m_sender(Title(), text);
    return true;
}

} // namespace quillon
