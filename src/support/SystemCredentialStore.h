// CredentialStore over the operating system's secret store, chosen by the
// build (QUILLON_CREDENTIAL_STORE): QtKeychain and the Secret Service on Linux,
// the credential API on Windows. Secrets are keyed by the product name and the
// account.
#pragma once

#include "support/CredentialStore.h"

namespace quillon {

class SystemCredentialStore : public CredentialStore
{
public:
    // service: the name the secrets are filed under ("Quillon").
    explicit SystemCredentialStore(QString service = QStringLiteral("Quillon"));

    ReadResult ReadPassword(const QString& account, QString& password) override;
    bool WritePassword(const QString& account, const QString& password) override;
    bool ForgetPassword(const QString& account) override;

private:
    QString m_service;
};

} // namespace quillon
