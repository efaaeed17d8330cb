#include "BackendService.h"

BackendService::BackendService(const Settings& settings)
    : db_(settings.database), nat_(db_, passwords_, grants_), control_(db_), platform_(db_, settings.updateKey),
      router_(dispatcher_, settings.filesDir)
{
    nat_.RegisterWith(dispatcher_);
    control_.RegisterWith(dispatcher_);
    platform_.RegisterWith(dispatcher_);
    if (settings.natDataLogin)
        dispatcher_.RequireLogin(NatDataMethods::kServerClass, settings.natDataLogin->first,
                                 settings.natDataLogin->second);
}
