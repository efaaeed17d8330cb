/*
 * Keeps bytes in one QByteArray with a separate position. Writes past the end grow the array
 * through SetSize, which zero-fills new bytes and pulls the position back when the array shrinks.
 */
#include "package/MemoryStream64.h"

#include <cstring>

namespace quillon {

bool TMemoryStream64::SetPosition(qint64 position)
{
    if (position < 0)
        return false;
    m_position = position;
    return true;
}

qint64 TMemoryStream64::Read(void* buffer, qint64 count)
{
    if (count <= 0 || m_position >= Size())
        return 0;
    const qint64 n = qMin(count, Size() - m_position);
    std::memcpy(buffer, m_data.constData() + m_position, size_t(n));
    m_position += n;
    return n;
}

qint64 TMemoryStream64::Write(const void* buffer, qint64 count)
{
    if (count <= 0)
        return 0;
    // A write of 2 bytes at position 10 of a 4-byte stream grows it to 12 bytes, with bytes 4 to 9
    // zero.
    const qint64 end = m_position + count;
    if (end > Size())
        SetSize(end);
    std::memcpy(m_data.data() + m_position, buffer, size_t(count));
    m_position = end;
    return count;
}

void TMemoryStream64::SetSize(qint64 size)
{
    const qint64 old = Size();
    m_data.resize(qsizetype(size));
    if (size > old)
        std::memset(m_data.data() + old, 0, size_t(size - old));
    if (m_position > size)
        m_position = size;
}

QByteArray TMemoryStream64::TakeBytes()
{
    QByteArray out = std::move(m_data);
    // The moved-from array is reset to a fresh empty one.
    m_data = QByteArray();
    m_position = 0;
    return out;
}

} // namespace quillon
