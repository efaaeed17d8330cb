// The remembered login of the last successful sign-in from the login dialog:
// the account name and the automatic-login choice in setting.ini (section
// "QUILLON_C", keys "edUSERNAME" and "cbautologin"), the password in the
// operating system's secret store.
//
// Where no secret store can be reached the password goes to setting.ini in the
// old reversible form ("edPASSWORD"), and one status line says so. A value left
// there by an older version, or by such a fallback, is still read, and it wins
// over the store because it is the newer one: a password that reaches the store
// removes it from the file. The login dialog and the automatic login both read
// through this class, so they always agree.
#pragma once

#include <QString>
#include <QStringList>

namespace quillon {

class CredentialStore;
class StatusHub;

struct RememberedCredentials
{
    QString userName;
    QString password;
    bool autoLogin = false;
    // The password is empty because the secret store could not be reached.
    bool storeUnavailable = false;
};

class RememberedLogin
{
public:
    // store and hub may be null (no store: the password stays in the file;
    // no hub: the status line is dropped).
    RememberedLogin(QString settingsFile, CredentialStore* store, StatusHub* hub = nullptr);

    static QString Section() { return QStringLiteral("QUILLON_C"); }
    static QString UserNameKey() { return QStringLiteral("edUSERNAME"); }
    static QString PasswordKey() { return QStringLiteral("edPASSWORD"); }
    static QString AutoLoginKey() { return QStringLiteral("cbautologin"); }
    // The accounts whose password this program put into the secret store, so
    // that forgetting reaches the secrets of earlier accounts too (the store
    // cannot be asked which it holds).
    static QString StoredAccountsKey() { return QStringLiteral("StoredAccounts"); }
    // Published once per write that had to fall back to the file.
    static QString UnprotectedStatusText();

    // True exactly when "cbautologin" is "1".
    bool AutoLogin() const;
    // Decoded "edUSERNAME", empty when missing.
    QString UserName() const;
    // The remembered password of userName: the old file value when one is
    // there, else the store's secret, else empty.
    // storeUnavailable (optional) tells whether the store could not be asked.
    QString Password(const QString& userName, bool* storeUnavailable = nullptr) const;
    RememberedCredentials Read() const;

    // Writes the remembered login after a successful dialog sign-in, in the
    // order account name, password, automatic-login choice. Throws IniWriteError
    // when setting.ini cannot be written; a failed write leaves the later ones
    // undone.
    void Write(const QString& userName, const QString& password, bool autoLogin);

    // Forgets the remembered passwords (secret store and setting.ini) and
    // switches automatic login off; the account name stays for the next
    // sign-in. The store is asked to drop the secret of every account this
    // program stored there, and of the current account. Returns the accounts
    // whose secret may still be in the store because it could not be reached
    // (empty when none; the current account counts only when its password was
    // not in the file, where it goes when the store cannot be reached). The
    // file is cleaned either way. Throws IniWriteError.
    QStringList Forget();
    // The accounts recorded under StoredAccountsKey.
    QStringList StoredAccounts() const;

private:
    void WriteStoredAccounts(const QStringList& accounts);

    QString m_settingsFile;
    CredentialStore* m_store;
    StatusHub* m_hub;
};

// Everything the automatic login needs, read through the same rules. When
// automatic login is off nothing else is read (the secret store is not even
// asked), and the result is empty with autoLogin false.
RememberedCredentials ReadRememberedLogin(const QString& settingsFile, CredentialStore* store);

} // namespace quillon
