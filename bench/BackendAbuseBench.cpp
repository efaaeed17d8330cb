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
// - OwnerSignInUnderGuessing, GuesserAcrossReplicas, SlowReleaseDownloads:
//   the owner's sign-ins while 16 addresses guess its password, a guesser
//   taking turns between two replicas on one PostgreSQL database, and
//   release files fetched slowly (each described at its function).
// QUILLON_BACKEND_BENCHED=path measures another build of the back end (an
// earlier one, for comparison) with the same load.
#include "SpawnedBackend.h"
#include "common/PostgresCluster.h"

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

    // db: a PostgreSQL URL, else a SQLite file of its own; serveArgs: more `serve` options.
    explicit Served(int accounts, const std::vector<std::string>& serveArgs = {}, const std::string& db = {})
    {
        char pattern[] = "/tmp/quillon-abuse-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made)
            throw std::runtime_error("mkdtemp");
        dir = made;
        backend = std::make_unique<quillon::bench::SpawnedBackend>(
            BackendUnderTest(), db.empty() ? (dir / "backend.db").string() : db);
        backend->Verb("add-relay", {"--id", "r1", "--name", "relay", "--ipv4", "127.0.0.1", "--port", "7000",
                                    "--token", "tok"});
        for (int i = 0; i < accounts; ++i)
            userIds.push_back(backend->Verb("add-account", {"--name", "bench" + std::to_string(i),
                                                            "--password", "bench-pw", "--relay", "r1"}));
        backend->Serve(serveArgs);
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

std::string LoginRequest(const std::string& name, const std::string& password)
{
    return Request("Orvel_Tessel_UserLogin_CLIENT",
                   "{\"_parameters\":[\"" + name + "\",\"" + password +
                       "\",\"AA-BB-CC-DD-EE-FF\",\"pc\",\"-1\",\"2019.623\",\"\",0]}");
}

bool SignedIn(const std::string& answer)
{
    return answer.find("登录成功") != std::string::npos;
}

bool TooManyAttempts(const std::string& answer)
{
    return answer.find("尝试次数过多") != std::string::npos;
}

// The owner signs in from its usual machine (127.0.0.1) once, then 16
// addresses, 4 connections each, guess its password back to back while the
// owner signs in again every 250 ms for 8 s; defaults as shipped. Goal:
// every one of the owner's sign-ins accepted.
void OwnerSignInUnderGuessing(benchmark::State& state)
{
    constexpr int kAddresses = 16, kPerAddress = 4;
    for (auto _ : state) {
        const Served served(1);
        const int port = served.backend->Port();
        const bool first = SignedIn(Exchange("127.0.0.1", port, LoginRequest("bench0", "bench-pw")));
        std::atomic<bool> stop{false};
        std::atomic<long> guesses{0}, refused{0};
        std::vector<std::thread> guessers;
        for (int i = 0; i < kAddresses * kPerAddress; ++i)
            guessers.emplace_back([&, i] {
                const std::string from = "127.0.20." + std::to_string(1 + i % kAddresses);
                for (long n = 0; !stop; ++n) {
                    const std::string answer = Exchange(
                        from, port,
                        LoginRequest("bench0", "guess-" + std::to_string(i) + "-" + std::to_string(n)));
                    ++guesses;
                    refused += TooManyAttempts(answer) ? 1 : 0;
                }
            });
        int attempts = 0, accepted = 0;
        std::vector<double> latencies;
        const auto end = Clock::now() + std::chrono::seconds(8);
        while (Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const auto start = Clock::now();
            accepted += SignedIn(Exchange("127.0.0.1", port, LoginRequest("bench0", "bench-pw"))) ? 1 : 0;
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            ++attempts;
        }
        stop = true;
        for (auto& t : guessers)
            t.join();
        state.SetIterationTime(8);
        state.counters["owner_first_signin"] = first ? 1 : 0;
        state.counters["owner_attempts"] = attempts;
        state.counters["owner_accepted"] = accepted;
        state.counters["owner_p50_ms"] = Percentile(latencies, 0.5);
        state.counters["guesses"] = static_cast<double>(guesses.load());
        state.counters["guesses_refused"] = static_cast<double>(refused.load());
    }
}
BENCHMARK(OwnerSignInUnderGuessing)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// One guesser (one address) sends 40 wrong passwords for one account as
// fast as the answers come (no refusal pause), taking turns between
// `replicas` replicas on one PostgreSQL database: how many were tried before
// the budget refused the rest. Goal: the same with two replicas as with one
// (the per-account-and-address burst, 10).
void GuesserAcrossReplicas(benchmark::State& state)
{
    const int replicas = static_cast<int>(state.range(0));
    static quillon::test::PostgresCluster cluster;
    static int made = 0;
    if (!cluster.start()) {
        state.SkipWithError("no PostgreSQL cluster");
        return;
    }
    for (auto _ : state) {
        const QString name = QStringLiteral("guess%1").arg(++made);
        if (!cluster.createDatabase(name)) {
            state.SkipWithError("createdb failed");
            return;
        }
        const std::string url = cluster.url(name).toStdString();
        const std::vector<std::string> args{"--signin-refusal-pause-ms", "0"};
        const Served first(1, args, url);
        std::vector<const quillon::bench::SpawnedBackend*> serving{first.backend.get()};
        std::vector<std::unique_ptr<quillon::bench::SpawnedBackend>> more;
        for (int i = 1; i < replicas; ++i) {
            more.push_back(std::make_unique<quillon::bench::SpawnedBackend>(BackendUnderTest(), url));
            more.back()->Serve(args);
            serving.push_back(more.back().get());
        }
        int tried = 0, refusedCount = 0;
        for (int i = 0; i < 40; ++i) {
            const std::string answer =
                Exchange("127.0.30.1", serving[static_cast<std::size_t>(i % replicas)]->Port(),
                         LoginRequest("bench0", "guess-" + std::to_string(i)));
            TooManyAttempts(answer) ? ++refusedCount : ++tried;
        }
        state.SetIterationTime(1);
        state.counters["replicas"] = replicas;
        state.counters["guesses_tried"] = tried;
        state.counters["guesses_refused"] = refusedCount;
    }
}
BENCHMARK(GuesserAcrossReplicas)->Arg(1)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// A connection that reads at most `bytesPerSecond`, its receive buffer kept
// small so the kernel does not read ahead for it; bytes read until the
// server closes or `limit` passes.
long SlowRead(int port, const std::string& request, long bytesPerSecond, std::chrono::seconds limit)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int small = 64 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    long total = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0 &&
        SendAll(fd, request.data(), request.size())) {
        const auto start = Clock::now();
        char buffer[16384];
        while (Clock::now() - start < limit) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            total += n;
            // Pace: never ahead of bytesPerSecond since the start.
            const auto due =
                start + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(double(total) / double(bytesPerSecond)));
            std::this_thread::sleep_until(due);
        }
    }
    ::close(fd);
    return total;
}

// A 30 MB release file (--files) fetched by `readers` clients at
// `kibPerSecond` each for at most `seconds`: bytes each got (the head
// included), and the server's memory before and during (goal: one reader at
// 1 MB/s gets the whole file; 64 slow readers stay within the 64 MiB body
// budget plus the fixed overhead).
void SlowReleaseDownloads(benchmark::State& state)
{
    const int readers = static_cast<int>(state.range(0));
    const long rate = state.range(1) * 1024;
    const auto seconds = std::chrono::seconds(state.range(2));
    constexpr long kFile = 30L * 1000 * 1000;
    for (auto _ : state) {
        char pattern[] = "/tmp/quillon-release-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made)
            throw std::runtime_error("mkdtemp");
        const std::filesystem::path files = made;
        {
            std::ofstream out(files / "quillon.pkg", std::ios::binary);
            const std::string block(1000 * 1000, 'q');
            for (int i = 0; i < 30; ++i)
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        {
            const Served served(0, {"--files", files.string()});
            const int port = served.backend->Port();
            const double before = MemoryMiB(served.backend->Pid()).first;
            const std::string request = "GET /files/quillon.pkg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            std::vector<long> got(static_cast<std::size_t>(readers), 0);
            std::vector<std::thread> threads;
            for (int i = 0; i < readers; ++i)
                threads.emplace_back(
                    [&, i] { got[static_cast<std::size_t>(i)] = SlowRead(port, request, rate, seconds); });
            double during = 0;
            const auto start = Clock::now();
            while (Clock::now() - start < seconds - std::chrono::seconds(1)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                during = std::max(during, MemoryMiB(served.backend->Pid()).first);
            }
            for (auto& t : threads)
                t.join();
            const double peak = MemoryMiB(served.backend->Pid()).second;
            long complete = 0, least = kFile * 2;
            for (long n : got) {
                complete += n > kFile ? 1 : 0;
                least = std::min(least, n);
            }
            state.SetIterationTime(1);
            state.counters["readers"] = readers;
            state.counters["complete"] = static_cast<double>(complete);
            state.counters["least_bytes"] = static_cast<double>(least);
            state.counters["rss_before_mib"] = before;
            state.counters["rss_during_max_mib"] = during;
            state.counters["rss_peak_mib"] = peak;
        }
        std::filesystem::remove_all(files);
    }
}
BENCHMARK(SlowReleaseDownloads)
    ->Args({1, 1024, 40})
    ->Args({64, 64, 15})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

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
