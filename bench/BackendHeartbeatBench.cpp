// Heartbeat throughput of quillon-backend: two client threads call
// Orvel_Tessel_HeartBeat_Client back to back, each call on a fresh
// connection as the client makes it. Goal: at least 2,000 calls per second.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

int g_port = 0;
std::string g_userId;

// Runs the back end with args; returns its pid and, when out is given, a pipe
// of its stdout.
pid_t Spawn(const std::vector<std::string>& args, int* out)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(QUILLON_BACKEND));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, QUILLON_BACKEND, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0)
        throw std::runtime_error("cannot start quillon-backend");
    *out = fds[0];
    return pid;
}

std::string ReadAll(int fd, bool untilNewline)
{
    std::string text;
    char c;
    while (read(fd, &c, 1) == 1) {
        text.push_back(c);
        if (untilNewline && c == '\n')
            break;
    }
    return text;
}

std::string RunVerb(const std::vector<std::string>& args)
{
    int out = -1;
    const pid_t pid = Spawn(args, &out);
    std::string text = ReadAll(out, false);
    close(out);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("admin verb failed: " + args[0]);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

void HeartBeats(benchmark::State& state)
{
    const std::string body =
        "{\"_parameters\":[\"" + g_userId + "\",\"AA-BB-CC-DD-EE-FF\",\"bench\",\"-1\",\"203.0.113.5\"]}";
    const char* path = "/datasnap/rest/TQZ_Tessel_ServerMethods/%22Orvel_Tessel_HeartBeat_Client%22/";
    for (auto _ : state) {
        httplib::Client client("127.0.0.1", g_port); // one fresh connection per call
        const auto res = client.Post(path, body, "text/plain;charset=UTF-8");
        if (!res || res->status != 200 || res->body != "{\"result\":[true]}") {
            state.SkipWithError("heartbeat failed");
            break;
        }
    }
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
    const std::string db = std::string(dir) + "/backend.db";
    pid_t server = 0;
    int status = 0;
    try {
        RunVerb({"add-relay", "--db", db, "--id", "r1", "--name", "relay", "--ipv4", "127.0.0.1", "--port",
                 "7000", "--token", "tok"});
        g_userId = RunVerb(
            {"add-account", "--db", db, "--name", "bench", "--password", "bench-pw", "--relay", "r1"});
        int out = -1;
        server = Spawn({"serve", "--db", db, "--listen", "127.0.0.1:0"}, &out);
        const std::string line = ReadAll(out, true);
        close(out);
        const auto colon = line.rfind(':');
        if (line.rfind("listening on ", 0) != 0 || colon == std::string::npos)
            throw std::runtime_error("no port");
        g_port = std::atoi(line.c_str() + colon + 1);
        benchmark::RunSpecifiedBenchmarks();
        status = 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        status = 1;
    }
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    std::filesystem::remove_all(dir);
    benchmark::Shutdown();
    return status;
}
