// Who may change or read a file, as its owner and access list say (Windows),
// and the rules the machine-wide service applies before it trusts a file: a
// program run as LocalSystem, or settings holding its password, must be out
// of ordinary users' reach. Plain data and rules, the same on every system,
// so they can be tested anywhere; MachineProtection.h reads the real lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillon::platform {

// One entry of an access list: a SID in its string form ("S-1-5-18") and the
// rights it allows or denies.
struct AccessEntry
{
    std::string sid;
    std::uint32_t mask = 0;
    bool allow = true;
};

struct FileAccess
{
    // The owner and the list could be read.
    bool known = false;
    std::string owner;
    // No access list at all: everybody may do everything.
    bool unrestricted = false;
    // The entries that apply to the file or folder itself (those only
    // handed down to what a folder holds are left out).
    std::vector<AccessEntry> entries;
};

// Rights that show or change a file's content or its access list, as access
// masks of the file functions, generic rights included. For a folder the
// same bits create and delete what it holds.
inline constexpr std::uint32_t ReadRights = 0x00000001u     // read data, list folder
                                            | 0x80000000u   // generic read
                                            | 0x10000000u;  // generic all
inline constexpr std::uint32_t WriteRights = 0x00000002u    // write data, add file
                                             | 0x00000004u  // append data, add subfolder
                                             | 0x00000040u  // delete child
                                             | 0x00010000u  // delete
                                             | 0x00040000u  // change the access list
                                             | 0x00080000u  // take ownership
                                             | 0x40000000u  // generic write
                                             | 0x10000000u; // generic all

// LocalSystem, the Administrators group and TrustedInstaller: who looks after
// the machine.
bool IsMachineAdministration(const std::string& sid);
// The groups that every ordinary user of the machine is in: Everyone, Users,
// Authenticated Users, Interactive, Local, Console Logon, Anonymous, Guests
// and the old Power Users.
bool IsOrdinaryUsersGroup(const std::string& sid);

// Some allowing entry gives one of rights to a group of ordinary users, or
// there is no list at all. Denying entries are not weighed: an allowing one
// counts as a grant however the list is ordered, which can only refuse more.
bool OrdinaryUsersMay(const FileAccess& access, std::uint32_t rights);
// The owner is the machine's administration and no allowing entry gives
// WriteRights to anybody else. False when unknown.
bool OnlyAdministrationMayChange(const FileAccess& access);

// Whether path is folder or lies inside it. Both are absolute Windows-style
// paths ('\' or '/'); names compare as this system's file names do
// (SameFileName); "." parts are skipped, and a path with a ".." part is never
// inside anything.
bool IsInsideFolder(const std::string& path, const std::string& folder);

} // namespace quillon::platform
