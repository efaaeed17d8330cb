// Decryption of the upgrade information address handed out by the platform
// service: hexadecimal text of the DES (ECB) encryption of the address.
#pragma once

#include <QString>
#include <stdexcept>

namespace quillon {

// Raised by HexToInt for a character that is not a hexadecimal digit; what()
// is "Error: not a Hex String".
class HexStringError : public std::runtime_error
{
public:
    HexStringError();
    QString Message() const { return QString::fromUtf8(what()); }
};

// Value of a text of hexadecimal digits (upper or lower case).
// Throws HexStringError at the first character that is not a digit and for a
// value that does not fit in an int (above 7FFFFFFF).
int HexToInt(QStringView digits);

// Decrypts text (two hexadecimal digits per byte) with DES in ECB mode under
// keyText (its bytes zero-filled to 8, parity bits ignored). A last unpaired
// digit and a trailing incomplete block are ignored; every trailing byte of
// value 0 to 8 is removed from the result. Throws HexStringError.
QString HexDesDecrypt(const QString& text, const QString& keyText);

} // namespace quillon
