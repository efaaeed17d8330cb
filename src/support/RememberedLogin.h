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

namespace quillon {

class CredentialStore;
class StatusHub;

struct RememberedCredentials
{
    QString userName;
    QString password;
    bool autoLogin = false;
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
    // Published once per write that had to fall back to the file.
    static QString UnprotectedStatusText();

    // True exactly when "cbautologin" is "1".
    bool AutoLogin() const;
    // Decoded "edUSERNAME", empty when missing.
    QString UserName() const;
    // The remembered password of userName: the old file value when one is
    // there, else the store's secret, else empty.
    QString Password(const QString& userName) const;
    RememberedCredentials Read() const;

    // Writes the remembered login after a successful dialog sign-in, in the
    // order account name, password, automatic-login choice. Throws IniWriteError
    // when setting.ini cannot be written; a failed write leaves the later ones
    // undone.
    void Write(const QString& userName, const QString& password, bool autoLogin);

    // Forgets the remembered password (secret store and setting.ini) and
    // switches automatic login off; the account name stays for the next
    // sign-in. False when the store held a secret it could not be asked to
    // drop (the file is cleaned either way). Throws IniWriteError.
    bool Forget();

private:
    QString m_settingsFile;
    CredentialStore* m_store;
    StatusHub* m_hub;
};

// Everything the automatic login needs, read through the same rules. When
// automatic login is off nothing else is read (the secret store is not even
// asked), and the result is empty with autoLogin false.
RememberedCredentials ReadRememberedLogin(const QString& settingsFile, CredentialStore* store);

} // namespace quillon
