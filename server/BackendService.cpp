/*
 * Builds the back end from one Settings value: the members share one database, and three method
 * services register on one dispatcher that the router is given.
 */
#include "BackendService.h"

namespace quillon::backend {

BackendService::BackendService(const Settings& settings)
    : m_db(settings.database), m_passwords(settings.hashingSlots), m_grants(m_db),
      m_events(settings.eventRates), m_limiter(settings.signIn),
      m_nat(m_db, m_passwords, m_grants, m_events, m_limiter), m_control(m_db, settings.advertPerAddress),
      m_platform(m_db, settings.updateKey), m_router(m_dispatcher, settings.filesDir),
      m_housekeeping(m_db, m_grants, settings.housekeeping)
{
    m_nat.RegisterWith(m_dispatcher);
    m_control.RegisterWith(m_dispatcher);
    m_platform.RegisterWith(m_dispatcher);
    // Only when a login pair is configured does the NAT data class require it.
    if (settings.natDataLogin)
        m_dispatcher.RequireLogin(NatDataMethods::kServerClass, settings.natDataLogin->first,
                                  settings.natDataLogin->second);
}

} // namespace quillon::backend
