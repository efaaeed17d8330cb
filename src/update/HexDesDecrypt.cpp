#include "update/HexDesDecrypt.h"

#include <QByteArray>
#include <array>
#include <limits>
#include <nettle/des.h>

namespace quillon {

namespace {

// The key text's bytes, filled up with zero bytes to 8, of which the first 8
// count. The service encrypts with a key whose parity bits were never set, so
// they are fixed here rather than rejected.
des_ctx MakeKey(const QString& keyText)
{
    std::array<uint8_t, DES_KEY_SIZE> key{};
    const QByteArray bytes = keyText.toLatin1();
    for (qsizetype i = 0; i < bytes.size() && i < DES_KEY_SIZE; ++i)
        key[size_t(i)] = uint8_t(bytes[i]);
    des_fix_parity(key.size(), key.data(), key.data());
    des_ctx ctx;
    // A weak key makes des_set_key answer 0, yet the schedule is set and
    // decrypts as the standard says; the address is decrypted all the same.
    (void)des_set_key(&ctx, key.data());
    return ctx;
}

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

} // namespace

HexStringError::HexStringError() : std::runtime_error("Error: not a Hex String") {}

int HexToInt(QStringView digits)
{
    int value = 0;
    for (QChar c : digits) {
        const int d = HexDigit(c);
        // A value beyond int is no hexadecimal number this program reads.
        if (d < 0 || value > (std::numeric_limits<int>::max() - d) / 16)
            throw HexStringError();
        value = value * 16 + d;
    }
    return value;
}

QString HexDesDecrypt(const QString& text, const QString& keyText)
{
    QByteArray bytes;
    bytes.reserve(text.size() / 2);
    for (qsizetype i = 0; i + 1 < text.size(); i += 2)
        bytes.append(char(HexToInt(QStringView(text).mid(i, 2))));

    des_ctx ctx = MakeKey(keyText);
    const qsizetype blocks = bytes.size() / DES_BLOCK_SIZE;
    QByteArray plain(blocks * DES_BLOCK_SIZE, Qt::Uninitialized);
    if (blocks > 0)
        des_decrypt(&ctx, size_t(plain.size()), reinterpret_cast<uint8_t*>(plain.data()),
                    reinterpret_cast<const uint8_t*>(bytes.constData()));

    while (!plain.isEmpty() && uint8_t(plain.back()) <= 8)
        plain.chop(1);
    // The address is plain ASCII; bytes beyond it map one to one.
    return QString::fromLatin1(plain);
}

} // namespace quillon
