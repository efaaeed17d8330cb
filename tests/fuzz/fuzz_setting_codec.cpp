// The remembered-settings codec: decoding anything, and encoding then
// decoding giving the text back.
#include "FuzzSupport.h"

#include "support/SettingCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quillon;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    DecodeSetting(text);
    Base64DecodeStep(text);
    const QString encoded = EncodeSetting(text);
    FUZZ_CHECK(!encoded.contains(QLatin1Char('\n')) && !encoded.contains(QLatin1Char('\r')));
    FUZZ_CHECK(DecodeSetting(encoded) == text);
    return 0;
}
