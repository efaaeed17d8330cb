// The tunnel client's file beside the program: it must hold exactly the
// packed item, byte for byte. Real-time protection watches exactly such a
// file (a program written out by another one), and may delete, empty or
// replace it, or refuse to run it; whatever it leaves is never run.
#pragma once

#include "platform/HeldFile.h"

#include <QByteArray>
#include <QString>
#include <string>

namespace quillon {

// What the packed item holds: its size and SHA-256. Unknown until the item
// has been read once.
struct ClientFileDigest
{
    qint64 size = -1;
    QByteArray sha256;

    bool IsKnown() const { return size >= 0; }
    bool operator==(const ClientFileDigest&) const = default;
    static ClientFileDigest Of(const QByteArray& bytes);
};

// How the file stands against the digest.
enum class ClientFileState {
    Same,       // exactly the packed item
    Missing,    // not there
    Empty,      // there, but empty
    Changed,    // there, with other bytes
    Unreadable, // there, but it may not be opened
};

// Opens path through held (left open when the file is the same, so that it
// can be started as it was checked), reads it whole and compares it with
// expected. error and code: the system's words and code when it cannot be
// opened or read.
ClientFileState CheckClientFile(const QString& path, const ClientFileDigest& expected,
                                platform::HeldFile& held, std::string* error = nullptr, int* code = nullptr);

// The words of a runner whose client was not started because its file was
// not the packed item (the start failure's reason).
QString ClientFileStateWords(ClientFileState state);

} // namespace quillon
