/*
 * Widget factories and window helpers that place controls at fixed positions, plus event filters
 * and a style proxy that are attached to dialogs and edits. Each object created here is given the
 * widget passed in as its parent, so Qt deletes it with that widget. BusyState ties one button to
 * one dialog: Set switches the button, the application-wide override cursor and, through its
 * CloseGuard filter, whether close events reach the dialog.
 */
#include "dialogs/DialogParts.h"

#include "dialogs/Prompter.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QToolButton>

namespace quillon::dialog_parts {

QLineEdit* LabelledEdit(QWidget* parent, const QString& objectName, const QString& caption, int x, int y,
                        int width, QLabel** labelOut)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    // Every edit is 21 pixels high, and its label uses the same y and height so the two line up.
    edit->setGeometry(x, y, width, 21);
    auto* label = new QLabel(caption, parent);
    label->setObjectName(objectName + QStringLiteral("Label"));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The label runs from the parent's left edge to 4 pixels before the edit: an edit at x = 80
    // gets a 76-pixel label, and right alignment puts the caption next to the edit.
    label->setGeometry(0, y, x - 4, 21);
    label->setBuddy(edit);
    if (labelOut)
        *labelOut = label;
    return edit;
}

QToolButton* FlatButton(QWidget* parent, const QString& objectName, const QString& caption)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setText(caption);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QFrame* Bevel(QWidget* parent, int y, int width)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("Bevel1"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    // Inset 8 pixels on each side: in a 284-wide dialog the line is 268 pixels long and starts at
    // x = 8.
    line->setGeometry(8, y, width - 16, 2);
    return line;
}

void SetUpDialogWindow(QWidget* dialog, const QString& objectName, const QString& caption, int width,
                       int height, bool titleBarButtons)
{
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(caption);
    // CustomizeWindowHint removes the default title-bar buttons, so only the flags added below
    // bring them back.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (titleBarButtons)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    dialog->setWindowFlags(flags);
    dialog->setFixedSize(width, height);
    dialog->setAutoFillBackground(true);
    QPalette p = dialog->palette();
    // White on a light desktop, dark (with light text) on a dark one.
    p.setColor(QPalette::Window, p.color(QPalette::Base));
    dialog->setPalette(p);
}

namespace {

class EscapeSwallower : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Returning true consumes the key before the dialog's own Escape handling sees it; every
        // other event passes on.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            return true;
        return QObject::eventFilter(watched, event);
    }
};

// The style's own password character (often a dot) replaced by "*".
class StarMaskStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

void KeepOpenOnEscape(QWidget* dialog)
{
    dialog->installEventFilter(new EscapeSwallower(dialog));
}

void MaskWithStars(QLineEdit* edit)
{
    // Parented to the edit so that it is deleted with the edit.
    auto* style = new StarMaskStyle;
    style->setParent(edit);
    edit->setStyle(style);
    edit->setEchoMode(QLineEdit::Password);
}

void RefuseInput(Prompter& prompter, QWidget* dialog, QLineEdit* field, const QString& text)
{
    prompter.Information(dialog, text);
    field->setFocus();
}

QString ChangeRefusedText(const QString& hint)
{
    // The two CRs put a blank line before the hint once the prompter turns them into line breaks.
    return QCoreApplication::translate("DialogParts", "修改失败！请检查数据是否正确！\r\r") + hint;
}

class BusyState::CloseGuard : public QObject
{
public:
    explicit CloseGuard(const BusyState& busy) : m_busy(busy) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A close is refused only while the state is on; ignore() together with returning true
        // keeps the dialog open.
        if (event->type() == QEvent::Close && m_busy.On()) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Stays valid because the guard is owned by the BusyState it refers to, and BusyState cannot
    // be copied.
    const BusyState& m_busy;
};

BusyState::BusyState(QWidget* button, QWidget* dialog)
    : m_button(button), m_guard(std::make_unique<CloseGuard>(*this))
{
    // The filter is owned by m_guard, not by the dialog; when the BusyState is destroyed the guard
    // goes with it, and Qt removes a destroyed filter from the dialog.
    dialog->installEventFilter(m_guard.get());
}

BusyState::~BusyState()
{
    // If the state is still on, this re-enables the button and pops the override cursor, so a
    // dialog that ends while busy leaves no wait cursor behind.
    Set(false);
}

void BusyState::Set(bool busy)
{
    // A repeated value changes nothing, which keeps the cursor stack balanced: each
    // setOverrideCursor here is matched by exactly one restoreOverrideCursor.
    if (busy == m_on)
        return;
    m_on = busy;
    m_button->setEnabled(!busy);
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

} // namespace quillon::dialog_parts
