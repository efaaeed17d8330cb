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

// This process acts for the machine's administration: it runs as LocalSystem
// or with the Administrators group in force (elevated). Only then does
// quillond make or take over anything of the machine-wide service.
bool RunsAsMachineAdministration();

// What MakeServiceFolder found and did.
enum class FolderOutcome {
    // It was missing: made with the access list below.
    Made,
    // Only the machine's administration could use it: its list set again.
    Kept,
    // Others could: its owner and list set (renew false).
    TakenOver,
    // Others could: its owner and list set, then everything it held removed
    // (links as links, never what they point to), the folder removed and
    // made afresh, so that no handle opened before reaches it (renew true).
    Renewed,
    // Not a folder, a link (junction or symbolic link), or its owner, list or
    // what it held could not be set or removed; nothing more was done.
    Refused,
};
struct FolderResult
{
    FolderOutcome outcome = FolderOutcome::Refused;
    // Refused: why, in plain words ("is a link ..."), and the system's error
    // code (0 when there is none).
    std::string why;
    unsigned long error = 0;
};

// Makes the folder at path (its parent must exist) the machine's
// administration's alone: owner the Administrators group, an access list of
// its own (nothing inherited) for LocalSystem and the Administrators,
// handed down to what it holds. A folder found there is opened without
// following links and changed through that handle; whether others could use
// it is judged by OnlyAdministrationMayUse. For a folder whose files nobody
// needs (the service's state and logs) renew makes a folder others could use
// a new one; without it (the settings folder) its files are kept and each
// is judged where it is used. A folder taken over in place still answers a
// handle somebody opened on it before, with the rights they had then; a
// renewed one does not. Needs RunsAsMachineAdministration.
FolderResult MakeServiceFolder(const std::string& path, bool renew);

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
