// A place for secrets that outlives the program: the operating system's
// secret store in the program, a fake in tests.
#pragma once

#include <QString>

namespace quillon {

class CredentialStore
{
public:
    enum class ReadResult {
        Found,
        NotFound,   // the store answered and holds no secret for the account
        Unavailable // no store could be reached (headless machine, locked, refused)
    };

    virtual ~CredentialStore() = default;

    // Password remembered for account.
    virtual ReadResult ReadPassword(const QString& account, QString& password) = 0;
    // Remembers password for account, replacing an earlier one; false when the
    // store cannot be reached or refuses the write.
    virtual bool WritePassword(const QString& account, const QString& password) = 0;
    // Removes the secret of account; true when none is left (also when there
    // was none), false when the store cannot be reached.
    virtual bool ForgetPassword(const QString& account) = 0;
};

} // namespace quillon
