#include "platform/Spawn.h"

#include "platform/HeldFile.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quillon::platform {

namespace {

// The child has ended (it stays unreaped).
bool HasEnded(pid_t pid)
{
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

} // namespace

bool SpawnWithOutputPipe(const std::vector<std::string>& argv, SpawnedChild& child, std::string* errorText,
                         const SpawnOptions& options, int* errorCode)
{
    child = {};
    if (argv.empty() || argv.front().empty()) {
        if (errorText)
            *errorText = "no executable";
        if (errorCode)
            *errorCode = ENOENT;
        return false;
    }
    // Both ends close on exec, so a child started at the same time by another
    // thread cannot inherit the write end and keep this pipe open forever. The
    // dup2 below gives this child its own inheritable copies.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        if (errorText)
            *errorText = std::strerror(errno);
        if (errorCode)
            *errorCode = errno;
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);

    // The child starts with default signal dispositions and an empty mask.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        if (std::find(options.withoutEnvironment.begin(), options.withoutEnvironment.end(), name) ==
            options.withoutEnvironment.end())
            env.push_back(*e);
    }
    env.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv.front().c_str(), &actions, &attr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The write end belongs to the child alone from here on, so the pipe
    // reports its end once the child (and its copies) are gone.
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        if (errorText)
            *errorText = std::strerror(rc);
        if (errorCode)
            *errorCode = rc;
        return false;
    }
    // posix_spawn returns once the child has run its exec: its program is
    // settled, and another file than the one checked is ended before it gets
    // far. A child that has ended already (a program that stops at once)
    // shows no program any more and has nothing left to end.
    if (options.program && !options.program->IsProgramOf(pid) && !HasEnded(pid)) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        ::close(fds[0]);
        if (errorText)
            *errorText = "the program file was replaced after its check";
        if (errorCode)
            *errorCode = ProgramReplaced;
        return false;
    }
    child.pid = pid;
    child.readFd = fds[0];
    return true;
}

long ReadPipe(int fd, char* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0)
            return long(n);
        if (errno != EINTR)
            return -1;
    }
}

void ClosePipe(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

void WaitForExitUnreaped(std::int64_t pid)
{
    siginfo_t info;
    while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

std::uint32_t ReapExitCode(std::int64_t pid, int* signal)
{
    if (signal)
        *signal = 0;
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid_t(pid), &status, 0)) < 0 && errno == EINTR) {
    }
    if (r < 0)
        return 0;
    if (WIFEXITED(status))
        return std::uint32_t(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        if (signal)
            *signal = WTERMSIG(status);
        return WTERMSIG(status) == SIGKILL ? 0u : 128u + std::uint32_t(WTERMSIG(status));
    }
    return 0;
}

} // namespace quillon::platform
