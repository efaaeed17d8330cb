// A read stream over one item of an open client package.
#pragma once

#include "package/ObjectDataManager.h"

namespace quillon {

class TItemStream
{
public:
    enum class Origin { Beginning, Current, End };

    // Connects to the item (the item name serves as description should it
    // have to be created, which a read-only package refuses) and positions
    // it at 0. A missing item gives a stream of size 0.
    TItemStream(TObjectDataManager& package, const QString& dbPath, const QString& dbItem);

    qint64 GetSize() const { return m_package.ItemGetSize(m_handle); }
    qint64 Position() { return m_package.ItemGetPos(m_handle); }
    // Reads at most the bytes left before the end; returns the count read,
    // 0 at the end, for count <= 0 or when the read failed.
    qint64 Read(void* buffer, qint64 count);
    // Returns the position after the seek (unchanged when it was refused).
    qint64 Seek(qint64 offset, Origin origin);
    // Refused on a read-only package: returns 0.
    qint64 Write(const void* buffer, qint64 count);

    const TTMDBItemHandle& Handle() const { return m_handle; }

private:
    TObjectDataManager& m_package;
    TTMDBItemHandle m_handle;
    // The position kept along with every successful read and seek, so that a
    // read in small pieces does not walk the block chain back each time.
    qint64 m_pos = 0;
};

} // namespace quillon
