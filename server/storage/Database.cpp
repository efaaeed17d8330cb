/*
 * Implements Database on top of one SqlConnection, where each method runs one bound-parameter
 * statement or a short loop of them. Result rows become the class's structs through row readers
 * that depend on the column order of the matching column list. The constructor runs the migrations
 * first, so every later query sees the current schema. Several tables are written with INSERT ...
 * ON CONFLICT DO UPDATE, so repeating a write replaces the row instead of failing. Grants, sign-in
 * passes and rate buckets carry their own times, which the Delete...Before and DeleteFullBuckets
 * methods use to prune them.
 */
#include "storage/Database.h"

#include "storage/InputRules.h"
#include "storage/Migrations.h"

#include <chrono>

namespace quillon::backend {

namespace {

using P = SqlConnection::Param;
using Row = SqlConnection::Row;

// Turns a column's text into an integer. An empty text becomes 0, while any other non-numeric text
// makes stoll throw.
std::int64_t Int(const std::string& text)
{
    return text.empty() ? 0 : std::stoll(text);
}

// Reads s by position, so the indices must follow kRelayColumns. A column added to one must be
// added to the other at the same place.
Database::Relay ReadRelay(const Row& s)
{
    Database::Relay r;
    r.id = s[0];
    r.name = s[1];
    r.ipv4 = s[2];
    r.ipv6 = s[3];
    r.listenPort = static_cast<int>(Int(s[4]));
    r.dashboardPort = static_cast<int>(Int(s[5]));
    r.token = s[6];
    r.description = s[7];
    r.memo = s[8];
    return r;
}
constexpr const char* kRelayColumns =
    "id, name, ipv4, ipv6, listen_port, dashboard_port, token, description, memo";

// Positions follow kAccountColumns. Any nonzero disabled value counts as disabled.
Database::Account ReadAccount(const Row& s)
{
    Database::Account a;
    a.id = Int(s[0]);
    a.name = s[1];
    a.password.salt = s[2];
    a.password.hash = s[3];
    a.password.iterations = static_cast<std::uint32_t>(Int(s[4]));
    a.relayId = s[5];
    a.expires = s[6];
    a.disabled = Int(s[7]) != 0;
    return a;
}
constexpr const char* kAccountColumns =
    "id, name, pw_salt, pw_hash, pw_iterations, relay_id, expires, disabled";

// Positions follow kMappingColumns, twelve fields from id to memo.
Database::Mapping ReadMapping(const Row& s)
{
    Database::Mapping m;
    m.id = Int(s[0]);
    m.accountId = Int(s[1]);
    m.nameSrv = s[2];
    m.nameCs = s[3];
    m.type = s[4];
    m.remotePort = static_cast<int>(Int(s[5]));
    m.localIpv4 = s[6];
    m.localIpv6 = s[7];
    m.localPort = static_cast<int>(Int(s[8]));
    m.webAddress = s[9];
    m.subdomain = s[10];
    m.memo = s[11];
    return m;
}
constexpr const char* kMappingColumns =
    "id, account_id, name_srv, name_cs, type, remote_port, local_ipv4, local_ipv6, local_port, web_address, "
    "subdomain, memo";

// Columns and tail are joined with no space between them, so each tail starts with its own leading
// space.
std::string Select(const char* columns, const char* tail)
{
    return std::string("SELECT ") + columns + tail;
}

// Applies read to each row in the order the query returned them.
template <typename T, typename Read> std::vector<T> All(const std::vector<Row>& rows, Read read)
{
    std::vector<T> out;
    out.reserve(rows.size());
    for (const auto& row : rows)
        out.push_back(read(row));
    return out;
}

// Reads only the first row and ignores any further rows. No rows gives nullopt.
template <typename T, typename Read> std::optional<T> First(const std::vector<Row>& rows, Read read)
{
    if (rows.empty())
        return std::nullopt;
    return read(rows.front());
}

// Names and ids the client sends are looked up as given; none stored holds a
// NUL (the input rules refuse control characters), and PostgreSQL would
// refuse the statement instead of finding nothing.
bool Storable(const std::string& key)
{
    return key.find('\0') == std::string::npos;
}

} // namespace

Database::Database(const std::string& location) : Database(OpenSqlConnection(location)) {}

// Migrations run before the object can be used, so any Database that finishes constructing has its
// schema up to date.
Database::Database(std::unique_ptr<SqlConnection> sql) : m_sql(std::move(sql))
{
    Migrations::Run(*m_sql);
}

Database::~Database() = default;

void Database::AddRelay(const Relay& r)
{
    m_sql->Query(
        "INSERT INTO relays (id, name, ipv4, ipv6, listen_port, dashboard_port, token, description, memo) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        {P::Str(r.id), P::Str(r.name), P::Str(r.ipv4), P::Str(r.ipv6), P::Int(r.listenPort),
         P::Int(r.dashboardPort), P::Str(r.token), P::Str(r.description), P::Str(r.memo)});
}

// RETURNING id yields the new row's id in the same statement. rows.at throws std::out_of_range if
// no row comes back. Salt and hash are bound as bytes.
std::int64_t Database::AddAccount(const std::string& name, const PasswordRecord& pw,
                                  const std::string& relayId, const std::string& expires)
{
    const auto rows =
        m_sql->Query("INSERT INTO accounts (name, pw_salt, pw_hash, pw_iterations, relay_id, expires) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6) RETURNING id",
                     {P::Str(name), P::Bytes(pw.salt), P::Bytes(pw.hash), P::Int(pw.iterations),
                      P::Str(relayId), P::Str(expires)});
    return Int(rows.at(0).at(0));
}

std::int64_t Database::AddMapping(const Mapping& m)
{
    const auto rows = m_sql->Query(
        "INSERT INTO mappings (account_id, name_srv, name_cs, type, remote_port, local_ipv4, local_ipv6, "
        "local_port, web_address, subdomain, memo) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
        "RETURNING id",
        {P::Int(m.accountId), P::Str(m.nameSrv), P::Str(m.nameCs), P::Str(m.type), P::Int(m.remotePort),
         P::Str(m.localIpv4), P::Str(m.localIpv6), P::Int(m.localPort), P::Str(m.webAddress),
         P::Str(m.subdomain), P::Str(m.memo)});
    return Int(rows.at(0).at(0));
}

// The advert is a single row with id 1. The upsert creates it the first time and afterwards
// overwrites all three fields, so an empty field replaces what was stored.
void Database::SetAdvert(const Advert& a)
{
    m_sql->Query(
        "INSERT INTO advert (id, text, link, picture) VALUES (1, ?1, ?2, ?3) ON CONFLICT (id) DO UPDATE "
        "SET text = excluded.text, link = excluded.link, picture = excluded.picture",
        {P::Str(a.text), P::Str(a.link), P::Bytes(a.picture)});
}

// Writing an existing key again replaces its value.
void Database::SetSetting(const std::string& key, const std::string& value)
{
    m_sql->Query("INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE "
                 "SET value = excluded.value",
                 {P::Str(key), P::Str(value)});
}

// RETURNING id is how the update reports whether any account had this name. It returns true
// whenever such a row exists, whether or not it was already disabled.
bool Database::DisableAccount(const std::string& name)
{
    return !m_sql->Query("UPDATE accounts SET disabled = 1 WHERE name = ?1 RETURNING id", {P::Str(name)})
                .empty();
}

// An id holding a NUL gets nullopt before any query is sent.
std::optional<Database::Relay> Database::FindRelay(const std::string& id)
{
    if (!Storable(id))
        return std::nullopt;
    return First<Relay>(m_sql->Query(Select(kRelayColumns, " FROM relays WHERE id = ?1"), {P::Str(id)}),
                        ReadRelay);
}

std::optional<Database::Account> Database::FindAccountByName(const std::string& name)
{
    if (!Storable(name))
        return std::nullopt;
    return First<Account>(
        m_sql->Query(Select(kAccountColumns, " FROM accounts WHERE name = ?1"), {P::Str(name)}), ReadAccount);
}

// Integer keys cannot hold a NUL, so this lookup needs no Storable check.
std::optional<Database::Account> Database::FindAccountById(std::int64_t id)
{
    return First<Account>(m_sql->Query(Select(kAccountColumns, " FROM accounts WHERE id = ?1"), {P::Int(id)}),
                          ReadAccount);
}

std::optional<Database::Mapping> Database::FindMapping(std::int64_t id)
{
    return First<Mapping>(m_sql->Query(Select(kMappingColumns, " FROM mappings WHERE id = ?1"), {P::Int(id)}),
                          ReadMapping);
}

// Ordering by id keeps the list in the same order from one call to the next.
std::vector<Database::Mapping> Database::MappingsOf(std::int64_t accountId)
{
    return All<Mapping>(
        m_sql->Query(Select(kMappingColumns, " FROM mappings WHERE account_id = ?1 ORDER BY id"),
                     {P::Int(accountId)}),
        ReadMapping);
}

std::vector<Database::Relay> Database::Relays()
{
    return All<Relay>(m_sql->Query(Select(kRelayColumns, " FROM relays ORDER BY id")), ReadRelay);
}

std::vector<Database::Account> Database::Accounts()
{
    return All<Account>(m_sql->Query(Select(kAccountColumns, " FROM accounts ORDER BY id")), ReadAccount);
}

std::optional<Database::Advert> Database::GetAdvert()
{
    return First<Advert>(m_sql->Query("SELECT text, link, picture FROM advert WHERE id = 1"),
                         [](const Row& s) {
                             return Advert{s[0], s[1], s[2]};
                         });
}

// A missing key reads as the empty string, just like a stored empty value.
std::string Database::GetSetting(const std::string& key)
{
    const auto rows = m_sql->Query("SELECT value FROM settings WHERE key = ?1", {P::Str(key)});
    return rows.empty() ? std::string() : rows[0][0];
}

// Only the client-side fields change; the server-side name, type, remote port, subdomain and memo
// keep their values. An unknown id changes no row and reports nothing.
void Database::UpdateMappingLocal(std::int64_t id, const std::string& nameCs, const std::string& ipv4,
                                  const std::string& ipv6, int localPort, const std::string& webAddress)
{
    m_sql->Query(
        "UPDATE mappings SET name_cs = ?2, local_ipv4 = ?3, local_ipv6 = ?4, local_port = ?5, "
        "web_address = ?6 WHERE id = ?1",
        {P::Int(id), P::Str(nameCs), P::Str(ipv4), P::Str(ipv6), P::Int(localPort), P::Str(webAddress)});
}

// Salt, hash and iteration count are replaced together in one statement.
void Database::SetPassword(std::int64_t accountId, const PasswordRecord& pw)
{
    m_sql->Query("UPDATE accounts SET pw_salt = ?2, pw_hash = ?3, pw_iterations = ?4 WHERE id = ?1",
                 {P::Int(accountId), P::Bytes(pw.salt), P::Bytes(pw.hash), P::Int(pw.iterations)});
}

// An event without a time is stamped with the current UTC time, in the format UtcIso produces.
void Database::RecordEvent(const Event& e)
{
    m_sql->Query("INSERT INTO events (time, kind, user_id, mac, computer_name, address, claimed_address, "
                 "drive_serial) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                 {P::Str(e.time.empty() ? InputRules::UtcIso(std::chrono::system_clock::now()) : e.time),
                  P::Str(e.kind), P::Int(e.userId), P::Str(e.mac), P::Str(e.computerName), P::Str(e.address),
                  P::Str(e.claimedAddress), P::Str(e.driveSerial)});
}

// Counts by kind only, over all stored events regardless of time.
std::int64_t Database::CountEvents(const std::string& kind)
{
    const auto rows = m_sql->Query("SELECT COUNT(*) FROM events WHERE kind = ?1", {P::Str(kind)});
    return rows.empty() ? 0 : Int(rows[0][0]);
}

// Sorted by id, not by time, so an event recorded with an older supplied time still sorts by when
// it was inserted.
std::vector<Database::Event> Database::RecentEvents(int limit)
{
    return All<Event>(
        m_sql->Query("SELECT time, kind, user_id, mac, computer_name, address, claimed_address, "
                     "drive_serial FROM events ORDER BY id DESC LIMIT ?1",
                     {P::Int(limit)}),
        [](const Row& s) {
            Event e;
            e.time = s[0];
            e.kind = s[1];
            e.userId = Int(s[2]);
            e.mac = s[3];
            e.computerName = s[4];
            e.address = s[5];
            e.claimedAddress = s[6];
            e.driveSerial = s[7];
            return e;
        });
}

void Database::DeleteEventsBefore(const std::string& time)
{
    // In batches, so a large clean-up never holds the write lock (SQLite) or
    // one huge transaction (PostgreSQL) for long while clients write events.
    constexpr std::size_t kBatch = 5000;
    // Times are fixed-width ISO UTC strings, so the text comparison time < ?1 orders them the same
    // way as time does. Each pass deletes at most kBatch rows. RETURNING 1 yields one row per
    // deleted event, which is how the loop counts them.
    const char* const sql = "DELETE FROM events WHERE id IN (SELECT id FROM events WHERE time < ?1 LIMIT ?2) "
                            "RETURNING 1";
    std::size_t deleted = 0;
    // A full batch may mean more old events remain, so the loop repeats. A short batch, including
    // zero, ends it. For example, 12000 old events take passes of 5000, 5000 and 2000.
    do
        deleted = m_sql->Query(sql, {P::Str(time), P::Int(kBatch)}).size();
    while (deleted == kBatch);
}

// Keeps one grant per peer and user. A new grant for the same pair replaces the relay and time
// instead of adding a row.
void Database::PutGrant(const std::string& peer, std::int64_t userId, const std::string& relayId,
                        std::int64_t at)
{
    m_sql->Query("INSERT INTO sign_in_grants (peer, user_id, relay_id, granted_at) VALUES (?1, ?2, ?3, ?4) "
                 "ON CONFLICT (peer, user_id) DO UPDATE SET relay_id = excluded.relay_id, "
                 "granted_at = excluded.granted_at",
                 {P::Str(peer), P::Int(userId), P::Str(relayId), P::Int(at)});
}

// A grant counts only for the same relay and only if it was granted at or after notBefore. Peer
// and user form the conflict key, so at most one row can match.
bool Database::HasUserGrant(const std::string& peer, std::int64_t userId, const std::string& relayId,
                            std::int64_t notBefore)
{
    if (!Storable(relayId))
        return false;
    return !m_sql
                ->Query("SELECT 1 FROM sign_in_grants WHERE peer = ?1 AND user_id = ?2 AND relay_id = ?3 "
                        "AND granted_at >= ?4",
                        {P::Str(peer), P::Int(userId), P::Str(relayId), P::Int(notBefore)})
                .empty();
}

// Any user's grant for this peer and relay is enough, and LIMIT 1 stops at the first one found.
bool Database::HasRelayGrant(const std::string& peer, const std::string& relayId, std::int64_t notBefore)
{
    if (!Storable(relayId))
        return false;
    return !m_sql
                ->Query("SELECT 1 FROM sign_in_grants WHERE peer = ?1 AND relay_id = ?2 AND granted_at >= ?3 "
                        "LIMIT 1",
                        {P::Str(peer), P::Str(relayId), P::Int(notBefore)})
                .empty();
}

// Removes grants older than time, the same cut-off rule the lookups apply through notBefore.
void Database::DeleteGrantsBefore(std::int64_t time)
{
    m_sql->Query("DELETE FROM sign_in_grants WHERE granted_at < ?1", {P::Int(time)});
}

namespace {

// The bucket's tokens refilled up to ?5 (ms) at ?4 a minute, at most ?3;
// written with CASE, which both dialects have, and read against the stored
// row (SQLite and PostgreSQL both evaluate SET from the row as it was).
const std::string kRefilled = "(CASE WHEN rate_buckets.tokens + (CASE WHEN ?5 > rate_buckets.updated_ms THEN "
                              "?5 - rate_buckets.updated_ms ELSE 0 END) * ?4 / 60000.0 > ?3 THEN ?3 ELSE "
                              "rate_buckets.tokens + (CASE WHEN ?5 > rate_buckets.updated_ms THEN "
                              "?5 - rate_buckets.updated_ms ELSE 0 END) * ?4 / 60000.0 END)";

} // namespace

// One upsert both creates and updates the bucket. On conflict, the refilled amount is compared
// with 1: if there is enough, one token is taken and took is 1; otherwise the refilled amount is
// stored and took is 0. For example, with burst 10, 6 a minute and 0.5 tokens stored 30000 ms ago:
// 0.5 + 30000 × 6 / 60000 = 3.5, so 2.5 are left and the take succeeds. updated_ms only moves
// forward, and a nowMs earlier than the stored time adds nothing.
Database::TokenTake Database::TakeToken(const std::string& scope, const std::string& key, double burst,
                                        double perMinute, std::int64_t nowMs)
{
    // A fresh bucket starts full and gives its first token at once.
    const std::string sql =
        "INSERT INTO rate_buckets (scope, key, tokens, updated_ms, took) VALUES (?1, ?2, ?3 - 1, ?5, 1) "
        "ON CONFLICT (scope, key) DO UPDATE SET "
        "tokens = CASE WHEN " +
        kRefilled + " >= 1 THEN " + kRefilled + " - 1 ELSE " + kRefilled +
        " END, "
        "took = CASE WHEN " +
        kRefilled +
        " >= 1 THEN 1 ELSE 0 END, "
        "updated_ms = CASE WHEN ?5 > rate_buckets.updated_ms THEN ?5 ELSE rate_buckets.updated_ms END "
        "RETURNING tokens, took";
    // The key is bound as bytes and the two rates as doubles, because the refill is fractional.
    const auto rows = m_sql->Query(
        sql, {P::Str(scope), P::Bytes(key), P::Double(burst), P::Double(perMinute), P::Int(nowMs)});
    // A reply of any other shape throws instead of being read as a refusal, so a failed statement
    // is never taken for an exhausted budget.
    if (rows.size() != 1 || rows[0].size() != 2)
        throw Error("database: a token bucket answered no row");
    // Returns whether a token was taken and the fractional number of tokens stored after this
    // call.
    return {Int(rows[0][1]) != 0, std::stod(rows[0][0])};
}

// Gives back one token, capped at burst, to a bucket that already exists; a key with no row gets
// nothing. updated_ms is left alone, so refill since the last take still counts on the next one.
void Database::ReturnToken(const std::string& scope, const std::string& key, double burst)
{
    m_sql->Query("UPDATE rate_buckets SET tokens = CASE WHEN tokens + 1 > ?3 THEN ?3 ELSE tokens + 1 END "
                 "WHERE scope = ?1 AND key = ?2",
                 {P::Str(scope), P::Bytes(key), P::Double(burst)});
}

// A bucket that would reach burst by nowMs holds exactly what a new one would, since TakeToken
// creates buckets full, so deleting it changes no later answer. burst and perMinute must be the
// values used for this scope's takes.
void Database::DeleteFullBuckets(const std::string& scope, double burst, double perMinute, std::int64_t nowMs)
{
    m_sql->Query("DELETE FROM rate_buckets WHERE scope = ?1 AND tokens + (CASE WHEN ?4 > updated_ms THEN "
                 "?4 - updated_ms ELSE 0 END) * ?3 / 60000.0 >= ?2",
                 {P::Str(scope), P::Double(burst), P::Double(perMinute), P::Int(nowMs)});
}

// Keeps one pass per account and address; a repeat only refreshes passed_at.
void Database::PutSignInPass(const std::string& account, const std::string& address, std::int64_t at)
{
    m_sql->Query("INSERT INTO sign_in_passes (account, address, passed_at) VALUES (?1, ?2, ?3) "
                 "ON CONFLICT (account, address) DO UPDATE SET passed_at = excluded.passed_at",
                 {P::Bytes(account), P::Str(address), P::Int(at)});
}

bool Database::HasSignInPass(const std::string& account, const std::string& address, std::int64_t notBefore)
{
    return !m_sql
                ->Query(
                    "SELECT 1 FROM sign_in_passes WHERE account = ?1 AND address = ?2 AND passed_at >= ?3",
                    {P::Bytes(account), P::Str(address), P::Int(notBefore)})
                .empty();
}

// Keeps only the pass from exceptAddress for this account and drops every other one.
void Database::DeleteSignInPassesOf(const std::string& account, const std::string& exceptAddress)
{
    m_sql->Query("DELETE FROM sign_in_passes WHERE account = ?1 AND address <> ?2",
                 {P::Bytes(account), P::Str(exceptAddress)});
}

void Database::DeleteSignInPassesBefore(std::int64_t time)
{
    m_sql->Query("DELETE FROM sign_in_passes WHERE passed_at < ?1", {P::Int(time)});
}

// Decided by the connection's dialect alone: PostgreSQL counts as shared and SQLite as local to
// one process.
bool Database::SharedByReplicas() const
{
    return m_sql->Kind() == SqlConnection::Dialect::Postgres;
}

int Database::SchemaVersion()
{
    return Migrations::Current(*m_sql);
}

// Any std::exception from the query, such as an unreachable server, becomes false instead of
// propagating. Any reply other than one row holding "1" is also false.
bool Database::Answers()
{
    try {
        const auto rows = m_sql->Query("SELECT 1");
        return rows.size() == 1 && !rows[0].empty() && rows[0][0] == "1";
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace quillon::backend
