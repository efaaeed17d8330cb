#include "platform/Processes.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sys/types.h>
#include <unistd.h>

namespace quillon::platform {

namespace {

// The executable of a process: the target of /proc/<pid>/exe (readable for our
// own processes), else argv[0] from cmdline, else comm.
std::string ExeNameOf(const std::string& pidDir)
{
    char buf[4096];
    const ssize_t n = ::readlink((pidDir + "/exe").c_str(), buf, sizeof buf - 1);
    if (n > 0) {
        std::string target(buf, std::size_t(n));
        // A replaced or deleted executable keeps its name with this suffix.
        const std::string deleted = " (deleted)";
        if (target.size() > deleted.size() &&
            target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
            target.resize(target.size() - deleted.size());
        return target;
    }
    std::ifstream cmdline(pidDir + "/cmdline", std::ios::binary);
    std::string argv0;
    if (cmdline && std::getline(cmdline, argv0, '\0') && !argv0.empty())
        return argv0;
    std::ifstream comm(pidDir + "/comm");
    std::string name;
    if (comm && std::getline(comm, name))
        return name;
    return {};
}

// A process that has ended but not been reaped yet (state Z, or X while it is
// being removed) keeps its /proc entry and its comm; it runs nothing and must
// not count as a running copy. The state follows the last ')' of the stat
// line, since the command name in parentheses may itself hold ')' or blanks.
bool IsDead(const std::string& pidDir)
{
    std::ifstream stat(pidDir + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line))
        return true; // gone between readdir and here
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size())
        return false;
    const char state = line[close + 2];
    return state == 'Z' || state == 'X';
}

} // namespace

bool SameFileName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : char(c); };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::vector<ProcessEntry> ListProcesses()
{
    std::vector<ProcessEntry> result;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return result;
    while (const dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long long pid = std::strtoll(e->d_name, &end, 10);
        if (pid <= 0 || !end || *end != '\0')
            continue;
        const std::string pidDir = std::string("/proc/") + e->d_name;
        if (IsDead(pidDir))
            continue;
        std::string name = ExeNameOf(pidDir);
        if (!name.empty())
            result.push_back({pid, std::move(name)});
    }
    ::closedir(proc);
    return result;
}

std::string CurrentExecutablePath()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, std::size_t(n)) : std::string();
}

std::int64_t CurrentProcessId()
{
    return ::getpid();
}

std::vector<std::string> ProcessArguments(std::int64_t pid)
{
    std::vector<std::string> args;
    if (pid <= 0)
        return args;
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string arg;
    bool program = true;
    while (std::getline(in, arg, '\0')) {
        if (!program)
            args.push_back(arg);
        program = false;
    }
    return args;
}

std::int64_t RunningServiceProcessId(const std::string&)
{
    return 0;
}

std::int64_t ProcessUserId(std::int64_t pid)
{
    if (pid <= 0)
        return -1;
    // The first field of "Uid:" is the real user id (the second the
    // effective one): a set-user-id program counts for the user who started it.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (status && std::getline(status, line)) {
        if (line.compare(0, 4, "Uid:") != 0)
            continue;
        char* end = nullptr;
        const unsigned long uid = std::strtoul(line.c_str() + 4, &end, 10);
        return end != line.c_str() + 4 ? std::int64_t(uid) : -1;
    }
    return -1;
}

std::string ProcessExecutable(std::int64_t pid)
{
    if (pid <= 0)
        return {};
    char buf[4096];
    const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, std::size_t(n)) : std::string();
}

bool IsOwnUsersProcess(std::int64_t pid)
{
    return ProcessUserId(pid) == std::int64_t(::getuid());
}

bool WaitForProcessEnd(std::int64_t pid, int timeoutMs)
{
    if (pid <= 0)
        return true;
    const std::string pidDir = "/proc/" + std::to_string(pid);
    // IsDead also answers true once the entry is gone.
    for (int waited = 0;; waited += 10) {
        if (IsDead(pidDir))
            return true;
        if (waited >= timeoutMs)
            return false;
        ::usleep(10000);
    }
}

bool KillProcess(std::int64_t pid)
{
    if (pid <= 0)
        return false;
    return ::kill(pid_t(pid), SIGKILL) == 0;
}

int EndProgram(int exitCode)
{
    return exitCode;
}

} // namespace quillon::platform
