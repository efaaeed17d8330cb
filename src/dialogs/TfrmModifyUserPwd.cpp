/*
 * Changes the signed-in account's password. On OK, the trimmed old password, new password and
 * repeated new password must each be at least six UTF-16 units, and the two new ones must match.
 * Each check stops at the first failure and points at its field. ChangePassword then sends the old
 * and new values. Its callback clears busy and either shows the refusal, or confirms, stores the
 * new password for NewPassword(), sets l_out_ifok and accepts. TfrmLogin reads these two results
 * after exec().
 */
#include "dialogs/TfrmModifyUserPwd.h"

#include "core/ClientCore.h"
#include "dialogs/DialogParts.h"
#include "dialogs/Prompter.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace quillon {

namespace {
constexpr int MinPasswordLength = 6; // UTF-16 code units after trimming
}

TfrmModifyUserPwd::TfrmModifyUserPwd(ClientCore& core, Prompter& prompter, QWidget* parent)
    : QDialog(parent), m_core(core), m_prompter(prompter)
{
    using namespace dialog_parts;
    SetUpDialogWindow(this, QStringLiteral("frmModifyUserPwd"), tr("修改登录密码"), 329, 154);

    edpwd_old = LabelledEdit(this, QStringLiteral("edpwd_old"), tr("原密码:"), 112, 14, 200);
    MaskWithStars(edpwd_old);
    QLabel* label1 = nullptr;
    QLabel* label2 = nullptr;
    edpwd_new1 = LabelledEdit(this, QStringLiteral("edpwd_new1"), tr("新密码:"), 112, 42, 200, &label1);
    edpwd_new2 =
        LabelledEdit(this, QStringLiteral("edpwd_new2"), tr("再次输入新密码:"), 112, 70, 200, &label2);
    // The labels come from the out-parameter of LabelledEdit and are dereferenced at once, so
    // those calls must fill them in.
    label1->setStyleSheet(QStringLiteral("color: blue;"));
    label2->setStyleSheet(QStringLiteral("color: blue;"));
    Bevel(this, 110, 329);
    btnExit = FlatButton(this, QStringLiteral("btnExit"), tr("退出"));
    btnExit->setGeometry(257, 122, 60, 24);
    btnYES = FlatButton(this, QStringLiteral("btnYES"), tr("确定"));
    btnYES->setGeometry(191, 122, 60, 24);

    m_busy = std::make_unique<dialog_parts::BusyState>(btnYES, this);
    connect(btnYES, &QToolButton::clicked, this, &TfrmModifyUserPwd::btnYESClick);
    connect(btnExit, &QToolButton::clicked, this, &TfrmModifyUserPwd::btnExitClick);
    FormCreate();
}

void TfrmModifyUserPwd::FormCreate()
{
    l_out_ifok = false;
}

// With no showEvent handler, every dialog starts with empty fields.
void TfrmModifyUserPwd::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

TfrmModifyUserPwd::~TfrmModifyUserPwd() = default;

bool TfrmModifyUserPwd::Busy() const
{
    return m_busy->On();
}

void TfrmModifyUserPwd::btnExitClick()
{
    close();
}

void TfrmModifyUserPwd::btnYESClick()
{
    // While a change is being sent, further clicks are dropped.
    if (m_busy->On())
        return;
    const QString oldPassword = edpwd_old->text().trimmed();
    const QString new1 = edpwd_new1->text().trimmed();
    const QString new2 = edpwd_new2->text().trimmed();
    const QString tooShortNew = tr("必须输入新密码(注意必须6字符以上)！");
    // A current password shorter than six units is refused here and never reaches the service.
    if (oldPassword.size() < MinPasswordLength)
        return dialog_parts::RefuseInput(m_prompter, this, edpwd_old,
                                         tr("必须输入旧密码(注意必须6字符以上)！"));
    if (new1.size() < MinPasswordLength)
        return dialog_parts::RefuseInput(m_prompter, this, edpwd_new1, tooShortNew);
    if (new2.size() < MinPasswordLength)
        return dialog_parts::RefuseInput(m_prompter, this, edpwd_new2, tooShortNew);
    // A mismatch sends the focus back to the first new-password field.
    if (new1 != new2)
        return dialog_parts::RefuseInput(m_prompter, this, edpwd_new1,
                                         tr("新密码两次输入不相同，请重新输入新密码！"));

    m_busy->Set(true);
    // new1 is captured by value, so the callback stores exactly the text that passed the checks,
    // even if the fields change meanwhile.
    m_core.ChangePassword(oldPassword, new1, this, [this, new1](const ServiceAnswer& answer) {
        m_busy->Set(false);
        if (!answer.ok) {
            m_prompter.Information(this, dialog_parts::ChangeRefusedText(answer.hint));
            return;
        }
        m_prompter.Information(this, tr("密码修改成功。请牢记新密码！"));
        // m_newPassword is set only on success, so NewPassword() stays empty after a refusal.
        m_newPassword = new1;
        l_out_ifok = true;
        accept();
    });
}

} // namespace quillon
