// The back end's one SQLite file: relays, accounts (salted password hashes),
// mappings, the advertisement, settings (update address) and the event log of
// logins, heartbeats and logouts. Every statement uses bound parameters. One
// connection shared by the server's worker threads behind a mutex: each call is
// short, and SQLite serialises writers anyway.
#pragma once

#include "PasswordHash.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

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
        std::string time; // UTC, filled by the database
        std::string kind; // login, heartbeat, logout
        std::int64_t userId = 0;
        std::string mac, computerName, address, driveSerial;
    };

    class Error : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    explicit Database(const std::string& path); // opens or creates; throws Error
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

private:
    sqlite3* m_db = nullptr;
    std::mutex m_mutex;
};

} // namespace quillon::backend
