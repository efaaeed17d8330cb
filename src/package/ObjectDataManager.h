// Read side of the client package container: opening, path resolution, item
// lookup and item reads. Every outcome is a Boolean plus a status code kept
// in the records, the item handle and the package (ErrorNo); nothing throws.
//
// The container comes from outside the program's control (a resource that
// may be damaged or replaced), so every walk along a list or a block chain is
// bounded and every position is checked against the container before it is
// read: a corrupt container yields a status code, never a hang or a read
// outside the buffer.
#pragma once

#include "package/MemoryStream64.h"
#include "package/ObjectDataFormat.h"

#include <QString>
#include <memory>
#include <unordered_set>
#include <vector>

namespace quillon {

class TObjectDataManager
{
public:
    // Opens the container held in stream (CreateAsStream). name and onlyRead
    // are accepted and ignored (this class only reads); id is the ExtID item
    // lookups require. With createNew false the
    // container is read from position 0; with autoFreeHandle the package
    // takes the stream over and frees it when it is destroyed, whether the
    // opening succeeded or not (so a failed opening leaks nothing).
    // Construction never fails:
    // IsOpened() and ErrorNo() tell the outcome. This class has no write
    // path (the writer is ObjectDataWriter): createNew true fails with -909
    // and every write is refused with -909.
    TObjectDataManager(TMemoryStream64* stream, const QString& name, quint8 id, bool onlyRead, bool createNew,
                       bool autoFreeHandle);
    virtual ~TObjectDataManager();

    TObjectDataManager(const TObjectDataManager&) = delete;
    TObjectDataManager& operator=(const TObjectDataManager&) = delete;

    qint64 ErrorNo() const { return m_return; }
    bool IsOpened() const { return m_isOpened; }
    const TFileHeader& FileHeader() const { return m_fileHeader; }
    // Size of the container in bytes; no item can hold more data than this.
    qint64 ContainerSize() const;

    // Path to field. Separators "/" and "\", runs of them count as one,
    // leading and trailing ones are ignored; "" and "/" are the default field.
    bool GetPathField(const QString& path, TField& field);
    // Headers of the field named by path, in list order.
    bool GetFieldHeaders(const QString& path, std::vector<THeader>& headers);
    // The item announced by the header at headerPos (as listed above).
    bool GetItemAt(qint64 headerPos, TItem& item);

    bool ItemExists(const QString& path, const QString& item);
    // Lookup without opening (the item record of the first match).
    bool ItemFind(const QString& path, const QString& item, TItem& found);
    bool ItemOpen(const QString& path, const QString& item, TTMDBItemHandle& handle);
    bool ItemCreate(const QString& path, const QString& item, const QString& description,
                    TTMDBItemHandle& handle);
    bool ItemAutoConnect(const QString& path, const QString& item, const QString& description,
                         TTMDBItemHandle& handle);

    bool ItemRead(TTMDBItemHandle& handle, void* buffer, qint64 count);
    bool ItemWrite(TTMDBItemHandle& handle, const void* buffer, qint64 count);
    bool ItemSeek(TTMDBItemHandle& handle, qint64 position);
    bool ItemSeekStart(TTMDBItemHandle& handle) { return ItemSeek(handle, 0); }
    bool ItemSeekLast(TTMDBItemHandle& handle) { return ItemSeek(handle, ItemGetSize(handle)); }
    qint64 ItemGetPos(TTMDBItemHandle& handle);
    qint64 ItemGetSize(const TTMDBItemHandle& handle) const
    {
        return handle.OpenFlags ? handle.Item.Size : 0;
    }

protected:
    // Record hooks: the caching package overrides them. Each reads the record
    // at pos, sets the record's Return and reports success.
    virtual bool ReadHeader(qint64 pos, THeader& header);
    virtual bool ReadField(qint64 pos, TField& field);
    virtual bool ReadItem(qint64 pos, TItem& item);
    virtual bool ReadBlock(qint64 pos, TItemBlock& block);

private:
    class Cursor;
    struct HeaderSearch
    {
        qint64 next = 0;
        bool done = false;
        std::unordered_set<qint64> visited;
    };

    void Open();
    bool ReadBytes(qint64 pos, void* buffer, qint64 count);
    bool FindFirstHeader(const TField& field, const QString& name, quint8 id, HeaderSearch& search,
                         THeader& found);
    bool FindNextHeader(const QString& name, quint8 id, HeaderSearch& search, THeader& found);
    bool LookupReady();
    bool FailItem(TTMDBItemHandle& handle, qint64 code);
    bool ChainEnds(const TItemBlock& first);
    qint64 WalkLimit(qint64 recordSize) const;

    TMemoryStream64* m_stream = nullptr;
    bool m_autoFree = false;
    bool m_ioOpen = false;
    quint8 m_defaultItemId = 0;
    bool m_needCreateNew = false;
    bool m_isOpened = false;
    TFileHeader m_fileHeader;
    qint64 m_return = status::PackageOk;
};

// The package as the program uses it: every decoded record is kept by its
// position, so repeated path resolutions and lookups touch the container only
// once per record.
class TObjectDataManagerOfCache : public TObjectDataManager
{
public:
    using TObjectDataManager::TObjectDataManager;
    ~TObjectDataManagerOfCache() override;

    static std::unique_ptr<TObjectDataManagerOfCache> CreateAsStream(TMemoryStream64* stream,
                                                                     const QString& name, quint8 id,
                                                                     bool onlyRead, bool createNew,
                                                                     bool autoFreeHandle);

protected:
    bool ReadHeader(qint64 pos, THeader& header) override;
    bool ReadField(qint64 pos, TField& field) override;
    bool ReadItem(qint64 pos, TItem& item) override;
    bool ReadBlock(qint64 pos, TItemBlock& block) override;

private:
    struct Caches;
    std::unique_ptr<Caches> m_caches;
    Caches& CacheTables();
};

} // namespace quillon
