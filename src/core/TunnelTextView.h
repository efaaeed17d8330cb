// The tunnel's state and failures in the words the window and quillond show
// (the same words on both): a screen derives from this and only places the
// texts, in its status panels, its user label and its message boxes or
// console.
#pragma once

#include "model/TunnelView.h"

#include <QString>
#include <optional>

namespace quillon {

class TunnelTextView : public TunnelView
{
public:
    void ShowState(const TunnelState& state) override;
    void ShowFailure(const TunnelFailure& failure) override;

    // The operator's contact text shown while a tunnel without mappings runs.
    static QString OperatorContactText();
    // What the status says while the tunnel is being brought back.
    static QString RecoveringText(const TunnelState& state);
    // A failure in words (lines separated by CR).
    static QString FailureText(const TunnelFailure& failure);

protected:
    // An information box titled with the product name, OK button.
    virtual void ShowMessage(const QString& text) = 0;
    // An error that ended an operation unexpectedly.
    virtual void ShowError(const QString& text) = 0;
    // A failure of a try the program made by itself: a line where the user
    // reads the status, nothing that waits for a click.
    virtual void ShowNote(const QString& text) = 0;
    virtual void SetStatusPanel(int index, const QString& text) = 0;
    // hint: left as it is when not given.
    virtual void SetUserLabel(const QString& caption, const std::optional<QString>& hint) = 0;
    virtual QString ContactText() const { return OperatorContactText(); }
};

} // namespace quillon
