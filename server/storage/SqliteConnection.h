// SqlConnection over one SQLite file: a single connection shared by the
// server's threads behind a mutex. Each statement is short, and SQLite
// serialises writers anyway.
#pragma once

#include "storage/SqlConnection.h"

#include <mutex>

struct sqlite3;

namespace quillon::backend {

class SqliteConnection : public SqlConnection
{
public:
    explicit SqliteConnection(const std::string& path); // opens or creates; throws DatabaseError
    ~SqliteConnection() override;
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    Dialect Kind() const override { return Dialect::Sqlite; }
    std::vector<Row> Query(const std::string& sql, const std::vector<Param>& params) override;
    void Script(const std::string& sql) override;
    void Exclusively(const std::function<void(SqlConnection&)>& body) override;

private:
    sqlite3* m_db = nullptr;
    std::recursive_mutex m_mutex; // Exclusively holds it while body runs its statements
};

} // namespace quillon::backend
