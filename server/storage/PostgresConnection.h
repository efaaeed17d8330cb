// SqlConnection over a PostgreSQL server, for several back-end replicas that
// share one database. libpq connections are not thread-safe, so each
// statement borrows one from a small pool of idle ones (or opens a new one).
// A lost server costs only the calls made while it is gone: they fail with
// TemporaryFailure, the broken connections are dropped, and the next calls
// connect afresh once the server is back.
#pragma once

#include "storage/SqlConnection.h"

#include <mutex>

struct pg_conn;

namespace quillon::backend {

class PostgresConnection : public SqlConnection
{
public:
    // Connects once to check the URL; throws DatabaseError when it cannot.
    explicit PostgresConnection(std::string url);
    ~PostgresConnection() override;
    PostgresConnection(const PostgresConnection&) = delete;
    PostgresConnection& operator=(const PostgresConnection&) = delete;

    Dialect Kind() const override { return Dialect::Postgres; }
    std::vector<Row> Query(const std::string& sql, const std::vector<Param>& params) override;
    void Script(const std::string& sql) override;
    void Exclusively(const std::function<void(SqlConnection&)>& body) override;

private:
    struct Closer
    {
        void operator()(pg_conn* c) const;
    };
    using Link = std::unique_ptr<pg_conn, Closer>;

    Link Connect() const; // TemporaryFailure when the server cannot be reached
    Link Take();          // an idle connection that still looks alive, else a new one
    void Give(Link link); // back to the pool
    void DropIdle();      // after a lost connection: the others went with the same server
    // Runs use on a borrowed connection and returns it to the pool unless it broke.
    template <typename F> auto Borrowing(F use);

    std::string m_url;
    std::mutex m_mutex;
    std::vector<Link> m_idle;
};

} // namespace quillon::backend
