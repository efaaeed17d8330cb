// Secrets in the Windows credential store as generic credentials named
// "<service>/<account>", the secret's UTF-8 bytes as the credential blob.
#include "platform/SecretStore.h"

#include "platform/windows/Utf.h"

// windows.h comes first: the other system headers rely on it.
#include <windows.h>

#include <wincred.h>

namespace quillon::platform {

namespace {

std::wstring TargetName(const std::string& service, const std::string& account)
{
    return win::Widen(service + "/" + account);
}

} // namespace

SecretRead ReadSecret(const std::string& service, const std::string& account, std::string& secret)
{
    CREDENTIALW* credential = nullptr;
    if (!::CredReadW(TargetName(service, account).c_str(), CRED_TYPE_GENERIC, 0, &credential))
        return ::GetLastError() == ERROR_NOT_FOUND ? SecretRead::NotFound : SecretRead::Unavailable;
    secret.assign(reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize);
    ::CredFree(credential);
    return SecretRead::Found;
}

bool WriteSecret(const std::string& service, const std::string& account, const std::string& secret)
{
    std::wstring target = TargetName(service, account);
    std::wstring user = win::Widen(account);
    std::string blob = secret;
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = user.data();
    credential.CredentialBlobSize = DWORD(blob.size());
    credential.CredentialBlob = reinterpret_cast<BYTE*>(blob.data());
    // Kept for this user on this machine, not carried to other machines.
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    const bool ok = ::CredWriteW(&credential, 0) != 0;
    ::SecureZeroMemory(blob.data(), blob.size());
    return ok;
}

bool DeleteSecret(const std::string& service, const std::string& account)
{
    return ::CredDeleteW(TargetName(service, account).c_str(), CRED_TYPE_GENERIC, 0) ||
           ::GetLastError() == ERROR_NOT_FOUND;
}

} // namespace quillon::platform
