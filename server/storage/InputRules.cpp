/*
 * Checks and converts text that arrives from clients: trimming, parsing integers and ports in the
 * forms the client writes them, validating UTF-8, refusing control and format characters, escaping
 * text for logs and quoted output, and formatting dates. One UTF-8 decoder serves the plain-text
 * check, the escaper and the UTF-16 length, so all three agree on what counts as an invalid
 * sequence. Each function depends only on its arguments, except the two date functions, which also
 * read the clock.
 */
#include "storage/InputRules.h"

#include <QChar>

#include <cstdio>
#include <ctime>

namespace quillon::backend {

namespace InputRules {

// Strips every byte up to 32 from both ends, which covers space, tab, CR, LF and every other C0
// control. Bytes of multibyte UTF-8 characters are all above 127, so they stay.
std::string Trim(const std::string& text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32)
        --e;
    return text.substr(b, e - b);
}

// After trimming, accepts an optional sign and then a decimal number, a $-prefixed hex number or a
// 0x hex number. A bare "-", "$" or "0x" is refused. The loop stops as soon as the magnitude
// passes 32 bits, so a long input cannot overflow value.
std::optional<long long> ParseClientInteger(const std::string& raw)
{
    const std::string text = Trim(raw);
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size())
        return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * base + d;
        if (value > 0xFFFFFFFFLL)
            return std::nullopt;
    }
    // Hexadecimal wraps into the signed 32-bit range like the client's
    // conversion does ($FFFFFFFF is -1); decimal must fit.
    if (base == 16 && value > 0x7FFFFFFFLL)
        value -= 0x100000000LL;
    // The sign is applied after the hex wrap. "$80000000" becomes -2147483648, "-$FFFFFFFF"
    // becomes -(-1) = 1, and decimal "-2147483648" reaches exactly the lowest int.
    if (negative)
        value = -value;
    // Decimal 4294967295 passes the loop's 32-bit check but is refused here.
    if (value > 2147483647LL || value < -2147483648LL)
        return std::nullopt;
    return value;
}

// Any form ParseClientInteger accepts works as a port, so "0x50" gives 80. Zero, negatives and
// values above 65535 give nullopt.
std::optional<int> ParsePort(const std::string& text)
{
    const auto v = ParseClientInteger(text);
    if (!v || *v < 1 || *v > 65535)
        return std::nullopt;
    return static_cast<int>(*v);
}

namespace {

// Decodes one UTF-8 sequence at i; returns the code point or -1 when invalid.
long DecodeUtf8(const std::string& s, std::size_t& i)
{
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int extra;
    long cp;
    if (c < 0x80) {
        ++i;
        return c;
    }
    // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF are refused outright. This rules out two-byte
    // overlongs and four-byte leads that could only encode values past U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        extra = 1;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        extra = 2;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        extra = 3;
        cp = c & 0x07;
    } else
        return -1;
    // The whole sequence must fit in s. With a two-byte lead at the last position, i + 1 equals
    // the size and the sequence is refused.
    if (i + extra >= s.size())
        return -1;
    for (int k = 1; k <= extra; ++k) {
        const unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80)
            return -1;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses three- and four-byte overlongs, values past U+10FFFF and UTF-16 surrogates.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return -1;
    // i advances only on success. On failure it stays at the lead byte, and each caller decides
    // how to step past it.
    i += extra + 1;
    return cp;
}

} // namespace

bool IsControlOrFormat(long cp)
{
    // Negative values, which the decoder uses for invalid UTF-8, and values beyond Unicode both
    // count as control.
    if (cp < 0 || cp > 0x10FFFF)
        return true;
    // Cc: C0, DEL, C1 (U+0085, U+009B among them). Cf: zero-width characters,
    // bidi embeddings, overrides, isolates and marks, the byte-order mark, the
    // soft hyphen, tags. Zl, Zp: the line and paragraph separators.
    switch (QChar::category(static_cast<char32_t>(cp))) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

bool IsPlainText(const std::string& text, std::size_t maxBytes)
{
    // The byte limit is checked before any decoding. After that, one invalid sequence or one
    // control, format or separator character refuses the whole text. The empty text passes.
    if (text.size() > maxBytes)
        return false;
    for (std::size_t i = 0; i < text.size();) {
        const long cp = DecodeUtf8(text, i);
        if (cp < 0 || IsControlOrFormat(cp))
            return false;
    }
    return true;
}

namespace {

// Escapes as EventText describes; with quoteMark, also '"'.
std::string Escape(const std::string& text, std::size_t maxBytes, bool quoteMark)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t next = i;
        const long cp = DecodeUtf8(text, next);
        std::string piece;
        char escaped[24];
        if (cp == '\\' || (quoteMark && cp == '"')) {
            piece = std::string("\\") + static_cast<char>(cp);
        } else if (cp < 0x20 || cp == 0x7F) { // also a byte that starts no UTF-8 character
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text[i]));
            piece = escaped;
            // Only one byte is consumed, because the next byte may start a valid character.
            next = i + 1;
        } else if (IsControlOrFormat(cp)) {
            std::snprintf(escaped, sizeof escaped, cp > 0xFFFF ? "\\U%08lX" : "\\u%04lX", cp);
            piece = escaped;
        } else {
            piece = text.substr(i, next - i);
        }
        if (out.size() + piece.size() > maxBytes)
            break;
        out += piece;
        i = next;
    }
    return out;
}

} // namespace

std::string EventText(const std::string& text, std::size_t maxBytes)
{
    return Escape(text, maxBytes, false);
}

std::string Quoted(const std::string& text)
{
    // With npos as the limit, nothing is cut.
    return '"' + Escape(text, std::string::npos, true) + '"';
}

std::string UtcIso(std::chrono::system_clock::time_point time)
{
    // The result has the same format as Event.time, and such strings sort by text in time order.
    const std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buf;
}

// Counts the UTF-16 code units the text would take: one per character below U+10000, two per
// character above it, and one for each byte that does not decode. A four-byte emoji counts 2.
std::size_t Utf16Length(const std::string& utf8)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const long cp = DecodeUtf8(utf8, i);
        if (cp < 0) {
            ++i;
            ++n;
            continue;
        }
        n += cp >= 0x10000 ? 2 : 1;
    }
    return n;
}

bool IsIsoDate(const std::string& text)
{
    // The digits are checked before stoi runs, so stoi cannot throw here.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9')
            return false;
    const int y = std::stoi(text.substr(0, 4)), m = std::stoi(text.substr(5, 2)),
              d = std::stoi(text.substr(8, 2));
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Years before 1900 are refused. A year divisible by 100 but not by 400 is not a leap year, so
    // its February has 28 days.
    if (y < 1900 || m < 1 || m > 12 || d < 1)
        return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

std::string TodayIso()
{
    // Uses local time, unlike UtcIso, so near midnight this date can differ from the UTC date.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return buf;
}

bool IsIdentifier(const std::string& text)
{
    // Accepts 1 to 64 ASCII letters, digits, underscores, dots or hyphens. Any byte above 127
    // fails, so non-ASCII names are refused.
    if (text.empty() || text.size() > 64)
        return false;
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '.' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace InputRules

} // namespace quillon::backend
