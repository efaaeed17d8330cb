/*
 * Checks owners and access lists against fixed sets of SIDs. An entry counts when it allows, is
 * not inherit-only (OnlyAdministrationMayUse counts those too) and its mask meets the rights asked
 * for. ProgramPathFault walks the chain from the program upward and asks more of the first two
 * elements. IsInsideFolder splits both paths into parts and compares the folder's parts as a
 * prefix.
 */
#include "platform/AccessRules.h"

#include "platform/Processes.h"

#include <algorithm>
#include <array>

namespace quillon::platform {

namespace {

// OWNER RIGHTS: an entry for whoever owns the file.
const char* const OwnerRights = "S-1-3-4";
// Reported as who is at fault when an element has no access list.
const char* const Everyone = "S-1-1-0";

// Exact, case-sensitive string comparison.
bool OneOf(const std::string& sid, std::initializer_list<const char*> sids)
{
    return std::any_of(sids.begin(), sids.end(), [&sid](const char* s) { return sid == s; });
}

// The parts of a path between its separators, "." left out; false when one is
// "..".
bool PathParts(const std::string& path, std::vector<std::string>& parts)
{
    std::string part;
    // "C:\a\.\b\" gives {"C:", "a", "b"}, while "a\..\b" fails. The final take handles a last part
    // that has no separator after it.
    auto take = [&] {
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            parts.push_back(part);
        part.clear();
        return true;
    };
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!take())
                return false;
        } else {
            part += c;
        }
    }
    return take();
}

} // namespace

bool IsMachineAdministration(const std::string& sid)
{
    return OneOf(
        sid, {"S-1-5-18", "S-1-5-32-544", "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"});
}

bool IsOrdinaryUsersGroup(const std::string& sid)
{
    return OneOf(sid, {"S-1-1-0", "S-1-5-32-545", "S-1-5-11", "S-1-5-4", "S-1-2-0", "S-1-2-1", "S-1-5-7",
                       "S-1-5-32-546", "S-1-5-32-547"});
}

bool OrdinaryUsersMay(const FileAccess& access, std::uint32_t rights)
{
    // With an unreadable list, false is returned, the same answer as when no ordinary group is
    // granted anything.
    if (!access.known)
        return false;
    if (access.unrestricted)
        return true;
    return std::any_of(access.entries.begin(), access.entries.end(), [rights](const AccessEntry& e) {
        return e.allow && !e.inheritOnly && (e.mask & rights) && IsOrdinaryUsersGroup(e.sid);
    });
}

bool OnlyAdministrationMayChange(const FileAccess& access)
{
    if (!access.known || access.unrestricted || !IsMachineAdministration(access.owner))
        return false;
    return std::none_of(access.entries.begin(), access.entries.end(), [](const AccessEntry& e) {
        return e.allow && !e.inheritOnly && (e.mask & WriteRights) && !IsMachineAdministration(e.sid);
    });
}

bool OnlyAdministrationMayUse(const FileAccess& access)
{
    if (!access.known || access.unrestricted || !IsMachineAdministration(access.owner))
        return false;
    return std::none_of(access.entries.begin(), access.entries.end(), [&access](const AccessEntry& e) {
        // An OWNER RIGHTS entry is judged by the owner's SID. Inherit-only entries count, and so
        // does any nonzero mask.
        return e.allow && e.mask != 0 &&
               !IsMachineAdministration(e.sid == OwnerRights ? access.owner : e.sid);
    });
}

PathFault ProgramPathFault(const std::vector<FileAccess>& chain)
{
    // Fewer than two elements: fault at index 0 with an empty who.
    if (chain.size() < 2)
        return {0, {}};
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const FileAccess& a = chain[i];
        const int index = int(i);
        // Per element, checks in order whether the list is known, whether there is a list, who the
        // owner is, then each entry; the first failure wins.
        if (!a.known)
            return {index, {}};
        if (a.unrestricted)
            return {index, Everyone};
        if (!IsMachineAdministration(a.owner))
            return {index, a.owner};
        // The program and its folder: no change at all; the folders above:
        // nothing that takes the next one on the way away.
        const std::uint32_t rights = i < 2 ? WriteRights : ReplaceRights;
        for (const AccessEntry& e : a.entries) {
            if (!e.allow || e.inheritOnly || !(e.mask & rights))
                continue;
            if (!IsMachineAdministration(e.sid == OwnerRights ? a.owner : e.sid))
                return {index, e.sid};
        }
    }
    return {};
}

bool IsInsideFolder(const std::string& path, const std::string& folder)
{
    std::vector<std::string> inner;
    std::vector<std::string> outer;
    // An empty folder is never a container. "C:\a\b" in "C:\a" compares {C:, a} with the first two
    // parts of {C:, a, b}, which is true. "C:\ab" is not inside "C:\a", because whole parts are
    // compared.
    if (!PathParts(path, inner) || !PathParts(folder, outer) || outer.empty() || inner.size() < outer.size())
        return false;
    return std::equal(outer.begin(), outer.end(), inner.begin(),
                      [](const std::string& a, const std::string& b) { return SameFileName(a, b); });
}

} // namespace quillon::platform
