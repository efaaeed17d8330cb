// An in-memory secret store for tests: it can be switched to behave like a
// machine without a reachable store.
#pragma once

#include "support/CredentialStore.h"

#include <QHash>

namespace quillon::test {

class FakeCredentialStore : public CredentialStore
{
public:
    bool available = true;
    QHash<QString, QString> secrets;
    int reads = 0;
    int writes = 0;

    ReadResult ReadPassword(const QString& account, QString& password) override
    {
        ++reads;
        if (!available)
            return ReadResult::Unavailable;
        const auto it = secrets.constFind(account);
        if (it == secrets.constEnd())
            return ReadResult::NotFound;
        password = *it;
        return ReadResult::Found;
    }

    bool WritePassword(const QString& account, const QString& password) override
    {
        ++writes;
        if (!available)
            return false;
        secrets.insert(account, password);
        return true;
    }

    bool ForgetPassword(const QString& account) override
    {
        if (!available)
            return false;
        secrets.remove(account);
        return true;
    }
};

} // namespace quillon::test
