#include "support/RememberedLogin.h"

#include "support/CredentialStore.h"
#include "support/IniFile.h"
#include "support/SettingCodec.h"
#include "support/StatusHub.h"

namespace quillon {

RememberedLogin::RememberedLogin(QString settingsFile, CredentialStore* store, StatusHub* hub)
    : m_settingsFile(std::move(settingsFile)), m_store(store), m_hub(hub)
{
}

QString RememberedLogin::UnprotectedStatusText()
{
    return QStringLiteral("系统密钥环不可用：登录密码已以可还原的编码保存在 setting.ini 中，未受保护");
}

bool RememberedLogin::AutoLogin() const
{
    return IniReadString(m_settingsFile, Section(), AutoLoginKey(), QStringLiteral("0")) ==
           QStringLiteral("1");
}

QString RememberedLogin::UserName() const
{
    return DecodeSetting(IniReadString(m_settingsFile, Section(), UserNameKey(), QString()));
}

QString RememberedLogin::Password(const QString& userName) const
{
    // An empty password can never have signed in, so an empty file value means
    // "none there".
    const QString legacy = DecodeSetting(IniReadString(m_settingsFile, Section(), PasswordKey(), QString()));
    if (!legacy.isEmpty() || !m_store || userName.isEmpty())
        return legacy;
    QString secret;
    if (m_store->ReadPassword(userName, secret) == CredentialStore::ReadResult::Found)
        return secret;
    return {};
}

RememberedCredentials RememberedLogin::Read() const
{
    RememberedCredentials c;
    c.autoLogin = AutoLogin();
    c.userName = UserName();
    c.password = Password(c.userName);
    return c;
}

void RememberedLogin::Write(const QString& userName, const QString& password, bool autoLoginChecked)
{
    IniWriteString(m_settingsFile, Section(), UserNameKey(), EncodeSetting(userName));
    if (m_store && m_store->WritePassword(userName, password)) {
        IniDeleteKey(m_settingsFile, Section(), PasswordKey());
    } else {
        IniWriteString(m_settingsFile, Section(), PasswordKey(), EncodeSetting(password));
        if (m_hub)
            m_hub->PublishStatus(UnprotectedStatusText());
    }
    IniWriteString(m_settingsFile, Section(), AutoLoginKey(),
                   autoLoginChecked ? QStringLiteral("1") : QStringLiteral("0"));
}

bool RememberedLogin::Forget()
{
    // Automatic login off first: whatever fails after this, nothing signs in
    // with the old password by itself any more.
    IniWriteString(m_settingsFile, Section(), AutoLoginKey(), QStringLiteral("0"));
    IniDeleteKey(m_settingsFile, Section(), PasswordKey());
    const QString user = UserName();
    if (!m_store || user.isEmpty())
        return true;
    return m_store->ForgetPassword(user);
}

RememberedCredentials ReadRememberedLogin(const QString& settingsFile, CredentialStore* store)
{
    const RememberedLogin remembered(settingsFile, store);
    if (!remembered.AutoLogin())
        return {};
    return remembered.Read();
}

} // namespace quillon
