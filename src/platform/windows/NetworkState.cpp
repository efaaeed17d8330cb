#include "platform/NetworkState.h"

// winsock2.h before windows.h.
#include <iphlpapi.h>
#include <windows.h>
#include <winsock2.h>

#include <vector>

namespace quillon::platform {

// A default route in the IPv4 forwarding table: present whenever a network
// with a gateway is up, gone when the cable is out or the Wi-Fi dropped. The
// same test the Linux side makes, and no COM apartment needed on the
// supervision's thread.
NetworkState CurrentNetworkState()
{
    ULONG size = 0;
    const DWORD sized = ::GetIpForwardTable(nullptr, &size, FALSE);
    if (sized == ERROR_NO_DATA)
        return NetworkState::Down;
    if (sized != ERROR_INSUFFICIENT_BUFFER || size == 0)
        return NetworkState::Unknown;
    std::vector<unsigned char> buffer(size);
    auto* table = reinterpret_cast<MIB_IPFORWARDTABLE*>(buffer.data());
    if (::GetIpForwardTable(table, &size, FALSE) != NO_ERROR)
        return NetworkState::Unknown;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_IPFORWARDROW& row = table->table[i];
        if (row.dwForwardDest == 0 && row.dwForwardMask == 0)
            return NetworkState::Up;
    }
    return NetworkState::Down;
}

} // namespace quillon::platform
