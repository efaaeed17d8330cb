// The reversible encoding of remembered settings values: three Base64 steps.
#pragma once

#include <QString>

namespace quillon {

// One step: Base64 (RFC 4648, "=" padding) of the UTF-8 bytes, with CR LF after
// every 76 output characters except at the very end.
QString Base64EncodeStep(const QString& text);
// One step back: characters outside the alphabet are skipped, bits of an
// incomplete last group that do not fill a byte are dropped; never fails.
QString Base64DecodeStep(const QString& text);

// Three encoding steps. For texts of up to 30 UTF-8 bytes the result is one
// line. Longer texts would get line breaks from the last step, which an INI
// value cannot hold; those breaks are left out of the result (decoding skips
// them anyway), so every value fits on one line and reads back unchanged.
QString EncodeSetting(const QString& text);
QString DecodeSetting(const QString& text);

} // namespace quillon
