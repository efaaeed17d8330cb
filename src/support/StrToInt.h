// Whole numbers as the class library's StrToInt reads them, so that an entry
// such as "+80" or "$50" means what a user of the original program expects.
#pragma once

#include <QString>

namespace quillon {

// Leading blanks, an optional sign, then decimal digits or hexadecimal digits
// after "$", "0x", "0X", "x" or "X"; nothing may follow. Decimal values must
// fit a signed 32-bit integer; hexadecimal ones may use all 32 bits and wrap
// ("$FFFFFFFF" is -1). False, with value untouched, for anything else.
bool TryStrToInt(const QString& text, int& value);

} // namespace quillon
