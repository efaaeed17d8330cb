// quillon-backend: the reference back end of the Quillon client. One SQLite
// file or a PostgreSQL database shared by several replicas, the three server
// classes over the DataSnap REST wire format, and the operator's admin verbs.
#include "admin/AdminCommands.h"
#include "admin/ReleaseVerbs.h"
#include "http/HttpServer.h"
#include "serve/BackendService.h"
#include "serve/ServeLimits.h"
#include "storage/InputRules.h"

#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <thread>

using namespace quillon::backend;

namespace {

const char* const kUsage = R"(usage: quillon-backend VERB --db DB [options]

  DB is a SQLite file (created when missing) or a PostgreSQL URL,
  postgresql://USER:PASSWORD@HOST:PORT/NAME (libpq's form; the database must
  exist). Every verb brings the schema up to date first.

  serve --db DB --listen HOST:PORT [--user U --password P] [--update-key K]
      [--files DIR] [--event-retention-days N] [--event-rate-user N]
      [--event-rate-address N] [--admin-listen HOST:PORT]
      Serves the NAT data, control and platform services. With --user and
      --password the NAT data service requires that HTTP Basic login. Prints
      "listening on HOST:PORT" once it accepts connections; port 0 picks a
      free port (the line names the real one). --update-key is the DES key
      text of the update address (default 740398). --files serves DIR under
      /files/ (signed client releases). GET /ip answers the caller's address
      as plain text (the public-address service), GET /healthz 200 while the
      database answers (else 503), GET /metrics counters for Prometheus;
      with --admin-listen HOST:PORT these two are served there instead (not
      on the clients' port), announced by the line "admin listening on
      HOST:PORT" before the other.
      Events (logins, heartbeats, logouts) are kept --event-retention-days
      (default 30), cleaned up hourly while serving; each user id may write
      --event-rate-user events a minute (default 30) and each address
      --event-rate-address (default 600), further ones are answered as usual
      but not recorded. Several replicas may serve one PostgreSQL database;
      they then share every sign-in and event budget (give them the same
      settings). Stops on SIGINT/SIGTERM.
)";

const char* const kUsageRest =
    R"(  add-relay --db DB --id ID --name NAME --ipv4 ADDR --port PORT --token TOKEN
      [--ipv6 ADDR] [--dashboard-port PORT] [--description TEXT] [--memo TEXT]
  add-account --db DB --name NAME --password PW --relay ID [--expires YYYY-MM-DD]
      Prints the account id (the user id the login hands out).
  add-mapping --db DB --account NAME --name-srv S --name-cs C --type T
      --remote-port P --local-ip IP --local-port P [--local-ipv6 A]
      [--web-address W] [--subdomain S] [--memo M]
      T is tcp, udp, http, https, stcp or xtcp. Prints the mapping id.
  set-advert --db DB --text T --link L --picture FILE
  set-update-address --db DB --url URL
  gen-key --out FILE
      Writes a new release signing key to FILE (owner-only) and prints its
      public key for the client's UpdatePublicKey setting.
  sign-release --key FILE --dir DIR --version-date MM/DD/YYYY [--base-url URL]
      [--files NAME,NAME...] [--info NAME]
      Signs the files of DIR (default: all but the information file) into the
      information file DIR/NAME (default info.json).
  disable-account --db DB --name NAME
  list --db DB
  --help
)";

void PrintUsage(std::FILE* to)
{
    std::fputs(kUsage, to);
    std::fputs(ServeLimits::kUsage, to);
    std::fputs(kUsageRest, to);
}

struct Verb
{
    std::set<std::string> required, optional;
    std::function<int(const AdminCommands::Options&)> run;
};

struct ListenAddress
{
    std::string host;
    int port = -1;
    // As the "listening on" line names it: IPv6 in brackets.
    std::string Text(int actualPort) const
    {
        return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
               std::to_string(actualPort);
    }
};

// HOST:PORT, IPv6 in brackets; none when malformed.
std::optional<ListenAddress> ParseListen(const std::string& text)
{
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return std::nullopt;
    ListenAddress out;
    out.host = text.substr(0, colon);
    if (out.host.size() >= 2 && out.host.front() == '[' && out.host.back() == ']')
        out.host = out.host.substr(1, out.host.size() - 2);
    const std::string portText = text.substr(colon + 1);
    if (!portText.empty() && portText.size() <= 5 &&
        portText.find_first_not_of("0123456789") == std::string::npos)
        out.port = std::stoi(portText);
    if (out.host.empty() || out.port < 0 || out.port > 65535)
        return std::nullopt;
    return out;
}

int Serve(const AdminCommands::Options& o)
{
    const std::string listen = o.at("listen");
    const auto address = ParseListen(listen);
    if (!address) {
        std::cerr << "error: --listen must be HOST:PORT\n";
        return 2;
    }
    std::optional<ListenAddress> admin;
    if (o.count("admin-listen")) {
        admin = ParseListen(o.at("admin-listen"));
        if (!admin) {
            std::cerr << "error: --admin-listen must be HOST:PORT\n";
            return 2;
        }
    }
    if (o.count("user") != o.count("password")) {
        std::cerr << "error: --user and --password go together\n";
        return 2;
    }
    auto count = [&o](const char* key, long long fallback, long long max) -> std::optional<long long> {
        if (!o.count(key))
            return fallback;
        const auto v = InputRules::ParseClientInteger(o.at(key));
        if (!v || *v < 1 || *v > max) {
            std::cerr << "error: --" << key << " must be a whole number from 1 to " << max << "\n";
            return std::nullopt;
        }
        return *v;
    };
    const auto retentionDays = count("event-retention-days", 30, 36500);
    const auto userRate = count("event-rate-user", 30, 1000000);
    const auto addressRate = count("event-rate-address", 600, 1000000);
    if (!retentionDays || !userRate || !addressRate)
        return 2;

    // Block the stop signals in every thread; one thread waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        BackendService::Settings settings;
        settings.database = o.at("db");
        if (o.count("user"))
            settings.natDataLogin = std::make_pair(o.at("user"), o.at("password"));
        if (o.count("update-key"))
            settings.updateKey = o.at("update-key");
        if (o.count("files"))
            settings.filesDir = o.at("files");
        settings.monitoringOnMainPort = !admin;
        settings.housekeeping.eventRetention = std::chrono::hours(24 * *retentionDays);
        settings.eventRates.perUserPerMinute = static_cast<double>(*userRate);
        settings.eventRates.perAddressPerMinute = static_cast<double>(*addressRate);
        HttpServer::Limits limits;
        if (const std::string error = ServeLimits::Read(o, settings, limits); !error.empty()) {
            std::cerr << "error: " << error << "\n";
            return 2;
        }
        BackendService service(settings);

        HttpServer server(
            [&service](const HttpRequest& request) { return service.Handle(request); }, limits,
            [&service](const HttpRequest& request) { return ServeLimits::LaneOf(service, request); });
        service.SetFrontProbe([&server] {
            const HttpServer::Stats stats = server.CurrentStats();
            ServiceMetrics::Front front;
            front.openConnections = stats.openConnections;
            for (const auto& lane : stats.lanes) {
                front.hashingRunning += lane.running;
                front.hashingWaiting += lane.waiting;
            }
            return front;
        });
        // The monitoring's own address: one worker, the defaults' bounds,
        // and nothing of the clients' services.
        std::optional<HttpServer> adminServer;
        if (admin) {
            HttpServer::Limits adminLimits;
            adminLimits.workers = 1;
            adminServer.emplace(
                [&service](const HttpRequest& request) { return service.HandleMonitoring(request); },
                adminLimits);
            try {
                const int port = adminServer->Listen(admin->host, admin->port);
                std::printf("admin listening on %s\n", admin->Text(port).c_str());
            } catch (const std::exception& e) {
                std::cerr << "error: cannot listen on " << o.at("admin-listen") << ": " << e.what() << "\n";
                return 1;
            }
        }
        int port = 0;
        try {
            port = server.Listen(address->host, address->port);
        } catch (const std::exception& e) {
            std::cerr << "error: cannot listen on " << listen << ": " << e.what() << "\n";
            return 1;
        }
        // The socket listens from here on; connections wait in its backlog
        // until Run below takes them.
        std::printf("listening on %s\n", address->Text(port).c_str());
        std::fflush(stdout);

        std::thread adminThread;
        if (adminServer)
            adminThread = std::thread([&adminServer] { adminServer->Run(); });
        std::thread stopper([&server, &adminServer, stopSignals] {
            int sig = 0;
            sigwait(&stopSignals, &sig);
            if (adminServer)
                adminServer->Stop();
            server.Stop();
        });
        server.Run();
        // Run returns after Stop only, so the stopper has already finished.
        stopper.join();
        if (adminThread.joinable())
            adminThread.join();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::set<std::string> serveOptions = {"user",
                                          "password",
                                          "update-key",
                                          "files",
                                          "event-retention-days",
                                          "event-rate-user",
                                          "event-rate-address",
                                          "admin-listen"};
    serveOptions.insert(ServeLimits::OptionNames().begin(), ServeLimits::OptionNames().end());
    const std::map<std::string, Verb> verbs = {
        {"serve", {{"db", "listen"}, serveOptions, Serve}},
        {"add-relay",
         {{"db", "id", "name", "ipv4", "port", "token"},
          {"ipv6", "dashboard-port", "description", "memo"},
          AdminCommands::AddRelay}},
        {"add-account", {{"db", "name", "password", "relay"}, {"expires"}, AdminCommands::AddAccount}},
        {"add-mapping",
         {{"db", "account", "name-srv", "name-cs", "type", "remote-port", "local-ip", "local-port"},
          {"local-ipv6", "web-address", "subdomain", "memo"},
          AdminCommands::AddMapping}},
        {"set-advert", {{"db", "text", "link", "picture"}, {}, AdminCommands::SetAdvert}},
        {"set-update-address", {{"db", "url"}, {}, AdminCommands::SetUpdateAddress}},
        {"disable-account", {{"db", "name"}, {}, AdminCommands::DisableAccount}},
        {"list", {{"db"}, {}, AdminCommands::List}},
        {"gen-key", {{"out"}, {}, ReleaseVerbs::GenKey}},
        {"sign-release",
         {{"key", "dir", "version-date"}, {"base-url", "files", "info"}, ReleaseVerbs::SignRelease}},
    };

    if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h" ||
        std::string(argv[1]) == "help") {
        PrintUsage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    const auto verb = verbs.find(argv[1]);
    if (verb == verbs.end()) {
        std::cerr << "error: unknown verb " << argv[1] << "\n";
        PrintUsage(stderr);
        return 2;
    }
    AdminCommands::Options options;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            PrintUsage(stdout);
            return 0;
        }
        if (arg.rfind("--", 0) != 0 || i + 1 >= argc) {
            std::cerr << "error: expected --option VALUE, got " << arg << "\n";
            return 2;
        }
        const std::string key = arg.substr(2);
        if (!verb->second.required.count(key) && !verb->second.optional.count(key)) {
            std::cerr << "error: " << argv[1] << " takes no --" << key << "\n";
            return 2;
        }
        options[key] = argv[++i];
    }
    for (const auto& key : verb->second.required)
        if (!options.count(key)) {
            std::cerr << "error: " << argv[1] << " needs --" << key << "\n";
            return 2;
        }
    return verb->second.run(options);
}
