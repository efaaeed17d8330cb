// Whole numbers in the Pascal-style notations users of the program may type
// or a service may send: "+80", "$50" and "0x50" besides plain digits.
#pragma once

#include <QString>

namespace quillon {

// Leading blanks, an optional sign, then decimal digits or hexadecimal digits
// after "$", "0x", "0X", "x" or "X"; nothing may follow. Decimal values must
// fit a signed 32-bit integer; hexadecimal ones may use all 32 bits and wrap
// ("$FFFFFFFF" is -1). False, with value untouched, for anything else.
bool TryStrToInt(const QString& text, int& value);

} // namespace quillon
