/*
 * Wraps one package item in a positioned stream. It connects the handle once and passes every
 * read, seek and write through to the package's item calls on that handle.
 */
#include "package/ItemStream.h"

namespace quillon {

TItemStream::TItemStream(TObjectDataManager& package, const QString& dbPath, const QString& dbItem)
    : m_package(package)
{
    m_package.ItemAutoConnect(dbPath, dbItem, dbItem, m_handle);
    if (m_handle.OpenFlags)
        m_package.ItemSeekStart(m_handle);
}

qint64 TItemStream::Read(void* buffer, qint64 count)
{
    if (count <= 0 || !m_handle.OpenFlags)
        return 0;
    const qint64 left = GetSize() - m_pos;
    if (left <= 0)
        return 0;
    // A request is clamped to the bytes left before the item's end.
    count = qMin(count, left);
    if (!m_package.ItemRead(m_handle, buffer, count))
        return 0;
    m_pos += count;
    return count;
}

qint64 TItemStream::Seek(qint64 offset, Origin origin)
{
    qint64 base = 0;
    if (origin == Origin::Current)
        base = m_pos;
    else if (origin == Origin::End)
        base = GetSize();
    qint64 target = 0;
    // A base plus offset that overflows qint64 is refused without calling the package, leaving
    // m_pos as it was.
    if (!__builtin_add_overflow(base, offset, &target) && m_package.ItemSeek(m_handle, target))
        m_pos = target;
    return Position();
}

qint64 TItemStream::Write(const void* buffer, qint64 count)
{
    if (count <= 0)
        return 0;
    return m_package.ItemWrite(m_handle, buffer, count) ? count : 0;
}

} // namespace quillon
