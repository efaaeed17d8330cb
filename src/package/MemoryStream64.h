// Growable in-memory byte stream with 64-bit size and position. It holds the
// inflated client package for as long as the package is open.
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace quillon {

class TMemoryStream64
{
public:
    TMemoryStream64() = default;
    explicit TMemoryStream64(QByteArray data) : m_data(std::move(data)) {}

    qint64 Size() const { return m_data.size(); }
    qint64 Position() const { return m_position; }
    // Any position from 0 up to the size (and beyond, for a later write) is
    // accepted; a negative one is refused.
    bool SetPosition(qint64 position);

    // Copies up to count bytes from the position and advances it; returns the
    // number of bytes copied (0 at or past the end, or for count <= 0).
    qint64 Read(void* buffer, qint64 count);
    // Writes count bytes at the position, growing the stream (a gap left by a
    // position past the end is zero-filled), and advances the position.
    qint64 Write(const void* buffer, qint64 count);
    // Makes the stream exactly size bytes long; new bytes are zero.
    void SetSize(qint64 size);

    const char* Memory() const { return m_data.constData(); }
    // Direct access for producers that fill the stream in place (inflate).
    QByteArray& Buffer() { return m_data; }
    const QByteArray& Bytes() const { return m_data; }
    // Gives the bytes away and leaves the stream empty.
    QByteArray TakeBytes();

private:
    QByteArray m_data;
    qint64 m_position = 0;
};

} // namespace quillon
