#include "support/RememberedLogin.h"

#include "support/CredentialStore.h"
#include "support/IniFile.h"
#include "support/SettingCodec.h"
#include "support/StatusHub.h"

#include <QJsonArray>
#include <QJsonDocument>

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

QString RememberedLogin::Password(const QString& userName, bool* storeUnavailable) const
{
    if (storeUnavailable)
        *storeUnavailable = false;
    // An empty password can never have signed in, so an empty file value means
    // "none there".
    const QString legacy = DecodeSetting(IniReadString(m_settingsFile, Section(), PasswordKey(), QString()));
    if (!legacy.isEmpty() || !m_store || userName.isEmpty())
        return legacy;
    QString secret;
    switch (m_store->ReadPassword(userName, secret)) {
    case CredentialStore::ReadResult::Found:
        return secret;
    case CredentialStore::ReadResult::NotFound:
        break;
    case CredentialStore::ReadResult::Unavailable:
        if (storeUnavailable)
            *storeUnavailable = true;
        break;
    }
    return {};
}

QStringList RememberedLogin::StoredAccounts() const
{
    const QString encoded = IniReadString(m_settingsFile, Section(), StoredAccountsKey(), QString());
    QStringList accounts;
    const QJsonDocument doc = QJsonDocument::fromJson(DecodeSetting(encoded).toUtf8());
    for (const QJsonValue& v : doc.array())
        if (v.isString() && !v.toString().isEmpty() && !accounts.contains(v.toString()))
            accounts.append(v.toString());
    return accounts;
}

void RememberedLogin::WriteStoredAccounts(const QStringList& accounts)
{
    if (accounts.isEmpty()) {
        IniDeleteKey(m_settingsFile, Section(), StoredAccountsKey());
        return;
    }
    const QByteArray json =
        QJsonDocument(QJsonArray::fromStringList(accounts)).toJson(QJsonDocument::Compact);
    IniWriteString(m_settingsFile, Section(), StoredAccountsKey(), EncodeSetting(QString::fromUtf8(json)));
}

RememberedCredentials RememberedLogin::Read() const
{
    RememberedCredentials c;
    c.autoLogin = AutoLogin();
    c.userName = UserName();
    c.password = Password(c.userName, &c.storeUnavailable);
    return c;
}

void RememberedLogin::Write(const QString& userName, const QString& password, bool autoLoginChecked)
{
    IniWriteString(m_settingsFile, Section(), UserNameKey(), EncodeSetting(userName));
    if (m_store && m_store->WritePassword(userName, password)) {
        IniDeleteKey(m_settingsFile, Section(), PasswordKey());
        QStringList stored = StoredAccounts();
        if (!stored.contains(userName)) {
            stored.append(userName);
            WriteStoredAccounts(stored);
        }
    } else {
        IniWriteString(m_settingsFile, Section(), PasswordKey(), EncodeSetting(password));
        if (m_hub)
            m_hub->PublishStatus(UnprotectedStatusText());
    }
    IniWriteString(m_settingsFile, Section(), AutoLoginKey(),
                   autoLoginChecked ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList RememberedLogin::Forget()
{
    // Where the current account's password was last put: a password in the
    // file means the store could not be reached when it was remembered.
    const bool passwordInFile = !IniReadString(m_settingsFile, Section(), PasswordKey(), QString()).isEmpty();
    // Automatic login off first: whatever fails after this, nothing signs in
    // with the old password by itself any more.
    IniWriteString(m_settingsFile, Section(), AutoLoginKey(), QStringLiteral("0"));
    IniDeleteKey(m_settingsFile, Section(), PasswordKey());
    const QStringList stored = StoredAccounts();
    QStringList accounts = stored;
    const QString user = UserName();
    if (!user.isEmpty() && !accounts.contains(user))
        accounts.append(user);
    if (!m_store)
        return {};
    QStringList left;
    for (const QString& account : accounts) {
        if (m_store->ForgetPassword(account))
            continue;
        // A secret this program put there, or the current account's one when
        // the file holds none (an older version kept no list of accounts).
        if (stored.contains(account) || !passwordInFile)
            left.append(account);
    }
    // Only those that may still be there are asked again next time.
    WriteStoredAccounts(left);
    return left;
}

RememberedCredentials ReadRememberedLogin(const QString& settingsFile, CredentialStore* store)
{
    const RememberedLogin remembered(settingsFile, store);
    if (!remembered.AutoLogin())
        return {};
    return remembered.Read();
}

} // namespace quillon
