#include "platform/MachineIdentity.h"

#include <climits>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace quillon::platform {

std::vector<NetworkAdapter> ListNetworkAdapters()
{
    std::vector<NetworkAdapter> adapters;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return adapters;
    // The link-layer entries (AF_PACKET) carry the hardware address and the
    // interface index; there is one per interface.
    for (const ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_PACKET)
            continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
        NetworkAdapter a;
        a.index = unsigned(ll->sll_ifindex);
        a.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
        const unsigned len = ll->sll_halen <= sizeof ll->sll_addr ? ll->sll_halen : 0;
        a.address.assign(ll->sll_addr, ll->sll_addr + len);
        adapters.push_back(std::move(a));
    }
    ::freeifaddrs(list);
    return adapters;
}

std::optional<std::uint32_t> RootVolumeSerial()
{
    struct statvfs st
    {
    };
    if (::statvfs("/", &st) != 0)
        return std::nullopt;
    return static_cast<std::uint32_t>(st.f_fsid & 0xFFFFFFFFu);
}

std::string MachineComputerName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    std::string text(name);
    // The service keeps at most the 15 characters a Windows computer name has.
    if (text.size() > 15)
        text.resize(15);
    return text;
}

} // namespace quillon::platform
