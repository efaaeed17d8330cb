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

QString RememberedLogin::unprotectedStatusText()
{
    return QStringLiteral("系统密钥环不可用：登录密码已以可还原的编码保存在 setting.ini 中，未受保护");
}

bool RememberedLogin::autoLogin() const
{
    return IniReadString(m_settingsFile, section(), autoLoginKey(), QStringLiteral("0")) ==
           QStringLiteral("1");
}

QString RememberedLogin::userName() const
{
    return DecodeSetting(IniReadString(m_settingsFile, section(), userNameKey(), QString()));
}

QString RememberedLogin::password(const QString& userName) const
{
    // An empty password can never have signed in, so an empty file value means
    // "none there".
    const QString legacy = DecodeSetting(IniReadString(m_settingsFile, section(), passwordKey(), QString()));
    if (!legacy.isEmpty() || !m_store || userName.isEmpty())
        return legacy;
    QString secret;
    if (m_store->readPassword(userName, secret) == CredentialStore::ReadResult::Found)
        return secret;
    return {};
}

RememberedCredentials RememberedLogin::read() const
{
    RememberedCredentials c;
    c.autoLogin = autoLogin();
    c.userName = userName();
    c.password = password(c.userName);
    return c;
}

void RememberedLogin::write(const QString& userName, const QString& password, bool autoLoginChecked)
{
    IniWriteString(m_settingsFile, section(), userNameKey(), EncodeSetting(userName));
    if (m_store && m_store->writePassword(userName, password)) {
        IniDeleteKey(m_settingsFile, section(), passwordKey());
    } else {
        IniWriteString(m_settingsFile, section(), passwordKey(), EncodeSetting(password));
        if (m_hub)
            m_hub->PublishStatus(unprotectedStatusText());
    }
    IniWriteString(m_settingsFile, section(), autoLoginKey(),
                   autoLoginChecked ? QStringLiteral("1") : QStringLiteral("0"));
}

bool RememberedLogin::forget()
{
    // Automatic login off first: whatever fails after this, nothing signs in
    // with the old password by itself any more.
    IniWriteString(m_settingsFile, section(), autoLoginKey(), QStringLiteral("0"));
    IniDeleteKey(m_settingsFile, section(), passwordKey());
    const QString user = userName();
    if (!m_store || user.isEmpty())
        return true;
    return m_store->forgetPassword(user);
}

RememberedCredentials readRememberedLogin(const QString& settingsFile, CredentialStore* store)
{
    const RememberedLogin remembered(settingsFile, store);
    if (!remembered.autoLogin())
        return {};
    return remembered.read();
}

} // namespace quillon
