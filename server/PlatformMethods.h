#pragma once

#include "Database.h"
#include "RestDispatcher.h"

#include <string>

// The platform service (server class TUSERVER_ServerMethods): the address of
// the update information file, DES-encrypted with the update key.
class PlatformMethods
{
public:
    static constexpr const char* kServerClass = "TUSERVER_ServerMethods";
    static constexpr const char* kUpdateUrlSetting = "update_url";

    PlatformMethods(Database& db, std::string updateKey) : db_(db), updateKey_(std::move(updateKey)) {}
    void RegisterWith(RestDispatcher& dispatcher);

private:
    Database& db_;
    std::string updateKey_;
};
