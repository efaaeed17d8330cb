// The release-information parser and its signature check. A file that parses
// must survive writing out and parsing again with the same signed form.
#include "FuzzSupport.h"

#include "update/ReleaseInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quillon;
    static const QByteArray publicKey = Ed25519PublicKey(fuzz::ReleaseKeySeed());
    const QByteArray json(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const std::optional<ReleaseInfo> info = ReleaseInfo::Parse(json, &error);
    if (!info) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    const bool valid = info->Verify(publicKey);
    const std::optional<ReleaseInfo> again = ReleaseInfo::Parse(info->ToJson());
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->CanonicalForm() == info->CanonicalForm());
    FUZZ_CHECK(again->Verify(publicKey) == valid);
    return 0;
}
