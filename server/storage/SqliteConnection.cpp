/*
 * Implements SqlConnection on one SQLite handle opened in serialised mode. Every call takes a
 * recursive mutex, so one statement's prepare, bind, step and copy run without interleaving. Query
 * prepares a Statement, binds parameters from index 1 and collects each row as strings. Script
 * passes raw SQL to sqlite3_exec. Exclusively holds the mutex across BEGIN IMMEDIATE, body and
 * COMMIT, and body's own calls lock again on the same thread.
 */
#include "storage/SqliteConnection.h"

#include <sqlite3.h>

namespace quillon::backend {

namespace {

// Reads the handle's latest error, so it must run before another call on the handle replaces that
// message.
DatabaseError Failure(sqlite3* db)
{
    return DatabaseError(std::string("database: ") + sqlite3_errmsg(db));
}

// One prepared statement; finalised on scope exit.
class Statement
{
public:
    Statement(sqlite3* db, const std::string& sql) : m_db(db)
    {
        // Passing the byte length spares SQLite a scan for the terminator. The tail pointer is not
        // asked for, so only the first statement in sql is prepared.
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &m_stmt, nullptr) != SQLITE_OK)
            throw Failure(db);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void Bind(int i, const SqlConnection::Param& p)
    {
        using Kind = SqlConnection::Param::Kind;
        const int size = static_cast<int>(p.text.size());
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the Param need not outlive the
        // step. Text and blobs both bind with their explicit size, which keeps embedded NULs.
        const int rc = p.kind == Kind::Int    ? sqlite3_bind_int64(m_stmt, i, p.number)
                       : p.kind == Kind::Real ? sqlite3_bind_double(m_stmt, i, p.real)
                       : p.kind == Kind::Blob
                           ? sqlite3_bind_blob(m_stmt, i, p.text.data(), size, SQLITE_TRANSIENT)
                           : sqlite3_bind_text(m_stmt, i, p.text.data(), size, SQLITE_TRANSIENT);
        if (rc != SQLITE_OK)
            throw Failure(m_db);
    }
    // True while a row is available.
    bool Step()
    {
        // Any other code, such as busy after the timeout or a constraint violation, becomes a
        // DatabaseError carrying SQLite's message.
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw Failure(m_db);
    }
    SqlConnection::Row Current() const
    {
        SqlConnection::Row row;
        const int columns = sqlite3_column_count(m_stmt);
        for (int c = 0; c < columns; ++c) {
            // A blob read of an integer column gives its decimal text.
            const auto* p = static_cast<const char*>(sqlite3_column_blob(m_stmt, c));
            // A NULL column yields a null pointer and so an empty string. The size is read after
            // the blob call because that call's conversion can change it.
            row.emplace_back(p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, c)))
                               : std::string());
        }
        return row;
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

} // namespace

SqliteConnection::SqliteConnection(const std::string& path)
{
    if (sqlite3_open_v2(path.c_str(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 can return a handle even on failure, and that handle must still be
        // closed. A null handle means allocation failed.
        std::string msg = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw DatabaseError("cannot open database " + path + ": " + msg);
    }
    // Admin verbs may run while a server holds the same file.
    sqlite3_busy_timeout(m_db, 5000);
    try {
        // WAL lets readers go on while one writer writes. foreign_keys is a per-connection
        // setting, so it has to be set on each open.
        Script("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
    } catch (...) {
        sqlite3_close(m_db);
        m_db = nullptr;
        throw;
    }
}

SqliteConnection::~SqliteConnection()
{
    sqlite3_close(m_db);
}

std::vector<SqlConnection::Row> SqliteConnection::Query(const std::string& sql,
                                                        const std::vector<Param>& params)
{
    // Held until the last row is copied, because the handle and its error message are shared by
    // all threads.
    std::lock_guard lock(m_mutex);
    Statement s(m_db, sql);
    for (std::size_t i = 0; i < params.size(); ++i)
        s.Bind(static_cast<int>(i + 1), params[i]);
    std::vector<Row> rows;
    while (s.Step())
        rows.push_back(s.Current());
    return rows;
}

void SqliteConnection::Script(const std::string& sql)
{
    std::lock_guard lock(m_mutex);
    // sqlite3_exec runs each statement in sql in turn. The error text it allocates must be
    // released with sqlite3_free, which is done here after copying it.
    char* err = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw DatabaseError("database: " + msg);
    }
}

void SqliteConnection::Exclusively(const std::function<void(SqlConnection&)>& body)
{
    // The mutex is recursive, so body's Query and Script calls on this object can lock it again
    // from this thread. Other threads wait until COMMIT or ROLLBACK.
    std::lock_guard lock(m_mutex);
    // IMMEDIATE takes the write lock now, so two processes starting on one
    // file migrate one after the other.
    Script("BEGIN IMMEDIATE");
    try {
        body(*this);
        Script("COMMIT");
    } catch (...) {
        // The outcome of ROLLBACK is ignored so that body's exception is rethrown unchanged.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

} // namespace quillon::backend
