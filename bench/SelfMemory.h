// Resident memory of this process, for the benchmarks that report it.
#pragma once

#include <fstream>
#include <unistd.h>

namespace quillon::bench {

inline double ResidentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

} // namespace quillon::bench
