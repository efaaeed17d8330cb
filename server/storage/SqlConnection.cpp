/*
 * Chooses the implementation from the location's prefix: the two PostgreSQL URL schemes open a
 * PostgresConnection, and anything else is treated as a SQLite file path.
 */
#include "storage/SqlConnection.h"

#include "storage/PostgresConnection.h"
#include "storage/SqliteConnection.h"

namespace quillon::backend {

std::unique_ptr<SqlConnection> OpenSqlConnection(const std::string& location)
{
    // rfind starting at position 0 can only match at the start, so this is a prefix test.
    if (location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0)
        return std::make_unique<PostgresConnection>(location);
    return std::make_unique<SqliteConnection>(location);
}

} // namespace quillon::backend
