// The Windows service's remembered password: kept in its settings file (no
// user's secret store serves a service), but protected with DPAPI for the
// local machine, so the file's bytes alone do not give it away. The value is
// the protected blob in Base64 under "ProtectedPassword" in the section of
// the remembered login; the account name is mixed into the protection, so a
// blob only opens for the account it was written for.
#pragma once

#include "support/CredentialStore.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace quillon {

class ProtectedPasswordFile : public CredentialStore
{
public:
    // Protects or opens bytes with the entropy given; false when it cannot.
    using Transform = std::function<bool(const QByteArray& in, const QByteArray& entropy, QByteArray& out)>;

    ProtectedPasswordFile(QString settingsFile, Transform protect, Transform unprotect);

    static QString Key() { return QStringLiteral("ProtectedPassword"); }

    // NotFound also when the blob does not open (another account's, another
    // machine's, damaged): there is no password to sign in with.
    ReadResult ReadPassword(const QString& account, QString& password) override;
    // False when the password cannot be protected. Throws IniWriteError.
    bool WritePassword(const QString& account, const QString& password) override;
    // Removes the blob, whichever account it is for. Throws IniWriteError.
    bool ForgetPassword(const QString& account) override;

private:
    QString m_settingsFile;
    Transform m_protect;
    Transform m_unprotect;
};

// The store of the system service's password in settingsFile: DPAPI for the
// local machine on Windows; none on Linux, where the file's mode keeps it.
std::unique_ptr<CredentialStore> SystemPasswordStore(const QString& settingsFile);

} // namespace quillon
