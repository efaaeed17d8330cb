#include "platform/MachineIdentity.h"

#include "platform/windows/Utf.h"

// windows.h first: the IP helper headers depend on its types.
// windows.h comes first: the other system headers rely on it.
#include <windows.h>

#include <iphlpapi.h>

namespace quillon::platform {

std::vector<NetworkAdapter> ListNetworkAdapters()
{
    std::vector<NetworkAdapter> adapters;
    ULONG size = 16 * 1024;
    std::string buffer;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    // The list can grow between the size query and the read; try a few times.
    for (int attempt = 0; attempt < 3 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.assign(size, '\0');
        rc = ::GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
    }
    if (rc != ERROR_SUCCESS)
        return adapters;
    for (const auto* a = reinterpret_cast<const IP_ADAPTER_INFO*>(buffer.data()); a; a = a->Next) {
        NetworkAdapter n;
        n.index = unsigned(a->Index);
        n.loopback = a->Type == MIB_IF_TYPE_LOOPBACK;
        const unsigned len = a->AddressLength <= sizeof a->Address ? unsigned(a->AddressLength) : 0u;
        n.address.assign(a->Address, a->Address + len);
        adapters.push_back(std::move(n));
    }
    return adapters;
}

std::optional<std::uint32_t> RootVolumeSerial()
{
    // The root of the drive Windows is installed on, such as "C:\".
    wchar_t windowsFolder[MAX_PATH + 1] = {};
    const UINT n = ::GetSystemWindowsDirectoryW(windowsFolder, MAX_PATH);
    if (n < 2 || n > MAX_PATH || windowsFolder[1] != L':')
        return std::nullopt;
    const wchar_t root[] = {windowsFolder[0], L':', L'\\', L'\0'};
    DWORD serial = 0;
    if (!::GetVolumeInformationW(root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0))
        return std::nullopt;
    return std::uint32_t(serial);
}

std::string MachineComputerName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!::GetComputerNameW(name, &size))
        return {};
    // The NetBIOS name has at most 15 characters already; cut in characters,
    // never inside one.
    return win::Narrow(name, size > 15 ? 15 : size);
}

} // namespace quillon::platform
