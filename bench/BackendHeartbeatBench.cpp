// Heartbeat throughput of quillon-backend: two client threads call
// Orvel_Tessel_HeartBeat_Client back to back, each call on a fresh
// connection as the client makes it. Goal: at least 2,000 calls per second.
#include "SpawnedBackend.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Starts one back end process on a SQLite file in a fresh temporary folder, adds a relay and one
// account, and then times heartbeats for that account from two threads. main fills g_port and
// g_userId before RunSpecifiedBenchmarks, and HeartBeats only reads them, so that order must hold.
// The folder is removed however the run ends.
int g_port = 0;
std::string g_userId;

void HeartBeats(benchmark::State& state)
{
    const std::string body =
        "{\"_parameters\":[\"" + g_userId + "\",\"AA-BB-CC-DD-EE-FF\",\"bench\",\"-1\",\"203.0.113.5\"]}";
    const char* path = "/datasnap/rest/TQZ_Tessel_ServerMethods/%22Orvel_Tessel_HeartBeat_Client%22/";
    for (auto _ : state) {
        httplib::Client client("127.0.0.1", g_port); // one fresh connection per call
        const auto res = client.Post(path, body, "text/plain;charset=UTF-8");
        // A missing response, any status but 200, or any body other than exactly a true result
        // stops this thread and marks the whole run as failed.
        if (!res || res->status != 200 || res->body != "{\"result\":[true]}") {
            state.SkipWithError("heartbeat failed");
            break;
        }
    }
    // Each iteration is one call, so the report shows heartbeats per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(HeartBeats)->Threads(2)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    char dirTemplate[] = "/tmp/quillon-bench-XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (!dir)
        return 1;
    int status = 0;
    try {
        quillon::bench::SpawnedBackend backend(QUILLON_BACKEND, std::string(dir) + "/backend.db");
        backend.Verb("add-relay", {"--id", "r1", "--name", "relay", "--ipv4", "127.0.0.1", "--port", "7000",
                                   "--token", "tok"});
        g_userId =
            backend.Verb("add-account", {"--name", "bench", "--password", "bench-pw", "--relay", "r1"});
        backend.Serve();
        g_port = backend.Port();
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        status = 1;
    }
    // This runs after a caught exception as well, so the folder is not left behind when set-up
    // fails.
    std::filesystem::remove_all(dir);
    benchmark::Shutdown();
    return status;
}
