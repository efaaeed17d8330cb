// The update address travels as hexadecimal text of its DES-ECB encryption.
// The key is the key text's bytes, zero-filled (or cut) to 8 bytes; parity bits
// are ignored. The plain text is padded at the end with bytes whose value is the
// pad length (1..7) up to a multiple of 8, nothing when it already is one: the
// client strips every trailing byte of value 0..8, so this recovers the address
// exactly as long as the address itself does not end in such a byte (it cannot:
// stored addresses hold no control characters).
#pragma once

#include <string>

namespace quillon::backend {

namespace UpdateAddressCipher {

std::string EncryptToHex(const std::string& plain, const std::string& keyText);

} // namespace UpdateAddressCipher

} // namespace quillon::backend
