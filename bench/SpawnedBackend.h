// A quillon-backend run as its own process for the benchmarks that measure
// it from outside: admin verbs to fill its database, then `serve` on a port
// the system picks, stopped (SIGTERM) when the object goes away.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace quillon::bench {

class SpawnedBackend
{
public:
    // executable: the quillon-backend to run; db: its database file.
    SpawnedBackend(std::string executable, std::string db)
        : m_executable(std::move(executable)), m_db(std::move(db))
    {
    }
    ~SpawnedBackend() { Stop(); }
    SpawnedBackend(const SpawnedBackend&) = delete;
    SpawnedBackend& operator=(const SpawnedBackend&) = delete;

    // Runs `VERB --db DB ARGS...` and returns its output without the line end; throws when it fails.
    std::string Verb(const std::string& verb, std::vector<std::string> args) const
    {
        args.insert(args.begin(), {verb, "--db", m_db});
        int out = -1;
        const pid_t pid = Spawn(args, &out);
        std::string text = ReadAll(out, false);
        close(out);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("admin verb failed: " + verb);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text;
    }

    // Starts `serve` on 127.0.0.1 with extra options; returns once it listens.
    void Serve(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args{"serve", "--db", m_db, "--listen", "127.0.0.1:0"};
        args.insert(args.end(), extra.begin(), extra.end());
        int out = -1;
        m_pid = Spawn(args, &out);
        const std::string line = ReadAll(out, true);
        close(out);
        const auto colon = line.rfind(':');
        if (line.rfind("listening on ", 0) != 0 || colon == std::string::npos)
            throw std::runtime_error("quillon-backend did not start");
        m_port = std::atoi(line.c_str() + colon + 1);
    }

    void Stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }

    int Port() const { return m_port; }
    pid_t Pid() const { return m_pid; }

private:
    pid_t Spawn(const std::vector<std::string>& args, int* out) const
    {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(m_executable.c_str()));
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
        const int rc = posix_spawn(&pid, m_executable.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0)
            throw std::runtime_error("cannot start " + m_executable);
        *out = fds[0];
        return pid;
    }

    static std::string ReadAll(int fd, bool untilNewline)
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

    std::string m_executable, m_db;
    pid_t m_pid = 0;
    int m_port = 0;
};

} // namespace quillon::bench
