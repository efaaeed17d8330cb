// The running processes named like the packed tunnel client (zombies
// included, until their runner has reaped them): what a test counts to see
// that the program started exactly one and left none behind.
#pragma once

#include "platform/Processes.h"
#include "support/AppPaths.h"

#include <QList>

namespace quillon::test {

inline QList<qint64> TunnelClientPids()
{
    const std::string name = AppPaths::ClientExeName().toStdString();
    QList<qint64> pids;
    for (const platform::ProcessEntry& p : platform::ListProcesses())
        if (platform::ExeNameMatches(p.exeName, name))
            pids << qint64(p.pid);
    return pids;
}

} // namespace quillon::test
