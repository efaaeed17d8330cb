// Unwrapping of the client package resource: an 8-byte little-endian signed
// size followed by a zlib stream that inflates to the container.
#pragma once

#include "package/MemoryStream64.h"

#include <QByteArray>

namespace quillon {

// Reads the wrapper from source at its current position and appends the
// inflated container to target. True iff exactly the announced number of
// bytes came out; data beyond them in the stream is ignored. A size of 0 or
// less, a wrapper shorter than 8 bytes, a zlib error or an early end yield
// false (the target may then hold a partial container).
bool DecompressSizedStream(TMemoryStream64& source, TMemoryStream64& target);
bool DecompressSizedStream(const char* data, qint64 size, TMemoryStream64& target);

// The write side: 8-byte size + zlib stream of the container.
QByteArray CompressSizedStream(const QByteArray& container, int level = 9);

} // namespace quillon
