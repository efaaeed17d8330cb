// Decryption of the update address: the key text (first line) and the
// hexadecimal cipher text (the rest); and HexToInt on the whole text.
#include "FuzzSupport.h"

#include "update/HexDesDecrypt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quillon;
    const QList<QByteArray> in = fuzz::SplitInput(data, size, 2);
    const QString key = QString::fromUtf8(in[0]);
    const QString text = QString::fromUtf8(in[1]);
    try {
        HexDesDecrypt(text, key);
    } catch (const HexStringError&) {
    }
    try {
        const int value = HexToInt(text);
        bool ok = false;
        const qint64 expected = text.toLongLong(&ok, 16);
        // Digits only (toLongLong also takes a sign, blanks and "0x").
        if (ok && text.size() <= 15 && !text.contains(QLatin1Char('x'), Qt::CaseInsensitive) &&
            !text.contains(QLatin1Char('+')) && !text.contains(QLatin1Char('-')) && text.trimmed() == text)
            FUZZ_CHECK(value == expected);
    } catch (const HexStringError&) {
    }
    return 0;
}
