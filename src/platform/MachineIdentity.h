// The machine identity sent along with the service calls: adapter address,
// root volume serial and computer name. Plain C++ so that the Windows
// implementation can be built and tested on its own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillon::platform {

struct NetworkAdapter
{
    unsigned index = 0; // interface index as the system numbers them
    bool loopback = false;
    std::vector<unsigned char> address; // hardware address, empty when it has none
};

// The six-byte hardware address as six two-digit upper-case hexadecimal
// groups joined by "-" (17 characters).
std::string FormatMac(const std::array<unsigned char, 6>& bytes);

// The address of the first non-loopback adapter (lowest index first) that has
// a six-byte, not all-zero hardware address; empty when none has.
std::string SelectAdapterMac(std::vector<NetworkAdapter> adapters);

// Every adapter the system lists; empty when they cannot be read.
std::vector<NetworkAdapter> ListNetworkAdapters();

// FormatMac of SelectAdapterMac over this machine's adapters.
std::string MachineMac();

// The 32 bits of a volume serial read as a signed 32-bit integer, in decimal:
// FFFFFFFF gives "-1".
std::string FormatVolumeSerial(std::uint32_t serial);

// The serial of the root volume (on posix the low 32 bits of the file system
// id of "/"); nothing when it cannot be read.
std::optional<std::uint32_t> RootVolumeSerial();

// FormatVolumeSerial of RootVolumeSerial, "0" when unreadable.
std::string MachineDriveSerial();

// The computer (host) name cut to 15 characters; empty when unreadable.
std::string MachineComputerName();

} // namespace quillon::platform
