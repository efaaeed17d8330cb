/*
 * Edits how the tunnel reaches its proxy. The constructor loads a TunnelProxyChoice from the
 * settings file, adds the password from CredentialStore and shows them. The four address fields
 * are enabled only in manual mode. OK builds a new choice from the fields and checks host and port
 * only for manual mode. It then writes or forgets the password in the store under
 * ProxyCredentialAccount, saves the choice to the ini file, and finally forgets the former
 * account's password if the account changed. Exit rejects and saves nothing.
 */
#include "dialogs/TfrmProxy.h"

#include "dialogs/DialogParts.h"
#include "dialogs/Prompter.h"
#include "model/TunnelProxyChoice.h"
#include "support/CredentialStore.h"
#include "support/IniFile.h"
#include "support/StrToInt.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QToolButton>

namespace quillon {

using Mode = TunnelProxyChoice::Mode;

TfrmProxy::TfrmProxy(QString settingsFile, CredentialStore* credentials, Prompter& prompter, QWidget* parent)
    : QDialog(parent), m_settingsFile(std::move(settingsFile)), m_credentials(credentials),
      m_prompter(prompter)
{
    using namespace dialog_parts;
    SetUpDialogWindow(this, QStringLiteral("frmProxy"), tr("代理服务器"), 329, 225);

    auto* modeLabel = new QLabel(tr("代理方式:"), this);
    modeLabel->setGeometry(8, 12, 76, 21);
    modeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cbproxymode = new QComboBox(this);
    cbproxymode->setObjectName(QStringLiteral("cbproxymode"));
    cbproxymode->setGeometry(88, 12, 224, 21);
    // In the order of TunnelProxyChoice::Mode.
    cbproxymode->addItems(
        {tr("自动(服务器设置或系统代理)"), tr("不使用代理"), tr("使用系统代理"), tr("手动设置")});
    modeLabel->setBuddy(cbproxymode);
    edproxyhost = LabelledEdit(this, QStringLiteral("edproxyhost"), tr("代理地址:"), 88, 40, 224);
    edproxyport = LabelledEdit(this, QStringLiteral("edproxyport"), tr("代理端口:"), 88, 68, 224);
    edproxyuser = LabelledEdit(this, QStringLiteral("edproxyuser"), tr("用户名:"), 88, 96, 224);
    edproxypassword = LabelledEdit(this, QStringLiteral("edproxypassword"), tr("密码:"), 88, 124, 224);
    edproxypassword->setEchoMode(QLineEdit::Password);
    MaskWithStars(edproxypassword);
    auto* hint = new QLabel(tr("提示：代理设置在下次启动Quillon时生效"), this);
    hint->setObjectName(QStringLiteral("LHINT_Proxy"));
    hint->setStyleSheet(QStringLiteral("color: grey;"));
    hint->setGeometry(8, 152, 313, 18);
    Bevel(this, 182, 329);
    btnExit = FlatButton(this, QStringLiteral("btnExit"), tr("退出"));
    btnExit->setGeometry(257, 193, 60, 24);
    btnYES = FlatButton(this, QStringLiteral("btnYES"), tr("确定"));
    btnYES->setGeometry(191, 193, 60, 24);

    connect(cbproxymode, &QComboBox::currentIndexChanged, this, &TfrmProxy::ModeChanged);
    connect(btnYES, &QToolButton::clicked, this, &TfrmProxy::btnYESClick);
    connect(btnExit, &QToolButton::clicked, this, &QDialog::reject);
    Load();
}

void TfrmProxy::Load()
{
    TunnelProxyChoice choice = TunnelProxyChoice::Load(m_settingsFile);
    choice.ReadPassword(m_credentials);
    cbproxymode->setCurrentIndex(int(choice.mode));
    edproxyhost->setText(choice.manual.host);
    // A stored port of zero or less is shown as an empty field.
    edproxyport->setText(choice.manual.port > 0 ? QString::number(choice.manual.port) : QString());
    edproxyuser->setText(choice.manual.user);
    edproxypassword->setText(choice.manual.password);
    // The current index is already 0 before Load, and the signal was connected only after the
    // items were added. Setting an unchanged index emits nothing, so the fields are enabled or
    // disabled by this explicit call.
    ModeChanged();
}

void TfrmProxy::ModeChanged()
{
    const bool manual = cbproxymode->currentIndex() == int(Mode::Manual);
    for (QLineEdit* e : {edproxyhost, edproxyport, edproxyuser, edproxypassword})
        e->setEnabled(manual);
}

void TfrmProxy::btnYESClick()
{
    TunnelProxyChoice choice;
    choice.mode = Mode(cbproxymode->currentIndex());
    choice.manual.host = edproxyhost->text().trimmed();
    choice.manual.user = edproxyuser->text().trimmed();
    // The password is not trimmed, so blanks at its ends are part of it.
    choice.manual.password = edproxypassword->text();
    // A port that is not one is kept as none (for a later switch back to
    // manual) and refused only when the manual proxy needs it.
    const bool portOk = TryStrToInt(edproxyport->text().trimmed(), choice.manual.port) &&
                        choice.manual.port >= 1 && choice.manual.port <= 65535;
    if (!portOk)
        choice.manual.port = 0;
    if (choice.mode == Mode::Manual) {
        // A host with a blank, a slash or an "@" would change what the
        // configuration's proxy address says.
        if (choice.manual.host.isEmpty() ||
            choice.manual.host.contains(QRegularExpression(QStringLiteral("[\\s/@?#]"))))
            return dialog_parts::RefuseInput(m_prompter, this, edproxyhost, tr("代理地址设置有误！"));
        if (!portOk)
            return dialog_parts::RefuseInput(m_prompter, this, edproxyport,
                                             tr("请设置合适的代理端口(1~65535)！"));
    }
    // A password is kept only for a manual proxy with a user name.
    const bool keepsPassword = choice.mode == Mode::Manual && !choice.manual.user.isEmpty();
    // With no store, or a failed write, nothing is saved and the dialog stays open.
    if (keepsPassword && !choice.manual.password.isEmpty()) {
        if (!m_credentials ||
            !m_credentials->WritePassword(ProxyCredentialAccount(choice.manual), choice.manual.password)) {
            m_prompter.Error(this, tr("无法保存代理服务器的密码：系统的密码存储不可用。"));
            return;
        }
    } else if (keepsPassword && m_credentials) {
        m_credentials->ForgetPassword(ProxyCredentialAccount(choice.manual));
    }
    // The old choice is read before saving, so its account can be compared with the new one.
    const TunnelProxyChoice before = TunnelProxyChoice::Load(m_settingsFile);
    try {
        choice.Save(m_settingsFile);
    } catch (const IniWriteError& e) {
        m_prompter.Error(this, e.Message());
        return;
    }
    // A password kept for the proxy's former user, host or port is nobody's
    // any more: it would stay in the store, unseen, for good.
    if (m_credentials && !before.manual.user.isEmpty() &&
        ProxyCredentialAccount(before.manual) != ProxyCredentialAccount(choice.manual))
        m_credentials->ForgetPassword(ProxyCredentialAccount(before.manual));
    // The dialog accepts only after the settings file was written.
    accept();
}

} // namespace quillon
