// A back end as quillon-backend serve assembles it, over a database in
// memory holding one relay, one account with two mappings, an advertisement
// and an update address; the NAT data service requires a Basic login. Shared
// by the dispatcher fuzz target and the seed maker, which records real
// requests and answers from it.
#pragma once

#include "http/RestDispatcher.h"
#include "limits/EventLimiter.h"
#include "limits/SignInLimiter.h"
#include "methods/ControlMethods.h"
#include "methods/NatDataMethods.h"
#include "methods/PlatformMethods.h"
#include "methods/SignInGrants.h"
#include "passwords/PasswordVerifier.h"
#include "storage/Database.h"

namespace quillon::fuzz {

inline constexpr char kAccount[] = "demo";
inline constexpr char kAccountPassword[] = "demo-password";
inline constexpr char kServiceUser[] = "nat";
inline constexpr char kServicePassword[] = "nat-password";
inline constexpr char kUpdateKey[] = "740398";
inline constexpr char kPeer[] = "127.0.0.1";

class BackendFixture
{
public:
    BackendFixture();
    const backend::RestDispatcher& Dispatcher() const { return m_dispatcher; }
    // "Basic ..." for the NAT data service's login.
    static std::string Authorization();

private:
    backend::Database m_db;
    backend::PasswordVerifier m_passwords;
    backend::SignInGrants m_grants;
    backend::EventLimiter m_events;
    // No attempt budgets: an input's answer must not depend on the ones before it.
    // No budget at all: a repeated name must reach the code under test, not
    // "too many attempts".
    backend::SignInLimiter m_limiter{[] {
        backend::SignInLimiter::Settings settings;
        settings.perAccount = {0, 0};
        settings.perAddress = {0, 0};
        settings.perAccountTotal = {0, 0};
        return settings;
    }()};
    backend::RestDispatcher m_dispatcher;
    backend::NatDataMethods m_nat;
    backend::ControlMethods m_control;
    backend::PlatformMethods m_platform;
};

} // namespace quillon::fuzz
