// Process walk by executable file name. Plain C++ so that the Windows
// implementation can be built and tested on its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillon::platform {

struct ProcessEntry
{
    std::int64_t pid = 0;
    // Executable name as the system reports it: a full path where one is known,
    // otherwise a bare file name.
    std::string exeName;
};

// Every live process the walk can see; ended processes that their parent has
// not reaped yet are left out. An empty list when the walk fails.
std::vector<ProcessEntry> ListProcesses();

// Whether two file names are the same name in the way this system's process
// names compare. Linux: only the ASCII letters compare without regard to case
// (locale rules would make "I" and "i" differ on some systems). Windows: the
// ordinal case-insensitive comparison of the Windows file functions, which
// folds non-ASCII letters too.
bool SameFileName(const std::string& a, const std::string& b);

// True when the file-name part of exeName, or failing that the whole exeName,
// is the same file name (SameFileName) as name.
bool ExeNameMatches(const std::string& exeName, const std::string& name);

// Number of running processes whose executable name matches name (the caller
// counts itself).
int GetProcessCountByName(const std::string& name);

bool IsProcessRunning(const std::string& name);

// Whether the process runs for the user this process runs for: Linux compares
// the real user ids, Windows the user SIDs of the process tokens. False when
// it cannot be told (the process is gone, or its token cannot be opened,
// which for another user's process is the rule on Windows).
bool IsOwnUsersProcess(std::int64_t pid);

// The command-line arguments of a process after the program (argv[1] on).
// Linux reads them for any user's process; Windows gives none (empty), as
// reading another process's command line there needs its memory.
std::vector<std::string> ProcessArguments(std::int64_t pid);

// The real user id of a process, which Linux shows for any user's process
// and nobody but root can choose; -1 when it cannot be told (the process is
// gone) and on Windows.
std::int64_t ProcessUserId(std::int64_t pid);

// The full path of a process's executable file where this process may see
// it: Linux shows it for one's own processes and to root, Windows not
// here. Empty otherwise.
std::string ProcessExecutable(std::int64_t pid);

// The process id of the service registered as name with the system's service
// control manager while it runs (starting, running or stopping); 0 when it
// is stopped, not registered or cannot be asked. Windows; Linux has no such
// manager to ask (0).
std::int64_t RunningServiceProcessId(const std::string& name);

// As IsProcessRunning, but only processes of this user count, other than this
// process itself. Two users' copies never share a tunnel client (killing by
// name cannot reach another user's), so only these can be in each other's way.
bool IsProcessRunningForThisUser(const std::string& name);

// Terminates every matching process it has the right to, then waits at most
// waitMs in all for them to end: a terminated process may still hold its
// executable file for a moment, and Windows deletes no file of a running
// program. Failures are skipped silently.
void KillProcessByName(const std::string& name, int waitMs = 3000);

// Waits at most timeoutMs for the process pid to end. True when it has ended
// (or never existed); a process that has ended but is not yet reaped counts
// as ended.
bool WaitForProcessEnd(std::int64_t pid, int timeoutMs);

// Full path of the running executable; empty when it cannot be found.
std::string CurrentExecutablePath();

// The id of this process.
std::int64_t CurrentProcessId();

// Terminates one process; false when it could not be signalled.
bool KillProcess(std::int64_t pid);

// Ends this program with exitCode once it has shut down in order (windows
// closed, files written and closed). Linux: returns exitCode, for main to
// return. Windows: ends the process at once and does not return, without the
// libraries' teardown at exit: under Wine, after an online upgrade had
// renamed the running files, that teardown hung for good in the C++
// runtime's library (libstdc++-6.dll), so the old copy never ended and the
// new one, waiting for it, gave way as a second instance.
int EndProgram(int exitCode);

} // namespace quillon::platform
