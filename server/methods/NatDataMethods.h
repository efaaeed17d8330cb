// The eight methods of the NAT data service (NatDataServerClass): login, logout, mapping list, relay details,
// mapping edit, heartbeat, password change, account availability.
// A refusal is the service's false with a Chinese hint; only malformed calls
// and faults become error answers.
#pragma once

#include "http/RestDispatcher.h"
#include "http/ServiceMetrics.h"
#include "limits/EventLimiter.h"
#include "limits/SignInLimiter.h"
#include "methods/SignInGrants.h"
#include "passwords/PasswordVerifier.h"
#include "storage/Database.h"

namespace quillon::backend {

class NatDataMethods
{
public:
    // metrics: where sign-ins, refusals and heartbeats are counted, if anywhere.
    NatDataMethods(Database& db, PasswordVerifier& passwords, SignInGrants& grants, EventLimiter& events,
                   SignInLimiter& limiter, ServiceMetrics* metrics = nullptr)
        : m_db(db), m_passwords(passwords), m_grants(grants), m_events(events), m_limiter(limiter),
          m_metrics(metrics ? metrics : &m_ownMetrics)
    {
    }

    void RegisterWith(RestDispatcher& dispatcher);

private:
    QJsonArray Login(const RestDispatcher::CallArgs& a);
    QJsonArray Logout(const RestDispatcher::CallArgs& a);
    QJsonArray MappingList(const RestDispatcher::CallArgs& a);
    QJsonArray RelayDetails(const RestDispatcher::CallArgs& a);
    QJsonArray EditMapping(const RestDispatcher::CallArgs& a);
    QJsonArray HeartBeat(const RestDispatcher::CallArgs& a);
    QJsonArray ChangePassword(const RestDispatcher::CallArgs& a);
    QJsonArray UserAvailable(const RestDispatcher::CallArgs& a);

    // The account of a user id as the login hands it out; none for any other text.
    std::optional<Database::Account> AccountOf(const std::string& userId);
    // Hint when the account may not be used now (disabled, expired), else empty.
    static std::string StateRefusal(const Database::Account& account);
    enum class Credentials { Match, Mismatch, TooManyAttempts, Busy };
    // Whether `account` is named `name` and its password is `password`; no
    // account (or another name) costs the same time and never matches. The
    // attempt budgets are checked first, so a refused guess costs no hashing.
    // With Wait::No a check finding every hashing slot taken answers Busy.
    // matched, when given, receives the attempt of a match.
    Credentials CheckCredentials(const std::optional<Database::Account>& account, const std::string& name,
                                 const std::string& password, const RestDispatcher::CallArgs& call,
                                 PasswordVerifier::Wait wait = PasswordVerifier::Wait::ForSlot,
                                 SignInLimiter::Attempt* matched = nullptr);
    // The hint of a refusal for credentials that did not match.
    static const char* CredentialsHint(Credentials outcome, const char* mismatch);
    // Writes the event unless its user id or address is over its rate.
    void Record(const Database::Event& event);

    Database& m_db;
    PasswordVerifier& m_passwords;
    SignInGrants& m_grants;
    EventLimiter& m_events;
    SignInLimiter& m_limiter;
    ServiceMetrics m_ownMetrics; // counted, and never read, when the caller keeps none
    ServiceMetrics* m_metrics;
};

} // namespace quillon::backend
