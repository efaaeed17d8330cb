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
    // Only handed down to what a folder holds (made from now on): it does not
    // apply to the folder itself.
    bool inheritOnly = false;
};

struct FileAccess
{
    // The owner and the list could be read.
    bool known = false;
    std::string owner;
    // No access list at all: everybody may do everything.
    bool unrestricted = false;
    // The entries in the list's order, those only handed down included
    // (inheritOnly). An allowing entry of a kind not read in full (object or
    // conditional entries) is kept with the SID it names when that can be
    // read, else with an empty SID: nobody the rules trust.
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
// Entries only handed down do not count (here and below, unless said).
bool OrdinaryUsersMay(const FileAccess& access, std::uint32_t rights);
// The owner is the machine's administration and no allowing entry gives
// WriteRights to anybody else. False when unknown.
bool OnlyAdministrationMayChange(const FileAccess& access);
// The owner is the machine's administration and no allowing entry, not even
// one only handed down, gives anybody else any right: what a folder of the
// service's own looks like (the settings file too). False when unknown or
// without a list.
bool OnlyAdministrationMayUse(const FileAccess& access);

// Rights on a folder that let their holder take away or replace what it
// holds (delete child), or the folder itself (delete, and the access list
// and owner, through which any right), generic all included. Adding new
// files and folders beside what is there is not among them.
inline constexpr std::uint32_t ReplaceRights = 0x00000040u    // delete child
                                               | 0x00010000u  // delete
                                               | 0x00040000u  // change the access list
                                               | 0x00080000u  // take ownership
                                               | 0x10000000u; // generic all

// Where the way to a program fails the rule below: the element of the chain
// at fault, and who may change it (the SID of its owner or of the entry; "S-1-1-0",
// Everyone, when it has no list; empty when its list cannot be read or the
// entry names nobody readable).
struct PathFault
{
    // -1: no fault.
    int index = -1;
    std::string who;
    explicit operator bool() const { return index >= 0; }
};

// Whether a program may be started as LocalSystem from where it lies: chain
// holds the program file first, then its folder, then every folder above up
// to the root (C:\). Whoever may change any of them, other than LocalSystem,
// the Administrators and TrustedInstaller, could have the service start code
// of theirs:
//  - every element must have a list and an owner of the machine's
//    administration (an owner may always change the list);
//  - the program and its folder: no entry may give anybody else WriteRights
//    (who may add a file to the folder puts a DLL there that the program
//    loads; who may add a folder, a plugin folder of Qt);
//  - each folder above: no entry may give anybody else ReplaceRights. Delete
//    child on a folder lets its holder rename the next folder on the way away
//    and put one of theirs in its place, whatever that folder's own list says;
//    delete, a new list or a new owner on the folder itself do the same one
//    level up. Adding files or folders does not: the name on the way is taken
//    and stays the administration's, so C:\ granting Authenticated Users
//    "add folder" for their own folders is harmless here.
// Entries only handed down are skipped: they make the lists of what is made
// from now on, and every existing element on the way is weighed by its own
// list (the program's folder lets nobody else make anything in it). An entry
// for OWNER RIGHTS (S-1-3-4) is one for the owner; one for CREATOR OWNER
// (S-1-3-0) that applies to the element itself is nobody the rules trust.
// Denying entries are not weighed, which can only refuse more. A chain of
// fewer than two elements is at fault at its first.
PathFault ProgramPathFault(const std::vector<FileAccess>& chain);

// Whether path is folder or lies inside it. Both are absolute Windows-style
// paths ('\' or '/'); names compare as this system's file names do
// (SameFileName); "." parts are skipped, and a path with a ".." part is never
// inside anything.
bool IsInsideFolder(const std::string& path, const std::string& folder);

} // namespace quillon::platform
