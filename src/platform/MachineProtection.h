// Windows only: what keeps the machine-wide service's files and password out
// of ordinary users' reach. The access lists of files and folders (read, and
// made to admit only LocalSystem and the Administrators), the folders only
// administrators may write, and the password protected with DPAPI for the
// local machine. The rules over the lists are in AccessRules.h.
#pragma once

#include "platform/AccessRules.h"

#include <string>
#include <vector>

namespace quillon::platform {

// The owner and access list of a file or folder; known is false when they
// cannot be read. Under Wine, which keeps no access lists and shows every
// file as owned by, and open to, the one user it runs as (an
// administrator), that user reads as the Administrators group: what the
// lists can still tell there is whether every user may (Unix mode bits of
// others).
FileAccess ReadFileAccess(const std::string& path);

// Gives the file or folder an access list of its own (nothing inherited from
// its folder): LocalSystem and the Administrators may do everything, nobody
// else anything; a folder hands the same down to what it holds. The owner
// becomes the Administrators group where the system lets this process make
// it so. usersMayRead: the Users group may read it as well (a record without
// secrets that every user's programs show). False when the list cannot be
// set.
bool RestrictToMachineAdministration(const std::string& path, bool folder, bool usersMayRead = false);

// The path of an existing file with every link and junction on the way
// resolved, as the system opens it; empty when it cannot be told.
std::string FinalPath(const std::string& path);

// The machine's data folder (ProgramData), as the system names it whatever
// the process's environment says; empty when it cannot be told.
std::string MachineDataFolder();

// DPAPI with the local machine's key, entropy mixed in: the blob can be
// turned back only on this machine and with the same entropy. False when
// the system refuses.
bool ProtectForMachine(const std::string& secret, const std::string& entropy, std::string& blob);
bool UnprotectForMachine(const std::string& blob, const std::string& entropy, std::string& secret);

} // namespace quillon::platform
