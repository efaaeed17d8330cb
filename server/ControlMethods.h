// The control service (server class TQZ_CTRL_SRV_Methods): the advertisement.
#pragma once

#include "Database.h"
#include "RestDispatcher.h"

namespace quillon::backend {

class ControlMethods
{
public:
    static constexpr const char* kServerClass = "TQZ_CTRL_SRV_Methods";

    explicit ControlMethods(Database& db) : m_db(db) {}
    void RegisterWith(RestDispatcher& dispatcher);

private:
    Database& m_db;
};

} // namespace quillon::backend
