// The client package reader on the unwrapped container.
#include "PackageWalk.h"

#include "package/ObjectDataManager.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quillon;
    auto* stream = new TMemoryStream64(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    auto package =
        TObjectDataManagerOfCache::CreateAsStream(stream, QStringLiteral("fuzz"), 0, true, false, true);
    fuzz::WalkPackage(*package);
    return 0;
}
