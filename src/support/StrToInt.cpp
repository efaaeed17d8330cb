/*
 * Parses a signed 32-bit integer from Pascal-style text by hand, accepting leading spaces, a sign
 * and a hexadecimal prefix. It accumulates the magnitude in 64 bits, so overflow is caught digit
 * by digit before the final wrap to int.
 */
#include "support/StrToInt.h"

#include <cstdint>

namespace quillon {

bool TryStrToInt(const QString& text, int& value)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    bool hex = false;
    // A lone leading "0" not followed by x or X stays a decimal digit.
    if (i < n &&
        (text[i] == QLatin1Char('$') || text[i] == QLatin1Char('x') || text[i] == QLatin1Char('X'))) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0') &&
               (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        hex = true;
        i += 2;
    }
    // A sign or prefix with no digits after it is rejected, as is an empty or all-blank text.
    if (i >= n)
        return false;

    // Negative decimals may reach 2147483648 so that "-2147483648" parses. Hexadecimal allows all
    // 32 bits whatever the sign, so "-$FFFFFFFF" wraps to 1.
    const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 2147483648ull : 2147483647ull);
    std::uint64_t magnitude = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return false;
        magnitude = magnitude * (hex ? 16 : 10) + std::uint64_t(digit);
        if (magnitude > limit)
            return false;
    }
    // Two's complement wrap, as 32-bit arithmetic does.
    std::uint32_t bits = std::uint32_t(magnitude);
    if (negative)
        bits = 0u - bits;
    value = std::int32_t(bits);
    return true;
}

} // namespace quillon
