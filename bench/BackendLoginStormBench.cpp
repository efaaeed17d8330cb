// Login storm: right after the back end starts (nothing verified yet, so
// every sign-in costs one full password key derivation) N accounts sign in at
// once from 16 client threads, each call on a fresh connection as the client
// makes it. Reports sign-ins per second and the seconds 10,000 accounts take
// at that rate (the sign-ins are independent work for the same cores), and the
// processor time one sign-in costs (server and clients, all threads), which a
// busy machine does not inflate the way it does wall time. The derivation
// alone is measured too: one sign-in must stay under 50 ms of one core.
#include "BenchAccounts.h"
#include "http/HttpServer.h"
#include "passwords/PasswordHash.h"
#include "serve/BackendService.h"
#include "serve/ServeLimits.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace quillon::backend;

namespace {

constexpr int kClientThreads = 16;

// Processor time of the whole process so far, in seconds.
double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One key derivation at the cost new hashes get.
void PasswordDerivation(benchmark::State& state)
{
    const PasswordRecord record = PasswordHash::Make("storm-password");
    for (auto _ : state)
        benchmark::DoNotOptimize(PasswordHash::Verify(record, "storm-password"));
}
BENCHMARK(PasswordDerivation)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A database with the given number of accounts, made once per size.
std::string StormDatabase(int accounts)
{
    static const std::filesystem::path dir = [] {
        char pattern[] = "/tmp/quillon-storm-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::filesystem::path(made ? made : "/tmp");
    }();
    const std::string path = (dir / ("accounts-" + std::to_string(accounts) + ".db")).string();
    if (std::filesystem::exists(path))
        return path;
    Database db(path);
    quillon::bench::AddBenchAccounts(db, "storm", accounts, "storm-password");
    return path;
}

void LoginStorm(benchmark::State& state)
{
    const int accounts = static_cast<int>(state.range(0));
    BackendService::Settings settings;
    settings.database = StormDatabase(accounts);
    // The limits and lanes `serve` runs with by default.
    HttpServer::Limits limits;
    ServeLimits::Read({}, settings, limits);
    std::atomic<int> failures{0};
    double cpuSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh start: the service remembers no verified password.
        auto service = std::make_unique<BackendService>(settings);
        HttpServer server([&service](const HttpRequest& r) { return service->Handle(r); }, limits,
                          [&service](const HttpRequest& r) { return ServeLimits::LaneOf(*service, r); });
        const int port = server.Listen("127.0.0.1", 0);
        std::thread serving([&server] { server.Run(); });
        state.ResumeTiming();
        const double cpuBefore = ProcessCpuSeconds();

        std::atomic<int> next{0};
        std::vector<std::thread> clients;
        for (int t = 0; t < kClientThreads; ++t)
            clients.emplace_back([&] {
                for (int i = next++; i < accounts; i = next++) {
                    if (!quillon::bench::SignIn(port, "storm", i, "storm-password"))
                        ++failures;
                }
            });
        for (auto& c : clients)
            c.join();
        cpuSeconds += ProcessCpuSeconds() - cpuBefore;

        state.PauseTiming();
        server.Stop();
        serving.join();
        state.ResumeTiming();
    }
    if (failures > 0)
        state.SkipWithError("some sign-ins failed");
    const double signIns = static_cast<double>(accounts) * static_cast<double>(state.iterations());
    state.counters["sign_ins_per_s"] = benchmark::Counter(signIns, benchmark::Counter::kIsRate);
    state.counters["s_per_10000"] =
        benchmark::Counter(signIns / 10000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["cpu_ms_per_sign_in"] = 1000.0 * cpuSeconds / signIns;
}
BENCHMARK(LoginStorm)->Arg(500)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
