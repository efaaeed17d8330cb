// Secrets kept by the operating system for the current user, in plain C++.
// Built where the build chooses the system's own credential API as the
// secret store (Windows); Linux reaches the Secret Service through QtKeychain
// instead.
#pragma once

#include <string>

namespace quillon::platform {

enum class SecretRead {
    Found,
    NotFound,   // the store answered and holds no secret under that name
    Unavailable // the store could not be asked
};

// service and account together name the secret; all texts are UTF-8.
SecretRead ReadSecret(const std::string& service, const std::string& account, std::string& secret);
// Stores secret, replacing one kept under the same name; false when refused.
bool WriteSecret(const std::string& service, const std::string& account, const std::string& secret);
// Removes the secret; true also when there was none.
bool DeleteSecret(const std::string& service, const std::string& account);

} // namespace quillon::platform
