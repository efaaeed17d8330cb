// The back end's database: relays, accounts (salted password hashes),
// mappings, the advertisement, settings (update address), the sign-in grants
// and the event log of logins, heartbeats and logouts. Everything several
// replicas must agree on lives here; the queries run on SQLite or PostgreSQL
// (SqlConnection), every statement with bound parameters. Safe to call from
// several threads. When a PostgreSQL server is out of reach the calls throw
// TemporaryFailure.
#pragma once

#include "passwords/PasswordHash.h"
#include "storage/SqlConnection.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillon::backend {

class Database
{
public:
    struct Relay
    {
        std::string id, name, ipv4, ipv6, token, description, memo;
        int listenPort = 0;
        int dashboardPort = 0;
    };
    struct Account
    {
        std::int64_t id = 0;
        std::string name;
        PasswordRecord password;
        std::string relayId;
        std::string expires; // "YYYY-MM-DD" or empty (never)
        bool disabled = false;
    };
    struct Mapping
    {
        std::int64_t id = 0;
        std::int64_t accountId = 0;
        std::string nameSrv, nameCs, type;
        int remotePort = 0;
        std::string localIpv4, localIpv6;
        int localPort = 0;
        std::string webAddress, subdomain, memo;
    };
    struct Advert
    {
        std::string text, link, picture; // picture: raw bytes
    };
    struct Event
    {
        std::string time; // UTC "YYYY-MM-DDTHH:MM:SSZ"; now when left empty
        std::string kind; // login, heartbeat, logout
        std::int64_t userId = 0;
        std::string mac, computerName, driveSerial;
        std::string address;        // of the connection the call came on
        std::string claimedAddress; // the public address the client reports
    };

    using Error = DatabaseError;

    // A SQLite file (created when missing) or a postgresql:// URL. Brings the
    // schema up to date; throws Error when the database cannot be opened.
    explicit Database(const std::string& location);
    explicit Database(std::unique_ptr<SqlConnection> sql);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void AddRelay(const Relay& relay); // throws Error when the id exists
    std::int64_t AddAccount(const std::string& name, const PasswordRecord& password,
                            const std::string& relayId, const std::string& expires);
    std::int64_t AddMapping(const Mapping& mapping);
    void SetAdvert(const Advert& advert);
    void SetSetting(const std::string& key, const std::string& value);
    bool DisableAccount(const std::string& name);

    std::optional<Relay> FindRelay(const std::string& id);
    std::optional<Account> FindAccountByName(const std::string& name);
    std::optional<Account> FindAccountById(std::int64_t id);
    std::optional<Mapping> FindMapping(std::int64_t id);
    std::vector<Mapping> MappingsOf(std::int64_t accountId);
    std::vector<Relay> Relays();
    std::vector<Account> Accounts();
    std::optional<Advert> GetAdvert();
    std::string GetSetting(const std::string& key);

    void UpdateMappingLocal(std::int64_t id, const std::string& nameCs, const std::string& ipv4,
                            const std::string& ipv6, int localPort, const std::string& webAddress);
    void SetPassword(std::int64_t accountId, const PasswordRecord& password);
    void RecordEvent(const Event& event);
    std::int64_t CountEvents(const std::string& kind);
    std::vector<Event> RecentEvents(int limit); // newest first
    void DeleteEventsBefore(const std::string& time);

    // Sign-in grants (see SignInGrants): times in seconds since the epoch.
    void PutGrant(const std::string& peer, std::int64_t userId, const std::string& relayId, std::int64_t at);
    bool HasUserGrant(const std::string& peer, std::int64_t userId, const std::string& relayId,
                      std::int64_t notBefore);
    bool HasRelayGrant(const std::string& peer, const std::string& relayId, std::int64_t notBefore);
    void DeleteGrantsBefore(std::int64_t time);

    // Attempt budgets shared by replicas (see StoreRateLimiter): a token
    // bucket per scope and key, refilled perMinute a minute up to burst;
    // times in milliseconds since the epoch.
    struct TokenTake
    {
        bool taken = false;
        double tokensLeft = 0;
    };
    // Refills the bucket up to now and takes one token when it holds one,
    // in one statement, so replicas taking at once never share a token.
    TokenTake TakeToken(const std::string& scope, const std::string& key, double burst, double perMinute,
                        std::int64_t nowMs);
    void ReturnToken(const std::string& scope, const std::string& key, double burst);
    // Forgets the buckets of scope that have refilled (the same as new ones).
    void DeleteFullBuckets(const std::string& scope, double burst, double perMinute, std::int64_t nowMs);

    // Sign-in passes (see SignInPasses): times in seconds since the epoch.
    void PutSignInPass(const std::string& account, const std::string& address, std::int64_t at);
    bool HasSignInPass(const std::string& account, const std::string& address, std::int64_t notBefore);
    void DeleteSignInPassesOf(const std::string& account, const std::string& exceptAddress);
    void DeleteSignInPassesBefore(std::int64_t time);

    // Whether this store is one several replicas share (PostgreSQL), so
    // what they count must be counted here rather than in each process.
    bool SharedByReplicas() const;
    int SchemaVersion();
    // Whether the database answers a trivial query now.
    bool Answers();

private:
    std::unique_ptr<SqlConnection> m_sql;
};

} // namespace quillon::backend
