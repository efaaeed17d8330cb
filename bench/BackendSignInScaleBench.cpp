// Sign-ins per second of the back end on each store, with one replica and
// with two on the same PostgreSQL database. Cold: the first sign-in of each
// account after a (re)start, which costs a full password key derivation;
// warm: the next sign-in of the same accounts, which the replica that
// verified them answers from its cache. The clients, 16 threads with a fresh
// connection per call as the client makes it, spread the accounts over the
// replicas round robin, as a load balancer would; the replicas run in this
// process (each with its own service and HTTP front) on the same cores.
// PostgreSQL runs from a cluster made in a temporary folder.
#include "common/PostgresCluster.h"

#include "BenchAccounts.h"
#include "http/HttpServer.h"
#include "serve/BackendService.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace quillon::backend;
using quillon::test::PostgresCluster;

namespace {

constexpr int kAccounts = 300;
constexpr int kClientThreads = 16;

enum class Store { Sqlite, Postgres };

// A database with kAccounts accounts, made once per store.
std::string Populated(Store store)
{
    static QTemporaryDir dir;
    static PostgresCluster cluster;
    static std::string made[2];
    std::string& location = made[store == Store::Postgres];
    if (!location.empty())
        return location;
    if (store == Store::Sqlite) {
        location = dir.filePath("signin.db").toStdString();
    } else {
        if (!cluster.start() || !cluster.createDatabase("signin"))
            throw std::runtime_error(cluster.lastError().toStdString());
        location = cluster.url("signin").toStdString();
    }
    Database db(location);
    quillon::bench::AddBenchAccounts(db, "scale", kAccounts, "scale-password");
    return location;
}

// All clients come from 127.0.0.1: the per-address cap is not what is measured.
HttpServer::Limits BenchLimits()
{
    HttpServer::Limits limits;
    limits.connectionsPerAddress = 1024;
    return limits;
}

// One replica: its own service and HTTP front on a port of its own.
struct Replica
{
    explicit Replica(const BackendService::Settings& settings)
        : service(settings),
          server([this](const HttpRequest& r) { return service.Handle(r); }, BenchLimits()),
          port(server.Listen("127.0.0.1", 0)), serving([this] { server.Run(); })
    {
    }
    ~Replica()
    {
        server.Stop();
        serving.join();
    }
    BackendService service;
    HttpServer server;
    int port;
    std::thread serving;
};

// Every account signs in once, spread over the replicas; returns the failures.
int SignInAll(const std::vector<std::unique_ptr<Replica>>& replicas)
{
    std::atomic<int> next{0}, failures{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < kClientThreads; ++t)
        clients.emplace_back([&] {
            for (int i = next++; i < kAccounts; i = next++) {
                if (!quillon::bench::SignIn(replicas[i % replicas.size()]->port, "scale", i,
                                            "scale-password"))
                    ++failures;
            }
        });
    for (auto& c : clients)
        c.join();
    return failures;
}

void SignIns(benchmark::State& state, Store store, int replicaCount, bool warm)
{
    BackendService::Settings settings;
    try {
        settings.database = Populated(store);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    // Sign-ins from one address: the event limits are not what is measured.
    settings.eventRates.perUserPerMinute = 1e9;
    settings.eventRates.perAddressPerMinute = 1e9;
    int failures = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh start: no replica remembers a verified password.
        std::vector<std::unique_ptr<Replica>> replicas;
        for (int r = 0; r < replicaCount; ++r)
            replicas.push_back(std::make_unique<Replica>(settings));
        if (warm)
            failures += SignInAll(replicas);
        state.ResumeTiming();
        failures += SignInAll(replicas);
        state.PauseTiming();
        replicas.clear();
        state.ResumeTiming();
    }
    if (failures > 0)
        state.SkipWithError("some sign-ins failed");
    state.counters["sign_ins_per_s"] =
        benchmark::Counter(static_cast<double>(kAccounts) * state.iterations(), benchmark::Counter::kIsRate);
}

void Register()
{
    struct Case
    {
        const char* name;
        Store store;
        int replicas;
    };
    for (const Case& c :
         {Case{"sqlite/1_replica", Store::Sqlite, 1}, Case{"postgresql/1_replica", Store::Postgres, 1},
          Case{"postgresql/2_replicas", Store::Postgres, 2}})
        for (const bool warm : {false, true})
            benchmark::RegisterBenchmark(
                (std::string("SignIns/") + c.name + (warm ? "/warm" : "/cold")).c_str(),
                [c, warm](benchmark::State& s) { SignIns(s, c.store, c.replicas, warm); })
                ->Iterations(1)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
