// CredentialStore over QtKeychain: the Secret Service on Linux, the Credential
// Manager on Windows. Secrets are keyed by the product name and the account.
#pragma once

#include "support/CredentialStore.h"

namespace quillon {

class KeychainCredentialStore : public CredentialStore
{
public:
    // service: the name the secrets are filed under ("Quillon").
    explicit KeychainCredentialStore(QString service = QStringLiteral("Quillon"));

    ReadResult readPassword(const QString& account, QString& password) override;
    bool writePassword(const QString& account, const QString& password) override;
    bool forgetPassword(const QString& account) override;

private:
    QString m_service;
};

} // namespace quillon
