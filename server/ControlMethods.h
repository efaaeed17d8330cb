#pragma once

#include "Database.h"
#include "RestDispatcher.h"

// The control service (server class TQZ_CTRL_SRV_Methods): the advertisement.
class ControlMethods
{
public:
    static constexpr const char* kServerClass = "TQZ_CTRL_SRV_Methods";

    explicit ControlMethods(Database& db) : db_(db) {}
    void RegisterWith(RestDispatcher& dispatcher);

private:
    Database& db_;
};
