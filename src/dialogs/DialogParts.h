// Small building blocks shared by the dialogs: the labelled edits, flat
// buttons and bevels every form uses, placed at fixed positions.
#pragma once

#include <QString>
#include <memory>

class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;

namespace quillon {
class Prompter;
}

namespace quillon::dialog_parts {

// A line edit at (x, y, width) with its label on the left, right-aligned up
// to the edit; the label is the edit's buddy.
QLineEdit* LabelledEdit(QWidget* parent, const QString& objectName, const QString& caption, int x, int y,
                        int width, QLabel** labelOut = nullptr);
QToolButton* FlatButton(QWidget* parent, const QString& objectName, const QString& caption);
QFrame* Bevel(QWidget* parent, int y, int width);
// The common window settings: white, dialog border without title-bar buttons,
// fixed client area.
void SetUpDialogWindow(QWidget* dialog, const QString& objectName, const QString& caption, int width,
                       int height, bool titleBarButtons = false);

// A dialog without key handling of its own: Escape, which a dialog would
// take as "cancel", does nothing; the title-bar close and the buttons still
// close it.
void KeepOpenOnEscape(QWidget* dialog);

// Password edits show one "*" per character whatever the style's own mask.
void MaskWithStars(QLineEdit* edit);

// Refuses an input: the message box, then the focus on the field concerned
// (the dialog stays open).
void RefuseInput(Prompter& prompter, QWidget* dialog, QLineEdit* field, const QString& text);

// The message of a change the service did not accept.
QString ChangeRefusedText(const QString& hint);

// While a dialog waits for the service: its OK button off, the wait cursor
// up, and the dialog cannot be closed (Escape, its exit button, the title
// bar): a call that reached the service always gets its follow-up. Undone by
// Set(false) or when this goes, however the dialog ends.
class BusyState
{
public:
    BusyState(QWidget* button, QWidget* dialog);
    ~BusyState();
    BusyState(const BusyState&) = delete;
    BusyState& operator=(const BusyState&) = delete;
    void Set(bool busy);
    bool On() const { return m_on; }

private:
    class CloseGuard;
    QWidget* m_button;
    bool m_on = false;
    std::unique_ptr<CloseGuard> m_guard;
};

} // namespace quillon::dialog_parts
