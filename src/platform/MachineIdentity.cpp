// The system-independent half of the machine identity: formatting and choice.
#include "platform/MachineIdentity.h"

#include <algorithm>
#include <cstdio>

namespace quillon::platform {

// Eighteen bytes hold 17 characters and the terminator, as upper-case hex pairs joined by dashes.
std::string FormatMac(const std::array<unsigned char, 6>& bytes)
{
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", bytes[0], bytes[1], bytes[2], bytes[3],
                  bytes[4], bytes[5]);
    return text;
}

std::string SelectAdapterMac(std::vector<NetworkAdapter> adapters)
{
    // Taken by value, so sorting leaves the caller's list alone. The lowest index wins among
    // adapters that are not loopback and have six nonzero bytes; with none, an empty string is
    // returned.
    std::stable_sort(adapters.begin(), adapters.end(),
                     [](const NetworkAdapter& a, const NetworkAdapter& b) { return a.index < b.index; });
    for (const NetworkAdapter& a : adapters) {
        if (a.loopback || a.address.size() != 6)
            continue;
        if (std::all_of(a.address.begin(), a.address.end(), [](unsigned char c) { return c == 0; }))
            continue;
        std::array<unsigned char, 6> bytes{};
        std::copy(a.address.begin(), a.address.end(), bytes.begin());
        return FormatMac(bytes);
    }
    return {};
}

std::string MachineMac()
{
    return SelectAdapterMac(ListNetworkAdapters());
}

// Values above 0x7FFFFFFF come out negative, so 0xFFFFFFFF gives "-1".
std::string FormatVolumeSerial(std::uint32_t serial)
{
    // The service has always received the serial as a signed 32-bit number.
    return std::to_string(static_cast<std::int32_t>(serial));
}

std::string MachineDriveSerial()
{
    const std::optional<std::uint32_t> serial = RootVolumeSerial();
    // "0" when no serial can be read.
    return serial ? FormatVolumeSerial(*serial) : std::string("0");
}

} // namespace quillon::platform
