// Everything `serve` answers with, without the network: the database, the
// three server classes behind the dispatcher, and the routes. Handle is the
// whole request-in, answer-out path (safe to call from several threads), so
// the HTTP front, tests and fuzzers share it.
#pragma once

#include "http/HttpExchange.h"
#include "http/RequestRouter.h"
#include "http/RestDispatcher.h"
#include "http/ServiceMetrics.h"
#include "limits/EventLimiter.h"
#include "limits/SignInLimiter.h"
#include "methods/ControlMethods.h"
#include "methods/NatDataMethods.h"
#include "methods/PlatformMethods.h"
#include "methods/SignInGrants.h"
#include "passwords/PasswordVerifier.h"
#include "serve/Housekeeping.h"
#include "storage/Database.h"

#include <functional>
#include <optional>
#include <string>

namespace quillon::backend {

class BackendService
{
public:
    struct Settings
    {
        std::string database; // SQLite file (created when missing) or postgresql:// URL
        // HTTP Basic login the NAT data service requires, if any.
        std::optional<std::pair<std::string, std::string>> natDataLogin;
        std::string updateKey = "740398"; // DES key text of the update address
        std::string filesDir;             // served under /files/ when not empty
        EventLimiter::Rates eventRates;
        Housekeeping::Settings housekeeping;
        SignInLimiter::Settings signIn;
        unsigned hashingSlots = PasswordVerifier::DefaultSlots(); // key derivations at once
        Rate advertPerAddress{20, 20};
        // False when /healthz and /metrics are served on an address of their
        // own (HandleMonitoring) and not to the clients.
        bool monitoringOnMainPort = true;
    };

    explicit BackendService(const Settings& settings);
    BackendService(const BackendService&) = delete;
    BackendService& operator=(const BackendService&) = delete;

    HttpAnswer Handle(const HttpRequest& request) const { return m_router.Answer(request); }
    // The monitoring's own address: /healthz and /metrics only.
    HttpAnswer HandleMonitoring(const HttpRequest& request) const
    {
        return m_router.AnswerMonitoring(request);
    }
    RestDispatcher::Cost CostOf(const HttpRequest& request) const { return m_router.CostOf(request); }
    // Where /metrics reads what the HTTP front knows; set before serving.
    void SetFrontProbe(std::function<ServiceMetrics::Front()> probe) { m_frontProbe = std::move(probe); }

private:
    ServiceMetrics m_metrics;
    std::function<ServiceMetrics::Front()> m_frontProbe;
    Database m_db;
    PasswordVerifier m_passwords;
    SignInGrants m_grants;
    EventLimiter m_events;
    SignInLimiter m_limiter;
    RestDispatcher m_dispatcher;
    NatDataMethods m_nat;
    ControlMethods m_control;
    PlatformMethods m_platform;
    RequestRouter m_router;
    Housekeeping m_housekeeping;
};

} // namespace quillon::backend
