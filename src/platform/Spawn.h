// Starting a child process whose standard output and standard error share one
// pipe. Plain C++ so that the Windows implementation can be built on its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillon::platform {

class HeldFile;

struct SpawnedChild
{
    std::int64_t pid = 0;
    // Read end of the pipe that carries the child's standard output and
    // standard error; -1 when the child did not start.
    int readFd = -1;
};

// The error code of a start whose program was not the held file.
inline constexpr int ProgramReplaced = -2;

struct SpawnOptions
{
    // argv[0] must start as exactly this held file: a child that runs
    // anything else is ended at once, and the start fails with errorCode
    // ProgramReplaced.
    const HeldFile* program = nullptr;
    // Variables of this process's environment the child does not get
    // (Windows compares their names without regard to case).
    std::vector<std::string> withoutEnvironment;
};

// Starts argv[0] with the argument vector argv (never through a shell, so
// blanks or quotes in a path cannot start another program). Standard input is
// inherited; standard output and standard error go to one pipe whose read end
// is returned. False (and errorText set, and errorCode to the system's code:
// errno, or the Windows error) when the child could not be started: no pipe
// end is left open then.
bool SpawnWithOutputPipe(const std::vector<std::string>& argv, SpawnedChild& child,
                         std::string* errorText = nullptr, const SpawnOptions& options = {},
                         int* errorCode = nullptr);

// Reads at most size bytes, waiting until some arrive. Returns the number of
// bytes, 0 at the end of the output, -1 on an error.
long ReadPipe(int fd, char* buffer, std::size_t size);
void ClosePipe(int fd);

// Waits without a time limit until the child has ended, but leaves it
// unreaped: its id stays reserved, so a KillProcess racing with the end can
// never reach an unrelated process that reused the id.
void WaitForExitUnreaped(std::int64_t pid);

// Reaps the ended child and returns its exit code. A child ended by SIGKILL
// (how the program terminates a tunnel client) reports 0, like a process
// terminated with exit code 0; another signal reports 128 + its number.
// signal, when given, is set to the signal that ended the child (0: it
// exited; always 0 on Windows, which has no signals).
std::uint32_t ReapExitCode(std::int64_t pid, int* signal = nullptr);

} // namespace quillon::platform
