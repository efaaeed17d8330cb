/*
 * Implements the credential store over the platform secret-store functions. It converts the
 * service name, account and password between QString and std::string, and maps the platform's
 * three read results onto ReadResult.
 */
#include "support/SystemCredentialStore.h"

#include "platform/SecretStore.h"

namespace quillon {

SystemCredentialStore::SystemCredentialStore(QString service) : m_service(std::move(service)) {}

CredentialStore::ReadResult SystemCredentialStore::ReadPassword(const QString& account, QString& password)
{
    std::string secret;
    switch (platform::ReadSecret(m_service.toStdString(), account.toStdString(), secret)) {
    case platform::SecretRead::Found:
        password = QString::fromStdString(secret);
        return ReadResult::Found;
    case platform::SecretRead::NotFound:
        return ReadResult::NotFound;
    // Unavailable, like any value outside the listed cases, falls through to the Unavailable
    // return after the switch.
    case platform::SecretRead::Unavailable:
        break;
    }
    return ReadResult::Unavailable;
}

bool SystemCredentialStore::WritePassword(const QString& account, const QString& password)
{
    return platform::WriteSecret(m_service.toStdString(), account.toStdString(), password.toStdString());
}

bool SystemCredentialStore::ForgetPassword(const QString& account)
{
    return platform::DeleteSecret(m_service.toStdString(), account.toStdString());
}

} // namespace quillon
