/*
 * Encodes settings values by applying Base64 three times over their UTF-8 bytes, and decodes them
 * with a lenient hand-written decoder. The decoder skips anything outside the standard alphabet,
 * so the CR LF breaks and "=" padding of each step need no special handling.
 */
#include "support/SettingCodec.h"

#include <QByteArray>

namespace quillon {

namespace {

constexpr int LineLength = 76;

int AlphabetValue(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

QString Base64EncodeStep(const QString& text)
{
    const QByteArray plain = text.toUtf8().toBase64();
    QByteArray out;
    // Room for the Base64 text plus two bytes of CR LF per full line: 160 characters, for example,
    // get breaks after 76 and 152, which is 4 extra bytes.
    out.reserve(plain.size() + plain.size() / LineLength * 2);
    for (int i = 0; i < plain.size(); i += LineLength) {
        if (i > 0)
            out += "\r\n";
        out += plain.mid(i, LineLength);
    }
    return QString::fromLatin1(out);
}

QString Base64DecodeStep(const QString& text)
{
    const QByteArray in = text.toLatin1();
    QByteArray out;
    quint32 bits = 0;
    int count = 0;
    for (const char c : in) {
        const int v = AlphabetValue(c);
        if (v < 0)
            continue;
        // Six bits arrive per character, and once eight are held the top byte is taken, with count
        // keeping the leftover bits below it. For "TQ==", T (19) and Q (16) give 12 bits and one
        // byte 0x4D, the remaining 4 bits are dropped, and "=" is skipped.
        bits = (bits << 6) | quint32(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += char((bits >> count) & 0xFF);
        }
    }
    return QString::fromUtf8(out);
}

QString EncodeSetting(const QString& text)
{
    QString encoded = Base64EncodeStep(Base64EncodeStep(Base64EncodeStep(text)));
    // Only the last step's breaks are still here, since earlier breaks were encoded into the text;
    // the decoder skips them, so removing them keeps the value intact.
    encoded.remove(QStringLiteral("\r\n"));
    return encoded;
}

QString DecodeSetting(const QString& text)
{
    return Base64DecodeStep(Base64DecodeStep(Base64DecodeStep(text)));
}

} // namespace quillon
