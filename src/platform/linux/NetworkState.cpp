#include "platform/NetworkState.h"

#include <fstream>
#include <sstream>
#include <string>

namespace quillon::platform {

// A default route (IPv4 or IPv6) on an interface that is not the loopback
// one: what NetworkManager, systemd-networkd and a hand-made set-up all leave
// behind when a network is up, and what is gone when it is down.
NetworkState CurrentNetworkState()
{
    bool readable = false;
    {
        std::ifstream routes("/proc/net/route");
        std::string line;
        if (routes && std::getline(routes, line)) { // the header
            readable = true;
            while (std::getline(routes, line)) {
                std::istringstream fields(line);
                std::string iface, destination;
                if (fields >> iface >> destination && iface != "lo" && destination == "00000000")
                    return NetworkState::Up;
            }
        }
    }
    {
        // Destination, prefix length, source, source prefix, next hop,
        // metric, reference count, use, flags, interface.
        std::ifstream routes("/proc/net/ipv6_route");
        std::string line;
        while (routes && std::getline(routes, line)) {
            readable = true;
            std::istringstream fields(line);
            std::string destination, prefix, source, sourcePrefix, nextHop, metric, refs, use, flags, iface;
            if (!(fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refs >>
                  use >> flags >> iface))
                continue;
            if (iface != "lo" && prefix == "00" && destination == std::string(32, '0'))
                return NetworkState::Up;
        }
    }
    return readable ? NetworkState::Down : NetworkState::Unknown;
}

} // namespace quillon::platform
