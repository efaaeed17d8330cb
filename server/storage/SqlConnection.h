// What the back end's queries need from a SQL database: statements with bound
// parameters that return rows. SQLite (one file, embedded, the default) and
// PostgreSQL (one server shared by several replicas) implement it; Database
// holds the queries, written once in the SQL both understand with ?1, ?2, ...
// as placeholders. Implementations are safe to call from several threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillon::backend {

// A statement the database refused, or a database that cannot be opened.
class DatabaseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class SqlConnection
{
public:
    enum class Dialect { Sqlite, Postgres };

    struct Param
    {
        enum class Kind { Text, Blob, Int, Real };
        Kind kind = Kind::Text;
        std::string text; // Text and Blob
        std::int64_t number = 0;
        double real = 0;

        static Param Str(std::string v) { return {Kind::Text, std::move(v), 0, 0}; }
        static Param Bytes(std::string v) { return {Kind::Blob, std::move(v), 0, 0}; }
        static Param Int(std::int64_t v) { return {Kind::Int, {}, v, 0}; }
        static Param Double(double v) { return {Kind::Real, {}, 0, v}; }
    };
    // Every column as text: numbers in decimal, blobs as their raw bytes.
    using Row = std::vector<std::string>;

    virtual ~SqlConnection() = default;

    virtual Dialect Kind() const = 0;
    // One statement. Throws DatabaseError on a failing statement and
    // TemporaryFailure when the database cannot be reached.
    virtual std::vector<Row> Query(const std::string& sql, const std::vector<Param>& params = {}) = 0;
    // Statements without parameters, separated by semicolons.
    virtual void Script(const std::string& sql) = 0;
    // Runs body in one transaction that no other process's Exclusively can
    // enter at the same time (schema migrations); body's statements go through
    // the connection it is given. Rolled back when body throws.
    virtual void Exclusively(const std::function<void(SqlConnection&)>& body) = 0;
};

// Opens location: a postgresql:// (or postgres://) URL, else a SQLite file
// (created when missing). Throws DatabaseError when it cannot.
std::unique_ptr<SqlConnection> OpenSqlConnection(const std::string& location);

} // namespace quillon::backend
