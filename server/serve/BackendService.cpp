/*
 * Members are built in declaration order, so the metrics, database, verifier, grants and limiters
 * all exist before the NAT methods that hold references to them. The router and the housekeeping
 * come last, and the housekeeping's thread starts only once the database and grants are ready. The
 * body then registers all three method sets with the dispatcher and, when a login is configured,
 * puts the NAT data class behind it.
 */
#include "serve/BackendService.h"

#include "limits/SharedBudgets.h"

namespace quillon::backend {

BackendService::BackendService(const Settings& settings)
    : m_db(settings.database), m_passwords(settings.hashingSlots), m_grants(m_db),
      // Replicas sharing the database share the budgets too: N replicas
      // must not allow N times as many guesses.
      m_events(m_db.SharedByReplicas() ? EventLimiter(SharedEventStores(m_db, settings.eventRates))
                                       : EventLimiter(settings.eventRates)),
      m_limiter(m_db.SharedByReplicas() ? SharedSignInStores(m_db, settings.signIn)
                                        : SignInLimiter::InMemory(settings.signIn),
                settings.signIn),
      m_nat(m_db, m_passwords, m_grants, m_events, m_limiter, &m_metrics),
      m_control(m_db, settings.advertPerAddress), m_platform(m_db, settings.updateKey),
      m_router(m_dispatcher, settings.filesDir,
               RequestRouter::Probes{[this] {
                                         // The health probe counts a database that does not answer
                                         // as a store error before reporting it.
                                         const bool answers = m_db.Answers();
                                         if (!answers)
                                             ++m_metrics.storeErrors;
                                         return answers;
                                     },
                                     [this] {
                                         // While no front probe is set, /metrics renders empty
                                         // front figures.
                                         return m_metrics.Render(m_frontProbe ? m_frontProbe()
                                                                              : ServiceMetrics::Front{});
                                     },
                                     &m_metrics.releaseBytesSent, settings.monitoringOnMainPort}),
      m_housekeeping(m_db, m_grants, settings.housekeeping)
{
    // The dispatcher adds its own store failures to the same counter the health probe uses.
    m_dispatcher.CountStoreErrorsIn(&m_metrics.storeErrors);
    m_nat.RegisterWith(m_dispatcher);
    m_control.RegisterWith(m_dispatcher);
    m_platform.RegisterWith(m_dispatcher);
    if (settings.natDataLogin)
        m_dispatcher.RequireLogin(NatDataServerClass, settings.natDataLogin->first,
                                  settings.natDataLogin->second);
}

} // namespace quillon::backend
