// Notices from the tray icon: the window's first hide in a session says the
// program keeps running in the tray; trouble with the tunnel (the frp client
// ended on its own, a mapping failed) and its recovery are told once each.
// At most one trouble or recovery notice a minute, and none while the user is
// looking at the window (it is shown and active), since the window itself
// shows the state then. The window feeds the events and says how a notice is
// shown (the tray icon's own balloon; tests record them).
#pragma once

#include "support/Clock.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

namespace quillon {

class TrayNotices
{
public:
    using Sender = std::function<void(const QString& title, const QString& text)>;

    // canShow: whether a notice can be seen now (the tray icon is shown; a
    // hidden icon shows nothing). A trouble that could not be shown is not
    // counted: it waits for the icon, and a recovery before that drops both.
    TrayNotices(std::shared_ptr<const Clock> clock, Sender sender, std::function<bool()> canShow);

    // Off: nothing is shown (the setting of the settings file).
    void SetEnabled(bool on) { m_enabled = on; }
    bool Enabled() const { return m_enabled; }

    // The window went to the tray (the icon shows from now on): a trouble
    // that could not be told yet is told now.
    void WindowHidden();
    // The tunnel is in trouble (text says what); attentive: the user is
    // looking at the window.
    void Trouble(const QString& text, bool attentive);
    // Every mapping is up again.
    void Recovered(bool attentive);

    static QString Title();
    static QString HiddenText();
    static QString RecoveredText();
    static constexpr int MinimumGapSeconds = 60;

private:
    // Sends unless switched off, the user is looking or the last trouble or
    // recovery notice is less than a minute old.
    bool SendLimited(const QString& text, bool attentive);

    std::shared_ptr<const Clock> m_clock;
    Sender m_sender;
    std::function<bool()> m_canShow;
    bool m_enabled = true;
    bool m_toldHidden = false;
    bool m_inTrouble = false;
    // The user was told of the current trouble, so the recovery is news.
    bool m_toldTrouble = false;
    QString m_untold; // the current trouble, while it could not be shown
    QDateTime m_lastSent;
};

} // namespace quillon
