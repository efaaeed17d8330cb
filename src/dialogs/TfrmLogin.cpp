/*
 * Runs the sign-in dialog. Each program-initiated show fills the account, the password and the
 * automatic-login box from ClientCore's remembered login. Enter in the account field moves to the
 * password, and Enter in the password presses btnYES. SignIn checks the trimmed fields, turns the
 * busy state on and hands the work to ClientCore::SignIn, whose callback SignInAnswered turns busy
 * off. That callback then reports a failure, reports a remember error, or sets f_out_ok and
 * accepts. btnmodpwd opens TfrmModifyUserPwd only once signed in, and copies the accepted new
 * password into edPASSWORD.
 */
#include "dialogs/TfrmLogin.h"

#include "core/ClientCore.h"
#include "core/TunnelTextView.h"
#include "dialogs/DialogParts.h"
#include "dialogs/Prompter.h"
#include "dialogs/TfrmModifyUserPwd.h"
#include "support/RememberedLogin.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShowEvent>
#include <QToolButton>

namespace quillon {

TfrmLogin::TfrmLogin(ClientCore& core, Prompter& prompter, QWidget* parent)
    : QDialog(parent), m_core(core), m_prompter(prompter)
{
    using namespace dialog_parts;
    SetUpDialogWindow(this, QStringLiteral("frmLogin"), tr("登录Quillon"), 294, 130);

    edUSERNAME = LabelledEdit(this, QStringLiteral("edUSERNAME"), tr("帐号:"), 62, 14, 150);
    edPASSWORD = LabelledEdit(this, QStringLiteral("edPASSWORD"), tr("密码:"), 62, 44, 150);
    MaskWithStars(edPASSWORD);
    Bevel(this, 92, 294);
    btnExit = FlatButton(this, QStringLiteral("btnExit"), tr("退出"));
    btnExit->setGeometry(222, 100, 60, 24);
    btnYES = FlatButton(this, QStringLiteral("btnYES"), tr("登录"));
    btnYES->setGeometry(156, 100, 60, 24);
    cbautologin = new QCheckBox(tr("自动登录"), this);
    cbautologin->setObjectName(QStringLiteral("cbautologin"));
    cbautologin->setStyleSheet(QStringLiteral("color: green;"));
    cbautologin->setGeometry(62, 68, 120, 20);
    btnmodpwd = FlatButton(this, QStringLiteral("btnmodpwd"), tr("修改"));
    btnmodpwd->setToolTip(tr("登录后再进入此界面才能修改密码"));
    btnmodpwd->setGeometry(216, 44, 44, 21);

    setTabOrder(edUSERNAME, edPASSWORD);
    // The filter lets eventFilter see Return and Enter in both edits before the line edit or the
    // dialog's default-button handling does.
    edUSERNAME->installEventFilter(this);
    edPASSWORD->installEventFilter(this);
    // BusyState is tied to btnYES and owned through m_busy until the dialog is destroyed.
    m_busy = std::make_unique<dialog_parts::BusyState>(btnYES, this);
    connect(btnYES, &QToolButton::clicked, this, &TfrmLogin::btnYESClick);
    connect(btnExit, &QToolButton::clicked, this, &TfrmLogin::btnExitClick);
    connect(btnmodpwd, &QToolButton::clicked, this, &TfrmLogin::btnmodpwdClick);
    // FormCreate resets f_out_ok, so a new dialog never starts out reporting success.
    FormCreate();
}

// Closed while a sign-in ran: its answer goes nowhere, the cursor is given
// back with the busy state.
TfrmLogin::~TfrmLogin() = default;

void TfrmLogin::FormCreate()
{
    f_out_ok = false;
}

void TfrmLogin::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Restoring a minimized window is a spontaneous show. It does not refill the fields, so what
    // the user typed is kept.
    if (!event->spontaneous())
        FormShow();
}

void TfrmLogin::FormShow()
{
    const RememberedLogin remembered = m_core.Remembered();
    const QString user = remembered.UserName();
    edUSERNAME->setText(user);
    // The password is looked up under the remembered user name just read.
    edPASSWORD->setText(remembered.Password(user));
    cbautologin->setChecked(remembered.AutoLogin());
}

void TfrmLogin::keyPressEvent(QKeyEvent* event)
{
    // Escape is taken here, before QDialog's own key handling.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TfrmLogin::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Both the main Return key and the keypad Enter are handled. Returning true consumes the
        // key so the edit does nothing more with it.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == edUSERNAME) {
                edPASSWORD->setFocus();
                return true;
            }
            if (watched == edPASSWORD) {
                btnYES->click();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmLogin::btnExitClick()
{
    close();
}

bool TfrmLogin::Busy() const
{
    return m_busy->On();
}

void TfrmLogin::btnYESClick()
{
    // While a sign-in is under way, further clicks, including those from Enter in the password
    // field, are dropped.
    if (m_busy->On())
        return;
    SignIn();
}

void TfrmLogin::SignIn()
{
    const QString user = edUSERNAME->text().trimmed();
    // Both values are trimmed, so a field of only blanks counts as empty. A password's leading and
    // trailing blanks are never sent.
    const QString password = edPASSWORD->text().trimmed();
    if (user.isEmpty())
        return dialog_parts::RefuseInput(m_prompter, this, edUSERNAME, tr("请输入登录帐号！"));
    if (password.isEmpty())
        return dialog_parts::RefuseInput(m_prompter, this, edPASSWORD, tr("请输入登录密码！"));
    // Busy is set before the call. The dialog is passed as the context object for the answer
    // callback.
    m_busy->Set(true);
    m_core.SignIn(user, password, cbautologin->isChecked(), this,
                  [this](const SignInAnswer& answer) { SignInAnswered(answer); });
}

void TfrmLogin::SignInAnswered(const SignInAnswer& answer)
{
    // Busy is cleared first, so btnYES becomes usable again on every outcome, including failures.
    m_busy->Set(false);
    if (answer.failure) {
        const TunnelFailure& failure = *answer.failure;
        switch (failure.kind) {
        // A refused login and an unreachable relay are shown as information. Every other failure
        // kind is shown as an error.
        case TunnelFailure::Kind::LoginRefused:
            // The dialog shows the service's own words, nothing before them.
            m_prompter.Information(this, TunnelTextView::HintText(failure.detail));
            return;
        case TunnelFailure::Kind::RelayUnreachable:
            m_prompter.Information(this, TunnelTextView::FailureText(failure));
            return;
        default:
            m_prompter.Error(this, TunnelTextView::FailureText(failure));
            return;
        }
    }
    if (!answer.rememberError.isEmpty()) {
        // Signed in, but the login could not be remembered: the dialog stays
        // open without success.
        m_prompter.Error(this, answer.rememberError);
        return;
    }
    // With no failure and no remember error but not signed in, the dialog stays open silently and
    // f_out_ok stays false.
    if (!answer.signedIn)
        return;
    f_out_ok = true;
    accept();
}

void TfrmLogin::btnmodpwdClick()
{
    // The same condition is named in the button's tooltip.
    if (!m_core.SignedIn()) {
        m_prompter.Information(this, tr("登录后再进入此界面才能修改密码！"));
        return;
    }
    // The dialog runs modally on the stack and is gone when this method returns.
    TfrmModifyUserPwd dialog(m_core, m_prompter, this);
    dialog.exec();
    // Only a change the service accepted replaces the password typed here.
    if (dialog.l_out_ifok)
        edPASSWORD->setText(dialog.NewPassword());
}

} // namespace quillon
