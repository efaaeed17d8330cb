// The tunnel's state and failures in the words the window and quillond show
// (the same words on both): a screen derives from this and only places the
// texts, in its status panels, its user label and its message boxes or
// console.
#pragma once

#include "model/TunnelView.h"
#include "model/Wording.h"

#include <QString>
#include <optional>

namespace quillon {

class TunnelTextView : public TunnelView
{
public:
    // notes: the words of the notes given to ShowNote (Wording::Source where
    // they go to the status log).
    explicit TunnelTextView(Wording notes = Wording::Translated) : m_notes(notes) {}

    void ShowState(const TunnelState& state) override;
    void ShowFailure(const TunnelFailure& failure) override;

    // The operator's contact text shown while a tunnel without mappings runs.
    static QString OperatorContactText();
    // What the status says while the tunnel is being brought back.
    static QString RecoveringText(const TunnelState& state);
    // A failure in words (lines separated by CR).
    static QString FailureText(const TunnelFailure& failure, Wording wording = Wording::Translated);
    // A hint of the login: the service's own words, or one of the program's
    // fixed hints, which are carried as written and translated here.
    static QString HintText(const QString& hint, Wording wording = Wording::Translated);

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

private:
    Wording m_notes;
};

} // namespace quillon
