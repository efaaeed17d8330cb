// The tunnel engine's view in quillond: messages and changed status texts go
// to the console log; the client is the one the window starts by default
// (the 32-bit build, no IPv6 addresses).
#pragma once

#include "core/TunnelTextView.h"

#include <QString>
#include <functional>
#include <optional>

namespace quillon {

class ConsoleLog;

class ConsoleTunnelView : public TunnelTextView
{
public:
    // onChange runs after a status text changed (the supervision tick
    // repeats them every two seconds; only changes are printed).
    explicit ConsoleTunnelView(ConsoleLog& log, std::function<void()> onChange = {});

    // Console words for the window's instructions, and a line per wait of
    // the recovery instead of one per tick of its countdown.
    void ShowState(const TunnelState& state) override;
    // With the relay's address where the service gave no reason.
    void ShowFailure(const TunnelFailure& failure) override;

private:
    void ShowMessage(const QString& text) override;
    void ShowNote(const QString& text) override;
    void ShowError(const QString& text) override;
    void SetStatusPanel(int index, const QString& text) override;
    void SetUserLabel(const QString& caption, const std::optional<QString>& hint) override;

    ConsoleLog& m_log;
    std::function<void()> m_onChange;
    QString m_panels[4];
    std::optional<TunnelState> m_recovering; // the recovery's wait last printed
};

} // namespace quillon
