/*
 * Splits a text into entries by walking one index, p, from the start to the first NUL or the end.
 */
#include "model/DelimitedText.h"

namespace quillon {

namespace {

bool IsBlank(QChar c)
{
    // NUL is left out because it ends the text; 32 is the space.
    return c.unicode() >= 1 && c.unicode() <= 32;
}

} // namespace

QStringList LoadDelimitedText(const QString& text, QChar delimiter, QChar quote)
{
    QStringList list;
    // The text ends at its first NUL, as the character buffer it came in did.
    const qsizetype nul = text.indexOf(QChar(0));
    const qsizetype end = nul < 0 ? text.size() : nul;
    qsizetype p = 0;
    // Past the end this gives NUL, so the quote check at p + 1 needs no bounds test.
    const auto at = [&](qsizetype i) { return i < end ? text.at(i) : QChar(0); };

    while (p < end && IsBlank(at(p)))
        ++p;
    while (p < end) {
        QString entry;
        if (at(p) == quote) {
            ++p;
            while (p < end) {
                if (at(p) == quote) {
                    // A doubled quote stands for one quote: "a""b" gives a"b.
                    if (at(p + 1) == quote) {
                        entry += quote;
                        p += 2;
                        continue;
                    }
                    ++p; // closing quote
                    break;
                }
                entry += at(p++);
            }
        } else {
            const qsizetype start = p;
            // A blank ends an unquoted entry, so a b gives two entries, "a" and "b".
            while (p < end && !IsBlank(at(p)) && at(p) != delimiter)
                ++p;
            entry = text.mid(start, p - start);
        }
        list << entry;
        while (p < end && IsBlank(at(p)))
            ++p;
        // In "a,,b" the second comma starts an unquoted entry of length zero, which gives the
        // empty entry between them.
        if (at(p) == delimiter) {
            if (p + 1 >= end)
                list << QString();
            do {
                ++p;
            } while (p < end && IsBlank(at(p)));
        }
    }
    return list;
}

} // namespace quillon
