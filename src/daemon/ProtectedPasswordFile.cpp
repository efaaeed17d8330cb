/*
 * Keeps a remembered password in the settings file as a Base64 blob, produced by the injected
 * protect transform and opened by the unprotect transform. Both transforms receive entropy built
 * from the account name. Reading decodes strictly and reports NotFound for every failure.
 * SystemPasswordStore supplies the machine-wide DPAPI calls as transforms on Windows and returns
 * no store elsewhere.
 */
#include "daemon/ProtectedPasswordFile.h"

#include "support/IniFile.h"
#include "support/RememberedLogin.h"

#ifdef _WIN32
#include "platform/MachineProtection.h"
#endif

namespace quillon {

namespace {

// A fixed prefix followed by the account name in UTF-8, so a blob written for one account fails to
// unprotect when read for another.
QByteArray Entropy(const QString& account)
{
    return QByteArrayLiteral("Quillon:") + account.toUtf8();
}

} // namespace

ProtectedPasswordFile::ProtectedPasswordFile(QString settingsFile, Transform protect, Transform unprotect)
    : m_settingsFile(std::move(settingsFile)), m_protect(std::move(protect)),
      m_unprotect(std::move(unprotect))
{
}

CredentialStore::ReadResult ProtectedPasswordFile::ReadPassword(const QString& account, QString& password)
{
    const QString value = IniReadString(m_settingsFile, RememberedLogin::Section(), Key(), QString());
    // With AbortOnBase64DecodingErrors, any invalid character gives an empty optional instead of a
    // partial decode.
    const auto blob =
        QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QByteArray secret;
    // An absent key reads as the empty default. An empty value, bad Base64 and a failed unprotect
    // all end as NotFound.
    if (value.isEmpty() || !blob || !m_unprotect(*blob, Entropy(account), secret))
        return ReadResult::NotFound;
    password = QString::fromUtf8(secret);
    return ReadResult::Found;
}

bool ProtectedPasswordFile::WritePassword(const QString& account, const QString& password)
{
    QByteArray blob;
    if (!m_protect(password.toUtf8(), Entropy(account), blob))
        return false;
    IniWriteString(m_settingsFile, RememberedLogin::Section(), Key(), QString::fromLatin1(blob.toBase64()));
    return true;
}

// The account is ignored because only one key is kept.
bool ProtectedPasswordFile::ForgetPassword(const QString&)
{
    IniDeleteKey(m_settingsFile, RememberedLogin::Section(), Key());
    return true;
}

std::unique_ptr<CredentialStore> SystemPasswordStore(const QString& settingsFile)
{
#ifdef _WIN32
    // Adapts a std::string-based platform call into a Transform. The conversions carry the bytes
    // with their sizes, so zero bytes in a blob survive.
    auto dpapi = [](auto call) {
        return [call](const QByteArray& in, const QByteArray& entropy, QByteArray& out) {
            std::string result;
            if (!call(in.toStdString(), entropy.toStdString(), result))
                return false;
            out = QByteArray::fromStdString(result);
            return true;
        };
    };
    return std::make_unique<ProtectedPasswordFile>(settingsFile, dpapi(platform::ProtectForMachine),
                                                   dpapi(platform::UnprotectForMachine));
#else
    // No store on other platforms; callers must handle the null pointer.
    Q_UNUSED(settingsFile);
    return nullptr;
#endif
}

} // namespace quillon
