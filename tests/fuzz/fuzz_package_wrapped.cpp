// The client package reader on the wrapped resource (size + zlib stream), as
// the program opens its embedded package.
#include "PackageWalk.h"

#include "package/ClientPackage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quillon;
    bool unwrapped = false;
    auto package = OpenClientPackage(reinterpret_cast<const char*>(data), qint64(size), &unwrapped);
    if (package)
        fuzz::WalkPackage(*package);
    return 0;
}
