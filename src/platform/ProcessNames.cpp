/*
 * Builds the name-based process queries on the per-platform primitives. Each function takes a
 * fresh ListProcesses snapshot and matches entries with ExeNameMatches, so counting, the this-user
 * check and killing all share one matching rule. KillProcessByName kills first, then spends one
 * shared deadline waiting on the ids it killed.
 */
#include "platform/Processes.h"

#include <algorithm>
#include <chrono>

namespace quillon::platform {

namespace {

// Cuts at the last '/' or '\', so Linux and Windows paths both work: "C:\a\b.exe" gives "b.exe",
// and a name with no separator comes back whole.
std::string FileNamePart(const std::string& path)
{
    const auto pos = path.find_last_of("/\\");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

} // namespace

bool ExeNameMatches(const std::string& exeName, const std::string& name)
{
    return SameFileName(FileNamePart(exeName), name) || SameFileName(exeName, name);
}

int GetProcessCountByName(const std::string& name)
{
    int count = 0;
    for (const auto& p : ListProcesses())
        if (ExeNameMatches(p.exeName, name))
            ++count;
    return count;
}

bool IsProcessRunning(const std::string& name)
{
    return GetProcessCountByName(name) > 0;
}

bool IsProcessRunningForThisUser(const std::string& name)
{
    // Each pid is compared with this id, so the caller's own process never counts as another copy.
    const std::int64_t self = CurrentProcessId();
    for (const auto& p : ListProcesses())
        if (p.pid != self && ExeNameMatches(p.exeName, name) && IsOwnUsersProcess(p.pid))
            return true;
    return false;
}

void KillProcessByName(const std::string& name, int waitMs)
{
    std::vector<std::int64_t> killed;
    for (const auto& p : ListProcesses())
        if (ExeNameMatches(p.exeName, name) && KillProcess(p.pid))
            killed.push_back(p.pid);
    // One deadline covers all waits. With waitMs 3000 and a first wait of 2500 ms, the second gets
    // at most 500 ms; once the deadline has passed, later waits get 0 rather than a negative time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (const std::int64_t pid : killed) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        WaitForProcessEnd(pid, int(std::max<std::int64_t>(0, left.count())));
    }
}

} // namespace quillon::platform
