// quillon-backend (a real process, default settings) under the two abuses
// its defences are for, each caller on its own loopback address standing in
// for a separate host:
// - HeartbeatsUnderSignInFlood: 512 connections from 16 addresses send
//   wrong-password sign-ins back to back (for 16 accounts, or for 512
//   names so that no account's budget runs dry first) while one client sends a heartbeat
//   every 20 ms on a fresh connection; heartbeat latency, median and 99th
//   percentile (goal: p99 under 50 ms). The flooding threads run at the
//   lowest priority, as if they were on other machines, so they do not take
//   the shared cores from the server the way a remote attacker cannot.
// - HeldBodies: 768 connections from 24 addresses each send a head for a
//   1,000,000-byte body and all of it but 1,000 bytes, then hold; the
//   server's resident memory before, while held and at its peak (goal:
//   within the body budget, 64 MiB by default, plus a fixed overhead).
// - AdvertCalls: one advertisement call with a 1 MiB picture.
// QUILLON_BACKEND_BENCHED=path measures another build of the back end (an
// earlier one, for comparison) with the same load.
#include "SpawnedBackend.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char* const kNatPath = "/datasnap/rest/TQZ_Tessel_ServerMethods/%22";

std::string BackendUnderTest()
{
    const char* other = std::getenv("QUILLON_BACKEND_BENCHED");
    return other && *other ? other : QUILLON_BACKEND;
}

std::string Post(const std::string& path, const std::string& body)
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

std::string Request(const std::string& method, const std::string& body)
{
    return Post(kNatPath + method + "%22/", body);
}

// A TCP connection to 127.0.0.1:port from address `from`; -1 when it fails.
int Connect(const std::string& from, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // The source port is picked at connect time, per destination, so the
    // many short connections of a flood do not run out of ports.
    const int one = 1;
    setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// One request on a fresh connection; the answer, empty when there is none.
std::string Exchange(const std::string& from, int port, const std::string& request)
{
    const int fd = Connect(from, port);
    if (fd < 0)
        return {};
    std::string answer;
    if (SendAll(fd, request.data(), request.size())) {
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// A fresh server with a relay and `accounts` accounts bench0.. (password bench-pw).
struct Served
{
    std::filesystem::path dir;
    std::unique_ptr<quillon::bench::SpawnedBackend> backend;
    std::vector<std::string> userIds;

    explicit Served(int accounts)
    {
        char pattern[] = "/tmp/quillon-abuse-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made)
            throw std::runtime_error("mkdtemp");
        dir = made;
        backend = std::make_unique<quillon::bench::SpawnedBackend>(BackendUnderTest(),
                                                                   (dir / "backend.db").string());
        backend->Verb("add-relay", {"--id", "r1", "--name", "relay", "--ipv4", "127.0.0.1", "--port", "7000",
                                    "--token", "tok"});
        for (int i = 0; i < accounts; ++i)
            userIds.push_back(backend->Verb("add-account", {"--name", "bench" + std::to_string(i),
                                                            "--password", "bench-pw", "--relay", "r1"}));
        backend->Serve();
    }
    ~Served()
    {
        backend.reset();
        std::filesystem::remove_all(dir);
    }
};

void HeartbeatsUnderSignInFlood(benchmark::State& state)
{
    const int flooders = static_cast<int>(state.range(0));
    const int addresses = static_cast<int>(state.range(1));
    // Names tried: the first 16 are accounts, any beyond are unknown (a
    // check costs the same), so only the per-address budgets apply to them.
    const int names = static_cast<int>(state.range(2));
    constexpr int kAccounts = 16;
    for (auto _ : state) {
        const Served served(kAccounts);
        const int port = served.backend->Port();
        std::atomic<bool> stop{false};
        std::atomic<long> wrong{0}, refusedHint{0}, busy{0}, failed{0};
        std::vector<std::thread> flood;
        for (int i = 0; i < flooders; ++i)
            flood.emplace_back([&, i] {
                setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
                const std::string from = "127.0.9." + std::to_string(1 + i % addresses);
                const std::string request =
                    Request("Orvel_Tessel_UserLogin_CLIENT",
                            "{\"_parameters\":[\"bench" + std::to_string(i % names) +
                                "\",\"wrong\",\"AA-BB-CC-DD-EE-FF\",\"pc\",\"-1\",\"2019.623\",\"\",0]}");
                while (!stop) {
                    const std::string answer = Exchange(from, port, request);
                    if (answer.find("\"result\"") != std::string::npos)
                        ++(answer.find("帐号") != std::string::npos ? wrong : refusedHint);
                    else if (answer.rfind("HTTP/1.1 503", 0) == 0)
                        ++busy;
                    else
                        ++failed;
                }
            });
        // The flood is on before the first heartbeat.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const std::string heartbeat =
            Request("Orvel_Tessel_HeartBeat_Client", "{\"_parameters\":[\"" + served.userIds.front() +
                                                         "\",\"AA-BB-CC-DD-EE-FF\",\"pc\",\"-1\",\"\"]}");
        std::vector<double> latencies;
        long heartbeatsFailed = 0;
        const auto end = Clock::now() + std::chrono::seconds(15);
        while (Clock::now() < end && latencies.size() < 500) {
            const auto start = Clock::now();
            const std::string answer = Exchange("127.0.0.1", port, heartbeat);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (answer.find("{\"result\":[true]}") == std::string::npos)
                ++heartbeatsFailed;
            latencies.push_back(ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        stop = true;
        for (auto& t : flood)
            t.join();
        state.SetIterationTime(15);
        state.counters["heartbeats"] = static_cast<double>(latencies.size());
        state.counters["heartbeats_failed"] = static_cast<double>(heartbeatsFailed);
        state.counters["p50_ms"] = Percentile(latencies, 0.5);
        state.counters["p99_ms"] = Percentile(latencies, 0.99);
        state.counters["max_ms"] = Percentile(latencies, 1.0);
        state.counters["sign_ins_wrong"] = static_cast<double>(wrong);
        state.counters["sign_ins_refused"] = static_cast<double>(refusedHint);
        state.counters["sign_ins_503"] = static_cast<double>(busy);
        state.counters["sign_ins_failed"] = static_cast<double>(failed);
    }
}
BENCHMARK(HeartbeatsUnderSignInFlood)
    ->Args({512, 16, 16})
    ->Args({512, 16, 512})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// Resident and peak memory of a process, in MiB.
std::pair<double, double> MemoryMiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    double rss = 0, peak = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            rss = std::stod(line.substr(6)) / 1024.0;
        else if (line.rfind("VmHWM:", 0) == 0)
            peak = std::stod(line.substr(6)) / 1024.0;
    }
    return {rss, peak};
}

void HeldBodies(benchmark::State& state)
{
    const int connections = static_cast<int>(state.range(0));
    const int addresses = static_cast<int>(state.range(1));
    constexpr std::size_t kBody = 1000000;
    for (auto _ : state) {
        const Served served(0);
        const int port = served.backend->Port();
        // Settle after start-up: the first calls load what the server keeps.
        Exchange("127.0.0.1", port, Request("Orvel_Tessel_UserAvailable", "{\"_parameters\":[\"\"]}"));
        const double before = MemoryMiB(served.backend->Pid()).first;
        const std::string head =
            "POST " + std::string(kNatPath) +
            "Orvel_Tessel_UserAvailable%22/ HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
            std::to_string(kBody) + "\r\n\r\n";
        const std::string body(kBody - 1000, ' ');
        std::vector<int> held;
        for (int i = 0; i < connections; ++i) {
            const int fd = Connect("127.0.10." + std::to_string(1 + i % addresses), port);
            if (fd < 0)
                continue;
            held.push_back(fd);
            // A refused one stops reading after its answer; what is sent up
            // to then is enough.
            if (SendAll(fd, head.data(), head.size()))
                SendAll(fd, body.data(), body.size());
        }
        // Bytes still in the sockets' buffers reach the server on its own
        // time: measure once its memory stops growing.
        double last = -1;
        for (int i = 0; i < 40 && MemoryMiB(served.backend->Pid()).first != last; ++i) {
            last = MemoryMiB(served.backend->Pid()).first;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        const auto [whileHeld, peak] = MemoryMiB(served.backend->Pid());
        long answered = 0;
        for (int fd : held) {
            pollfd p{fd, POLLIN, 0};
            answered += ::poll(&p, 1, 0) > 0 ? 1 : 0;
        }
        for (int fd : held)
            ::close(fd);
        state.SetIterationTime(1);
        state.counters["connections"] = static_cast<double>(held.size());
        state.counters["answered_or_closed"] = static_cast<double>(answered);
        state.counters["rss_before_mib"] = before;
        state.counters["rss_held_mib"] = whileHeld;
        state.counters["rss_peak_mib"] = peak;
    }
}
BENCHMARK(HeldBodies)->Args({768, 24})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The advertisement with a 1 MiB picture (an answer of about 3.7 MB), each
// call from another address so that no per-address rate applies.
void AdvertCalls(benchmark::State& state)
{
    const Served served(0);
    const std::string picture = (served.dir / "picture.bin").string();
    {
        std::string bytes(1024 * 1024, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 7919 % 251);
        std::ofstream(picture, std::ios::binary) << bytes;
    }
    served.backend->Verb("set-advert",
                         {"--text", "offer", "--link", "https://example.com/", "--picture", picture});
    const std::string request =
        Post("/datasnap/rest/TQZ_CTRL_SRV_Methods/%22SERVER_GET_ADVER_TESSEL_JSON%22/",
             "{\"_parameters\":[\"\"]}");
    int call = 0;
    for (auto _ : state) {
        const std::string from = "127.1." + std::to_string(call / 250) + "." + std::to_string(call % 250 + 1);
        ++call;
        if (Exchange(from, served.backend->Port(), request).size() < 3000000) {
            state.SkipWithError("no advertisement in the answer");
            break;
        }
    }
}
BENCHMARK(AdvertCalls)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
