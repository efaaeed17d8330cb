// Splitting of the comma-joined mapping columns that the mapping-list call
// returns, by the non-strict delimited-list rules the service's data was
// always read with.
#pragma once

#include <QString>
#include <QStringList>

namespace quillon {

// Non-strict rules: blanks and control characters (codes 1 to 32) before an
// entry are skipped; an entry that starts with the quote runs to the matching
// closing quote, a doubled quote inside standing for one (an unclosed quote
// runs to the end of the text); any other entry ends at the delimiter or at the
// first character with code 1 to 32; blanks after an entry are skipped; a
// delimiter that is the last character adds one empty entry; two delimiters in
// a row give an empty entry; an empty text gives no entry. A NUL character
// ends the text.
QStringList LoadDelimitedText(const QString& text, QChar delimiter = QLatin1Char(','),
                              QChar quote = QLatin1Char('"'));

} // namespace quillon
