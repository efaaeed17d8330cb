/*
 * Implements Database on one SQLite connection: the constructor opens or creates the file, turns
 * on WAL journaling and foreign keys, and creates any missing tables. Every query method takes the
 * object's mutex, prepares its SQL through the local Statement wrapper, binds any values by
 * position, steps it, and lets the wrapper finalise it on return. Row readers map columns by
 * index, so each must stay in the order of its column-list constant. Failures of open, prepare,
 * bind, step and exec surface as Database::Error carrying SQLite's message.
 */
#include "Database.h"

#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <functional>

namespace quillon::backend {

namespace {

// One prepared statement with bound parameters; finalised on scope exit.
class Statement
{
public:
    Statement(sqlite3* db, const char* sql) : m_db(db)
    {
        // Length -1 makes SQLite read the SQL up to its NUL; a failed prepare leaves no statement,
        // and because the constructor throws, the destructor never runs for it.
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            throw Database::Error(std::string("database: ") + sqlite3_errmsg(db));
    }
    // Releases the statement on every exit path, including an Error thrown by a later Bind or
    // Step.
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int i, const std::string& v)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so v may be a temporary; passing
        // the size keeps embedded NULs. Indexes are 1-based and match the ?N placeholders.
        Check(sqlite3_bind_text(m_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& BindBlob(int i, const std::string& v)
    {
        // Stores a BLOB instead of TEXT, used for salts, hashes and the advert picture so raw
        // bytes are never treated as text.
        Check(sqlite3_bind_blob(m_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& Bind(int i, std::int64_t v)
    {
        Check(sqlite3_bind_int64(m_stmt, i, v));
        return *this;
    }
    // True while a row is available.
    bool Step()
    {
        // SQLITE_ROW means a row is ready and SQLITE_DONE that the statement finished; anything
        // else, such as a UNIQUE or foreign-key violation or an expired busy wait, becomes Error.
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw Database::Error(std::string("database: ") + sqlite3_errmsg(m_db));
    }
    std::string Text(int col) const
    {
        // Reading through column_blob returns the stored bytes for both TEXT and BLOB columns, so
        // binary values come back unchanged; a null pointer (NULL or zero-length value) yields an
        // empty string.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_blob(m_stmt, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, col)))
                 : std::string();
    }
    // A NULL column reads as 0.
    std::int64_t Int(int col) const { return sqlite3_column_int64(m_stmt, col); }

private:
    // Bind failures, such as an index beyond the placeholders, are reported through this.
    void Check(int rc)
    {
        if (rc != SQLITE_OK)
            throw Database::Error(std::string("database: ") + sqlite3_errmsg(m_db));
    }
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// Runs one or more semicolon-separated statements that return no rows; sqlite3_exec allocates the
// error text, so it is copied before sqlite3_free releases it.
void Exec(sqlite3* db, const char* sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw Database::Error("database: " + msg);
    }
}

// IF NOT EXISTS lets every open run the whole schema on an existing file without touching its
// data. CHECK (id = 1) limits the advert table to a single row, and mappings_by_account serves the
// per-account lookup ordered by id.
const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS relays (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  ipv4 TEXT NOT NULL,
  ipv6 TEXT NOT NULL DEFAULT '',
  listen_port INTEGER NOT NULL,
  dashboard_port INTEGER NOT NULL DEFAULT 0,
  token TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  memo TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS accounts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE,
  pw_salt BLOB NOT NULL,
  pw_hash BLOB NOT NULL,
  pw_iterations INTEGER NOT NULL,
  relay_id TEXT NOT NULL REFERENCES relays(id),
  expires TEXT NOT NULL DEFAULT '',
  disabled INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS mappings (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  name_srv TEXT NOT NULL,
  name_cs TEXT NOT NULL,
  type TEXT NOT NULL,
  remote_port INTEGER NOT NULL,
  local_ipv4 TEXT NOT NULL,
  local_ipv6 TEXT NOT NULL DEFAULT '',
  local_port INTEGER NOT NULL,
  web_address TEXT NOT NULL DEFAULT '',
  subdomain TEXT NOT NULL DEFAULT '',
  memo TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS mappings_by_account ON mappings(account_id, id);
CREATE TABLE IF NOT EXISTS advert (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  text TEXT NOT NULL,
  link TEXT NOT NULL,
  picture BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  time TEXT NOT NULL,
  kind TEXT NOT NULL,
  user_id INTEGER NOT NULL,
  mac TEXT NOT NULL,
  computer_name TEXT NOT NULL,
  address TEXT NOT NULL,
  drive_serial TEXT NOT NULL
);
)SQL";

// Seconds-precision UTC in the form YYYY-MM-DDTHH:MM:SSZ, 20 characters, so the 32-byte buffer
// always fits.
std::string UtcNow()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buf;
}

// Column indexes follow kRelayColumns; changing one means changing the other.
Database::Relay ReadRelay(const Statement& s)
{
    Database::Relay r;
    r.id = s.Text(0);
    r.name = s.Text(1);
    r.ipv4 = s.Text(2);
    r.ipv6 = s.Text(3);
    r.listenPort = static_cast<int>(s.Int(4));
    r.dashboardPort = static_cast<int>(s.Int(5));
    r.token = s.Text(6);
    r.description = s.Text(7);
    r.memo = s.Text(8);
    return r;
}
constexpr const char* kRelayColumns =
    "id, name, ipv4, ipv6, listen_port, dashboard_port, token, description, memo";

Database::Account ReadAccount(const Statement& s)
{
    Database::Account a;
    a.id = s.Int(0);
    a.name = s.Text(1);
    a.password.salt = s.Text(2);
    a.password.hash = s.Text(3);
    // Iterations are stored as a SQLite INTEGER and narrowed back to 32 bits here.
    a.password.iterations = static_cast<std::uint32_t>(s.Int(4));
    a.relayId = s.Text(5);
    a.expires = s.Text(6);
    // Any non-zero stored value counts as disabled.
    a.disabled = s.Int(7) != 0;
    return a;
}
constexpr const char* kAccountColumns =
    "id, name, pw_salt, pw_hash, pw_iterations, relay_id, expires, disabled";

// Column indexes follow kMappingColumns, twelve in the same order.
Database::Mapping ReadMapping(const Statement& s)
{
    Database::Mapping m;
    m.id = s.Int(0);
    m.accountId = s.Int(1);
    m.nameSrv = s.Text(2);
    m.nameCs = s.Text(3);
    m.type = s.Text(4);
    m.remotePort = static_cast<int>(s.Int(5));
    m.localIpv4 = s.Text(6);
    m.localIpv6 = s.Text(7);
    m.localPort = static_cast<int>(s.Int(8));
    m.webAddress = s.Text(9);
    m.subdomain = s.Text(10);
    m.memo = s.Text(11);
    return m;
}
constexpr const char* kMappingColumns =
    "id, account_id, name_srv, name_cs, type, remote_port, local_ipv4, local_ipv6, local_port, web_address, "
    "subdomain, memo";

// Callers pass the result's c_str() straight into Statement; the temporary string lasts until that
// declaration ends, after the prepare has run.
std::string Sql(const char* head, const char* columns, const char* tail)
{
    return std::string(head) + columns + tail;
}

} // namespace

Database::Database(const std::string& path)
{
    // FULLMUTEX puts SQLite in serialized mode for this connection, on top of the class mutex;
    // CREATE makes the file when it is missing.
    if (sqlite3_open_v2(path.c_str(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // open can hand back a handle even when it fails, carrying the message, and that handle
        // must still be closed; a null handle means SQLite could not allocate one.
        std::string msg = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw Error("cannot open database " + path + ": " + msg);
    }
    // Admin verbs may run while a server holds the same file.
    sqlite3_busy_timeout(m_db, 5000);
    // Closing here is needed because the constructor rethrows, so the destructor will not run to
    // do it.
    try {
        // WAL lets readers proceed while another connection writes; foreign_keys is a
        // per-connection setting, and with it inserts fail with Error when relay_id or account_id
        // names no existing row.
        Exec(m_db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
        Exec(m_db, kSchema);
    } catch (...) {
        sqlite3_close(m_db);
        m_db = nullptr;
        throw;
    }
}

Database::~Database()
{
    sqlite3_close(m_db);
}

void Database::AddRelay(const Relay& r)
{
    std::lock_guard lock(m_mutex);
    Statement s(
        m_db,
        "INSERT INTO relays (id, name, ipv4, ipv6, listen_port, dashboard_port, token, description, memo) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    s.Bind(1, r.id).Bind(2, r.name).Bind(3, r.ipv4).Bind(4, r.ipv6).Bind(5, std::int64_t{r.listenPort});
    s.Bind(6, std::int64_t{r.dashboardPort}).Bind(7, r.token).Bind(8, r.description).Bind(9, r.memo);
    // A duplicate id breaks the primary key and Step throws.
    s.Step();
}

std::int64_t Database::AddAccount(const std::string& name, const PasswordRecord& pw,
                                  const std::string& relayId, const std::string& expires)
{
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "INSERT INTO accounts (name, pw_salt, pw_hash, pw_iterations, relay_id, expires) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    // Salt and hash are binary and go in as BLOBs; a name already present breaks the UNIQUE
    // constraint and Step throws.
    s.Bind(1, name).BindBlob(2, pw.salt).BindBlob(3, pw.hash).Bind(4, std::int64_t{pw.iterations});
    s.Bind(5, relayId).Bind(6, expires);
    s.Step();
    // The new row's id is read while the mutex is still held, so no other call through this object
    // can insert in between and change it.
    return sqlite3_last_insert_rowid(m_db);
}

std::int64_t Database::AddMapping(const Mapping& m)
{
    std::lock_guard lock(m_mutex);
    Statement s(
        m_db,
        "INSERT INTO mappings (account_id, name_srv, name_cs, type, remote_port, local_ipv4, local_ipv6, "
        "local_port, web_address, subdomain, memo) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    s.Bind(1, m.accountId)
        .Bind(2, m.nameSrv)
        .Bind(3, m.nameCs)
        .Bind(4, m.type)
        .Bind(5, std::int64_t{m.remotePort});
    s.Bind(6, m.localIpv4).Bind(7, m.localIpv6).Bind(8, std::int64_t{m.localPort}).Bind(9, m.webAddress);
    s.Bind(10, m.subdomain).Bind(11, m.memo);
    s.Step();
    return sqlite3_last_insert_rowid(m_db);
}

void Database::SetAdvert(const Advert& a)
{
    std::lock_guard lock(m_mutex);
    // With id fixed at 1, OR REPLACE overwrites the single advert row instead of adding a second
    // one.
    Statement s(m_db, "INSERT OR REPLACE INTO advert (id, text, link, picture) VALUES (1, ?1, ?2, ?3)");
    s.Bind(1, a.text).Bind(2, a.link).BindBlob(3, a.picture);
    s.Step();
}

void Database::SetSetting(const std::string& key, const std::string& value)
{
    std::lock_guard lock(m_mutex);
    // OR REPLACE makes a second write to the same key overwrite its value.
    Statement s(m_db, "INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)");
    s.Bind(1, key).Bind(2, value);
    s.Step();
}

bool Database::DisableAccount(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "UPDATE accounts SET disabled = 1 WHERE name = ?1");
    s.Bind(1, name);
    s.Step();
    // Counts rows the UPDATE matched: false only when no account has that name; an account already
    // disabled still gives true.
    return sqlite3_changes(m_db) > 0;
}

std::optional<Database::Relay> Database::FindRelay(const std::string& id)
{
    std::lock_guard lock(m_mutex);
    Statement s(m_db, Sql("SELECT ", kRelayColumns, " FROM relays WHERE id = ?1").c_str());
    s.Bind(1, id);
    // No matching row gives nullopt rather than an Error.
    if (!s.Step())
        return std::nullopt;
    return ReadRelay(s);
}

std::optional<Database::Account> Database::FindAccountByName(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    Statement s(m_db, Sql("SELECT ", kAccountColumns, " FROM accounts WHERE name = ?1").c_str());
    s.Bind(1, name);
    if (!s.Step())
        return std::nullopt;
    return ReadAccount(s);
}

std::optional<Database::Account> Database::FindAccountById(std::int64_t id)
{
    std::lock_guard lock(m_mutex);
    Statement s(m_db, Sql("SELECT ", kAccountColumns, " FROM accounts WHERE id = ?1").c_str());
    s.Bind(1, id);
    if (!s.Step())
        return std::nullopt;
    return ReadAccount(s);
}

std::optional<Database::Mapping> Database::FindMapping(std::int64_t id)
{
    std::lock_guard lock(m_mutex);
    Statement s(m_db, Sql("SELECT ", kMappingColumns, " FROM mappings WHERE id = ?1").c_str());
    s.Bind(1, id);
    if (!s.Step())
        return std::nullopt;
    return ReadMapping(s);
}

std::vector<Database::Mapping> Database::MappingsOf(std::int64_t accountId)
{
    std::lock_guard lock(m_mutex);
    // ORDER BY id returns the account's mappings oldest first, since AUTOINCREMENT ids only grow.
    Statement s(m_db,
                Sql("SELECT ", kMappingColumns, " FROM mappings WHERE account_id = ?1 ORDER BY id").c_str());
    s.Bind(1, accountId);
    std::vector<Mapping> out;
    // Each Step yields one row until SQLITE_DONE ends the loop; no rows gives an empty vector.
    while (s.Step())
        out.push_back(ReadMapping(s));
    return out;
}

std::vector<Database::Relay> Database::Relays()
{
    std::lock_guard lock(m_mutex);
    // Relay ids are text, so this order is by text comparison, not by insertion.
    Statement s(m_db, Sql("SELECT ", kRelayColumns, " FROM relays ORDER BY id").c_str());
    std::vector<Relay> out;
    while (s.Step())
        out.push_back(ReadRelay(s));
    return out;
}

std::vector<Database::Account> Database::Accounts()
{
    std::lock_guard lock(m_mutex);
    Statement s(m_db, Sql("SELECT ", kAccountColumns, " FROM accounts ORDER BY id").c_str());
    std::vector<Account> out;
    while (s.Step())
        out.push_back(ReadAccount(s));
    return out;
}

std::optional<Database::Advert> Database::GetAdvert()
{
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT text, link, picture FROM advert WHERE id = 1");
    if (!s.Step())
        return std::nullopt;
    // The picture comes back through Text, which copies raw bytes, so binary data survives.
    return Advert{s.Text(0), s.Text(1), s.Text(2)};
}

std::string Database::GetSetting(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT value FROM settings WHERE key = ?1");
    s.Bind(1, key);
    // A missing key and a key stored with an empty value both give an empty string.
    return s.Step() ? s.Text(0) : std::string();
}

void Database::UpdateMappingLocal(std::int64_t id, const std::string& nameCs, const std::string& ipv4,
                                  const std::string& ipv6, int localPort, const std::string& webAddress)
{
    std::lock_guard lock(m_mutex);
    // An id with no row changes nothing and raises no Error; account, server name, type, remote
    // port, subdomain and memo stay as they are.
    Statement s(m_db, "UPDATE mappings SET name_cs = ?2, local_ipv4 = ?3, local_ipv6 = ?4, local_port = ?5, "
                      "web_address = ?6 WHERE id = ?1");
    s.Bind(1, id)
        .Bind(2, nameCs)
        .Bind(3, ipv4)
        .Bind(4, ipv6)
        .Bind(5, std::int64_t{localPort})
        .Bind(6, webAddress);
    s.Step();
}

void Database::SetPassword(std::int64_t accountId, const PasswordRecord& pw)
{
    std::lock_guard lock(m_mutex);
    // Salt, hash and iteration count change in one statement, so no reader sees old and new values
    // mixed.
    Statement s(m_db, "UPDATE accounts SET pw_salt = ?2, pw_hash = ?3, pw_iterations = ?4 WHERE id = ?1");
    s.Bind(1, accountId).BindBlob(2, pw.salt).BindBlob(3, pw.hash).Bind(4, std::int64_t{pw.iterations});
    s.Step();
}

void Database::RecordEvent(const Event& e)
{
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "INSERT INTO events (time, kind, user_id, mac, computer_name, address, drive_serial) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    // The time comes from UtcNow, not from e.time, so the stored time is always the server's.
    s.Bind(1, UtcNow()).Bind(2, e.kind).Bind(3, e.userId).Bind(4, e.mac).Bind(5, e.computerName);
    s.Bind(6, e.address).Bind(7, e.driveSerial);
    s.Step();
}

std::int64_t Database::CountEvents(const std::string& kind)
{
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT COUNT(*) FROM events WHERE kind = ?1");
    s.Bind(1, kind);
    // COUNT(*) always yields one row; the 0 fallback only covers a step that returns none.
    return s.Step() ? s.Int(0) : 0;
}

std::vector<Database::Event> Database::RecentEvents(int limit)
{
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT time, kind, user_id, mac, computer_name, address, drive_serial FROM events "
                      "ORDER BY id DESC LIMIT ?1");
    s.Bind(1, std::int64_t{limit});
    std::vector<Event> out;
    while (s.Step()) {
        Event e;
        e.time = s.Text(0);
        e.kind = s.Text(1);
        e.userId = s.Int(2);
        e.mac = s.Text(3);
        e.computerName = s.Text(4);
        e.address = s.Text(5);
        e.driveSerial = s.Text(6);
        out.push_back(std::move(e));
    }
    return out;
}

} // namespace quillon::backend
