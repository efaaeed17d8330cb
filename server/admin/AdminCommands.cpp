/*
 * Command-line administration of the database. Each command reads its --options from an Options
 * map, checks every value through InputRules, and throws Refused for bad input before writing
 * through Database and printing one result line. Run opens the database named by --db, runs the
 * command body, and turns the outcome into an exit code: 0 when done, 2 for refused input, 1 for
 * any other exception. List prints the stored relays, accounts, mappings, advertisement, update
 * address and recent events.
 */
#include "admin/AdminCommands.h"

#include "methods/PlatformMethods.h"
#include "passwords/PasswordHash.h"
#include "storage/Database.h"
#include "storage/InputRules.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <stdexcept>

namespace quillon::backend {

namespace AdminCommands {

namespace {

// A refused input: reported on stderr, exit code 2.
struct Refused : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A missing key yields the fallback, empty by default, so an absent option and an empty one look
// the same.
std::string Get(const Options& o, const std::string& key, const std::string& fallback = {})
{
    const auto it = o.find(key);
    return it == o.end() ? fallback : it->second;
}

// An empty value is refused only when required; otherwise the value must pass IsPlainText within
// maxBytes.
std::string Plain(const Options& o, const std::string& key, std::size_t maxBytes, bool required)
{
    const std::string v = Get(o, key);
    if (required && v.empty())
        throw Refused("--" + key + " must not be empty");
    if (!InputRules::IsPlainText(v, maxBytes))
        throw Refused("--" + key + " must be at most " + std::to_string(maxBytes) +
                      " bytes of UTF-8 without control characters");
    return v;
}

// An absent or non-numeric value fails the parse and is refused like one out of range; min is 0
// only for remote-port.
int Port(const Options& o, const std::string& key, int min)
{
    const auto v = InputRules::ParseClientInteger(Get(o, key));
    if (!v || *v < min || *v > 65535)
        throw Refused("--" + key + " must be a port number (" + std::to_string(min) + "..65535)");
    return static_cast<int>(*v);
}

// Refused must be caught before std::exception, because it derives from runtime_error and would
// otherwise exit with 1. Opening the database is inside the try, so a failed open also gives 1.
template <typename F> int Run(const Options& o, F body)
{
    try {
        Database db(Get(o, "db"));
        body(db);
        return 0;
    } catch (const Refused& e) {
        std::cerr << "error: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
}

// Relay tokens are only ever shown as set or unset, never printed.
std::string Mask(const std::string& secret)
{
    return secret.empty() ? "(none)" : "(set)";
}

} // namespace

int AddRelay(const Options& o)
{
    return Run(o, [&](Database& db) {
        Database::Relay r;
        r.id = Get(o, "id");
        if (!InputRules::IsIdentifier(r.id))
            throw Refused("--id must be 1..64 of A-Z a-z 0-9 _ . -");
        r.name = Plain(o, "name", 128, true);
        r.ipv4 = Plain(o, "ipv4", 255, true);
        r.ipv6 = Plain(o, "ipv6", 255, false);
        r.listenPort = Port(o, "port", 1);
        // Without --dashboard-port, 0 is stored; an option that is present but invalid is refused.
        r.dashboardPort = o.count("dashboard-port") ? Port(o, "dashboard-port", 1) : 0;
        r.token = Plain(o, "token", 255, true);
        r.description = Plain(o, "description", 1024, false);
        r.memo = Plain(o, "memo", 1024, false);
        // The existence check and the insert are two separate database calls.
        if (db.FindRelay(r.id))
            throw Refused("relay " + r.id + " exists already");
        db.AddRelay(r);
        std::cout << r.id << "\n";
    });
}

int AddAccount(const Options& o)
{
    return Run(o, [&](Database& db) {
        const std::string name = Plain(o, "name", 128, true);
        const std::string password = Plain(o, "password", 256, true);
        // The relay id gets no text check here; the FindRelay lookup below refuses any id without
        // a relay, empty ones included.
        const std::string relay = Get(o, "relay");
        const std::string expires = Get(o, "expires");
        // An empty --expires is allowed, and List shows it as "never".
        if (!expires.empty() && !InputRules::IsIsoDate(expires))
            throw Refused("--expires must be YYYY-MM-DD");
        if (!db.FindRelay(relay))
            throw Refused("no relay with id " + relay);
        if (db.FindAccountByName(name))
            throw Refused("account " + name + " exists already");
        // The password is hashed with PasswordHash's default iteration count, and what AddAccount
        // returns is printed.
        std::cout << db.AddAccount(name, PasswordHash::Make(password), relay, expires) << "\n";
    });
}

int AddMapping(const Options& o)
{
    return Run(o, [&](Database& db) {
        const auto account = db.FindAccountByName(Get(o, "account"));
        if (!account)
            throw Refused("no account named " + Get(o, "account"));
        Database::Mapping m;
        m.accountId = account->id;
        m.nameSrv = Plain(o, "name-srv", 128, true);
        m.nameCs = Plain(o, "name-cs", 256, true);
        m.type = Get(o, "type");
        // --type must be one of a fixed set of six proxy types.
        static const std::set<std::string> kTypes = {"tcp", "udp", "http", "https", "stcp", "xtcp"};
        if (!kTypes.count(m.type))
            throw Refused("--type must be one of tcp udp http https stcp xtcp");
        // Only the remote port may be 0; the local port starts at 1.
        m.remotePort = Port(o, "remote-port", 0);
        m.localIpv4 = Plain(o, "local-ip", 255, true);
        m.localPort = Port(o, "local-port", 1);
        m.localIpv6 = Plain(o, "local-ipv6", 255, false);
        m.webAddress = Plain(o, "web-address", 255, false);
        m.subdomain = Plain(o, "subdomain", 255, false);
        m.memo = Plain(o, "memo", 1024, false);
        std::cout << db.AddMapping(m) << "\n";
    });
}

int SetAdvert(const Options& o)
{
    return Run(o, [&](Database& db) {
        Database::Advert a;
        a.text = Plain(o, "text", 1024, false);
        a.link = Plain(o, "link", 2048, false);
        const std::string path = Get(o, "picture");
        std::ifstream in(path, std::ios::binary);
        // Without --picture the path is empty, opening it fails and the command is refused, so a
        // picture is required.
        if (!in)
            throw Refused("cannot read picture " + path);
        // The whole file is read before its size is checked.
        a.picture.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // One byte becomes up to four characters of JSON; keep answers modest.
        if (a.picture.size() > 1024 * 1024)
            throw Refused("--picture must be at most 1 MiB");
        db.SetAdvert(a);
        std::cout << "advertisement set (" << a.picture.size() << " bytes of picture)\n";
    });
}

int SetUpdateAddress(const Options& o)
{
    return Run(o, [&](Database& db) {
        // No blanks or control characters: the client strips trailing bytes 0..8
        // after decryption, and an address is never meant to hold them.
        const std::string url = Get(o, "url");
        bool ok = !url.empty() && url.size() <= 2048 && InputRules::IsPlainText(url, 2048);
        // IsPlainText leaves blanks alone, so they are refused here byte by byte.
        for (char c : url)
            ok = ok && c != ' ';
        if (!ok)
            throw Refused("--url must be 1..2048 bytes without blanks or control characters");
        // The address is stored under the setting name that PlatformMethods defines.
        db.SetSetting(PlatformMethods::kUpdateUrlSetting, url);
        std::cout << "update address set\n";
    });
}

int DisableAccount(const Options& o)
{
    return Run(o, [&](Database& db) {
        const std::string name = Get(o, "name");
        // DisableAccount reports false when no account has that name, and this is refused with
        // exit code 2.
        if (!db.DisableAccount(name))
            throw Refused("no account named " + name);
        std::cout << "account " << name << " disabled\n";
    });
}

// Every text field is quoted and escaped whatever the database holds (event
// fields come from clients, and another tool may have written the rest): no
// field can end early, break a line or drive the operator's terminal.
int List(const Options& o)
{
    using InputRules::Quoted;
    return Run(o, [&](Database& db) {
        std::cout << "relays:\n";
        for (const auto& r : db.Relays())
            std::cout << "  " << Quoted(r.id) << "  " << Quoted(r.name) << "  " << Quoted(r.ipv4) << " port "
                      << r.listenPort << "  token " << Mask(r.token) << "\n";
        std::cout << "accounts:\n";
        for (const auto& a : db.Accounts()) {
            std::cout << "  " << a.id << "  " << Quoted(a.name) << "  relay " << Quoted(a.relayId)
                      << "  expires " << (a.expires.empty() ? "never" : Quoted(a.expires))
                      << (a.disabled ? "  DISABLED" : "") << "\n";
            // Each account's mappings are printed indented beneath it.
            for (const auto& m : db.MappingsOf(a.id))
                std::cout << "    mapping " << m.id << "  " << Quoted(m.nameSrv) << " / " << Quoted(m.nameCs)
                          << "  " << Quoted(m.type) << " " << m.remotePort << " -> " << Quoted(m.localIpv4)
                          << " port " << m.localPort << "\n";
        }
        const auto advert = db.GetAdvert();
        // An advertisement shows its quoted text and the picture's size in bytes, never the
        // picture itself.
        std::cout << "advertisement: "
                  << (advert
                          ? Quoted(advert->text) + " (" + std::to_string(advert->picture.size()) + " bytes)"
                          : "(none)")
                  << "\n";
        const std::string url = db.GetSetting(PlatformMethods::kUpdateUrlSetting);
        std::cout << "update address: " << (url.empty() ? "(none)" : Quoted(url)) << "\n";
        // The counts cover three event kinds: logins, heartbeats and logouts.
        std::cout << "events: " << db.CountEvents("login") << " logins, " << db.CountEvents("heartbeat")
                  << " heartbeats, " << db.CountEvents("logout") << " logouts\n";
        // The 20 most recent events follow, with every client-supplied field quoted.
        for (const auto& e : db.RecentEvents(20))
            std::cout << "  " << Quoted(e.time) << "  " << Quoted(e.kind) << "  user " << e.userId << "  mac "
                      << Quoted(e.mac) << "  computer " << Quoted(e.computerName) << "  address "
                      << Quoted(e.address) << "  claimed " << Quoted(e.claimedAddress) << "  serial "
                      << Quoted(e.driveSerial) << "\n";
    });
}

} // namespace AdminCommands

} // namespace quillon::backend
