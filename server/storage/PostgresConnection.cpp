/*
 * Implements SqlConnection on libpq with a mutex-guarded pool of idle connections. Query, Script
 * and Exclusively each go through Borrowing, which takes a pooled connection (or opens one with
 * Connect), runs the work and gives the connection back unless it broke. RunOn turns ?N into $N,
 * sends numbers as decimal text and strings and blobs as binary with explicit lengths, and returns
 * every column as a string, unescaping bytea. A failure becomes TemporaryFailure when the
 * connection itself is down, else DatabaseError. Exclusively runs its body in one transaction
 * holding an advisory lock, through a LinkSession bound to that same connection.
 */
#include "storage/PostgresConnection.h"

#include "storage/TemporaryFailure.h"

#include <libpq-fe.h>
#include <poll.h>

#include <charconv>

namespace quillon::backend {

namespace {

constexpr Oid kInt8Oid = 20;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kTextOid = 25;
constexpr Oid kByteaOid = 17;
// Any fixed number: the advisory lock migrations take, one migrator at a time.
constexpr long long kMigrationLock = 7244910531;

// libpq's message ends in a newline. Trailing newlines and spaces are stripped so it fits inside a
// one-line message, and an empty message stays empty.
std::string Message(const pg_conn* c)
{
    std::string text = PQerrorMessage(c);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// A failed statement on a connection that has gone bad means the server is
// gone (restart, network); anything else is a refused statement.
[[noreturn]] void ThrowFailure(const pg_conn* c)
{
    // Checked after the failed call. A connection that is no longer OK makes this a
    // TemporaryFailure, which Borrowing treats as a lost server by dropping the whole pool.
    if (PQstatus(c) != CONNECTION_OK)
        throw TemporaryFailure("database unavailable: " + Message(c));
    throw DatabaseError("database: " + Message(c));
}

struct ResultDeleter
{
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

void Check(const pg_conn* c, const Result& r)
{
    // A null result counts as a fatal error, so it reaches ThrowFailure like a refused statement.
    // Both the command status and the rows status count as success.
    const auto status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        ThrowFailure(c);
}

// ?1, ?2, ... become $1, $2, ... (the queries hold no question marks elsewhere).
std::string Placeholders(const std::string& sql)
{
    std::string out = sql;
    // Only a '?' followed by a digit changes, so "?12" becomes "$12" with its digits untouched.
    // The bound stops one short of the end because a final '?' has no digit after it.
    for (std::size_t i = 0; i + 1 < out.size(); ++i)
        if (out[i] == '?' && out[i + 1] >= '0' && out[i + 1] <= '9')
            out[i] = '$';
    return out;
}

// The shortest decimal text that reads back as the same double.
std::string ShortestText(double value)
{
    // to_chars with no format gives the shortest form that reads back exactly, e.g. 0.1 is sent as
    // "0.1" and not with seventeen digits. A conversion error falls back to "0".
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::string("0");
}

std::vector<SqlConnection::Row> RunOn(pg_conn* c, const std::string& sql,
                                      const std::vector<SqlConnection::Param>& params)
{
    using Kind = SqlConnection::Param::Kind;
    // Parallel arrays in the shape PQexecParams takes: entry i of each describes parameter $(i+1).
    // numbers is reserved up front so push_back never moves its strings, which keeps the c_str
    // pointers stored in values valid until the call.
    std::vector<Oid> types;
    std::vector<std::string> numbers;
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    numbers.reserve(params.size());
    for (const auto& p : params) {
        if (p.kind == Kind::Int || p.kind == Kind::Real) {
            // Numbers go in text format (0) with an explicit int8 or float8 type, e.g. Int(42)
            // sends "42". libpq ignores lengths for text-format values, hence the 0.
            numbers.push_back(p.kind == Kind::Int ? std::to_string(p.number) : ShortestText(p.real));
            types.push_back(p.kind == Kind::Int ? kInt8Oid : kFloat8Oid);
            values.push_back(numbers.back().c_str());
            lengths.push_back(0);
            formats.push_back(0);
        } else {
            // Binary, with its length: a NUL inside a text is refused by the
            // server instead of cutting the text short.
            types.push_back(p.kind == Kind::Blob ? kByteaOid : kTextOid);
            values.push_back(p.text.data());
            lengths.push_back(static_cast<int>(p.text.size()));
            formats.push_back(1);
        }
    }
    // The final 0 asks for results in text format. Every column therefore arrives as a string:
    // numbers in decimal, and bytea in its escaped text form, which is decoded below.
    const Result r(PQexecParams(c, Placeholders(sql).c_str(), static_cast<int>(params.size()), types.data(),
                                values.data(), lengths.data(), formats.data(), 0));
    Check(c, r);
    std::vector<SqlConnection::Row> rows;
    const int columns = PQnfields(r.get());
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        SqlConnection::Row row;
        for (int col = 0; col < columns; ++col) {
            const char* text = PQgetvalue(r.get(), i, col);
            // Other columns are copied with their reported length. A SQL NULL arrives from
            // PQgetvalue as an empty string.
            if (PQftype(r.get(), col) != kByteaOid) {
                row.emplace_back(text, static_cast<std::size_t>(PQgetlength(r.get(), i, col)));
                continue;
            }
            std::size_t size = 0;
            // Turns the escaped text form back into raw bytes, e.g. \x4142 becomes the two bytes
            // "AB". The buffer belongs to libpq, so it is copied into the row and then released
            // with PQfreemem.
            unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
            if (!bytes)
                throw DatabaseError("database: cannot decode a binary column");
            row.emplace_back(reinterpret_cast<const char*>(bytes), size);
            PQfreemem(bytes);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void ScriptOn(pg_conn* c, const std::string& sql)
{
    // PQexec without parameters accepts several statements separated by semicolons. Script relies
    // on this, and so does the BEGIN-plus-lock step of Exclusively.
    const Result r(PQexec(c, sql.c_str()));
    Check(c, r);
}

// The statements of one transaction, on the connection that holds it.
class LinkSession : public SqlConnection
{
public:
    // Holds the connection without owning it. Borrowing keeps ownership and decides after
    // Exclusively whether the connection goes back to the pool.
    explicit LinkSession(pg_conn* c) : m_c(c) {}
    Dialect Kind() const override { return Dialect::Postgres; }
    std::vector<Row> Query(const std::string& sql, const std::vector<Param>& params) override
    {
        return RunOn(m_c, sql, params);
    }
    void Script(const std::string& sql) override { ScriptOn(m_c, sql); }
    // A nested Exclusively runs body inside the transaction that is already open, where the lock
    // is already held.
    void Exclusively(const std::function<void(SqlConnection&)>& body) override { body(*this); }

private:
    pg_conn* m_c;
};

// Discards server notices, which libpq's default processor would print to stderr.
void IgnoreNotice(void*, const char*) {}

} // namespace

void PostgresConnection::Closer::operator()(pg_conn* c) const
{
    PQfinish(c);
}

// Opens one connection at once, both to check the URL and to seed the pool. An unreachable server
// becomes DatabaseError here, so startup fails outright instead of being answered as a temporary
// fault.
PostgresConnection::PostgresConnection(std::string url) : m_url(std::move(url))
{
    try {
        Give(Connect());
    } catch (const TemporaryFailure& e) {
        throw DatabaseError(std::string("cannot connect to PostgreSQL: ") + e.what());
    }
}

PostgresConnection::~PostgresConnection() = default;

PostgresConnection::Link PostgresConnection::Connect() const
{
    // Defaults first: whatever the URL says itself wins over them. No
    // Kerberos probing on every new connection unless the URL asks for it.
    const char* keys[] = {"connect_timeout",
                          "tcp_user_timeout",
                          "application_name",
                          "client_encoding",
                          "gssencmode",
                          "dbname",
                          nullptr};
    // The last argument, expand_dbname=1, makes libpq parse the dbname value as a connection URL.
    // Settings inside the URL then override the earlier keys: a 5-second connect timeout and a
    // 10000 ms TCP user timeout.
    const char* values[] = {"5", "10000", "quillon-backend", "UTF8", "disable", m_url.c_str(), nullptr};
    Link link(PQconnectdbParams(keys, values, 1));
    // PQconnectdbParams returns null only when it cannot allocate the connection object.
    if (!link)
        throw TemporaryFailure("database unavailable: out of memory");
    if (PQstatus(link.get()) != CONNECTION_OK)
        throw TemporaryFailure(Message(link.get()));
    // "already exists, skipping" and the like are not for the operator's terminal.
    PQsetNoticeProcessor(link.get(), IgnoreNotice, nullptr);
    return link;
}

PostgresConnection::Link PostgresConnection::Take()
{
    {
        std::lock_guard lock(m_mutex);
        // Pooled connections are taken newest first. Each one that fails the check is destroyed at
        // the end of the iteration, which closes it through Closer.
        while (!m_idle.empty()) {
            Link link = std::move(m_idle.back());
            m_idle.pop_back();
            // An idle connection has nothing to read unless the server said
            // goodbye (shutdown, restart) or closed it.
            pollfd p{PQsocket(link.get()), POLLIN, 0};
            // A poll with a zero timeout returns 0 when nothing is pending. Readable data, a
            // hangup or an error on an idle connection means it cannot be reused.
            if (PQstatus(link.get()) == CONNECTION_OK && p.fd >= 0 && ::poll(&p, 1, 0) == 0)
                return link;
        }
    }
    // Called after the lock is released, so a slow connect does not hold up other threads.
    return Connect();
}

void PostgresConnection::Give(Link link)
{
    std::lock_guard lock(m_mutex);
    m_idle.push_back(std::move(link));
}

void PostgresConnection::DropIdle()
{
    // gone is declared before the lock_guard, so it is destroyed after the lock is released, and
    // the connections are closed outside the mutex.
    std::vector<Link> gone;
    std::lock_guard lock(m_mutex);
    gone.swap(m_idle);
}

// On success the connection returns to the pool. On TemporaryFailure the borrowed connection is
// destroyed with the idle ones. On any other exception it is kept only if still connected and
// outside a transaction, so an aborted transaction never reaches the next borrower.
template <typename F> auto PostgresConnection::Borrowing(F use)
{
    Link link = Take();
    try {
        auto result = use(link.get());
        Give(std::move(link));
        return result;
    } catch (const TemporaryFailure&) {
        DropIdle();
        throw;
    } catch (...) {
        if (PQstatus(link.get()) == CONNECTION_OK && PQtransactionStatus(link.get()) == PQTRANS_IDLE)
            Give(std::move(link));
        throw;
    }
}

std::vector<SqlConnection::Row> PostgresConnection::Query(const std::string& sql,
                                                          const std::vector<Param>& params)
{
    return Borrowing([&](pg_conn* c) { return RunOn(c, sql, params); });
}

void PostgresConnection::Script(const std::string& sql)
{
    // Returns a dummy value because Borrowing hands back whatever use returns.
    Borrowing([&](pg_conn* c) {
        ScriptOn(c, sql);
        return true;
    });
}

void PostgresConnection::Exclusively(const std::function<void(SqlConnection&)>& body)
{
    Borrowing([&](pg_conn* c) {
        // BEGIN and pg_advisory_xact_lock in one script. The lock waits while another session's
        // transaction holds it and is freed by COMMIT or ROLLBACK, so migrating processes run one
        // after another.
        ScriptOn(c, "BEGIN; SELECT pg_advisory_xact_lock(" + std::to_string(kMigrationLock) + ")");
        try {
            LinkSession session(c);
            body(session);
            ScriptOn(c, "COMMIT");
        } catch (...) {
            // The outcome of ROLLBACK is ignored so that body's exception is the one rethrown.
            // Borrowing then keeps the connection only if it ended idle.
            PQclear(PQexec(c, "ROLLBACK"));
            throw;
        }
        return true;
    });
}

} // namespace quillon::backend
