// The platform service (PlatformServerClass): the address of
// the update information file, DES-encrypted with the update key.
#pragma once

#include "http/RestDispatcher.h"
#include "storage/Database.h"

#include <string>

namespace quillon::backend {

class PlatformMethods
{
public:
    static constexpr const char* kUpdateUrlSetting = "update_url";

    PlatformMethods(Database& db, std::string updateKey) : m_db(db), m_updateKey(std::move(updateKey)) {}
    void RegisterWith(RestDispatcher& dispatcher);

private:
    Database& m_db;
    std::string m_updateKey;
};

} // namespace quillon::backend
