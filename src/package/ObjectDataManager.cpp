/*
 * Reads a package container held in a memory stream: the constructor decodes the file header, then
 * path lookups walk field and header lists to reach items, and item handles read their data by
 * following a chain of blocks. Every record is decoded through the virtual ReadHeader, ReadField,
 * ReadItem and ReadBlock hooks, which use a Cursor over ReadBytes, so each read is checked against
 * the container size. Each public call leaves its outcome in m_return, and item calls also leave
 * it in the handle. Walks along lists and chains are bounded by WalkLimit and a set of visited
 * positions. The caching subclass keeps successfully decoded records by position.
 */
#include "package/ObjectDataManager.h"

#include "package/ObjectDataNameMatch.h"

#include <QStringList>
#include <QtEndian>
#include <cstring>
#include <type_traits>
#include <unordered_map>

namespace quillon {

using namespace objectdata;

namespace {

// The stream can only be positioned inside it or at its end.
inline bool Positionable(qint64 pos, qint64 size)
{
    // Equal to size is allowed so a cursor may sit at the end; any read from there then fails in
    // ReadBytes.
    return pos >= 0 && pos <= size;
}

} // namespace

// Reads consecutive values of one record; every read is checked against the
// container and fails as a whole when it is not complete. Each read names the
// status code it stands for; the first failure is kept (a record's reads stop
// there) and every later read fails at once.
class TObjectDataManager::Cursor
{
public:
    // seekFailed: the code when pos cannot be positioned at.
    Cursor(TObjectDataManager& owner, qint64 pos, qint64 seekFailed) : m_owner(owner), m_pos(pos)
    {
        // A missing stream or an out-of-range start marks the cursor failed at once, so every read
        // on it returns false and Failure() gives seekFailed.
        if (!owner.m_stream || !Positionable(pos, owner.m_stream->Size()))
            m_failure = seekFailed;
    }

    template <typename T> bool Value(T& out, qint64 failCode)
    {
        // All values are stored little endian; the raw bytes are decoded here, whatever the host
        // byte order.
        unsigned char raw[sizeof(T)];
        if (!Bytes(raw, sizeof(T), failCode))
            return false;
        // A double is turned around as its 64-bit integer pattern and then copied bit for bit into
        // out, so the stored bit pattern is kept exactly.
        if constexpr (std::is_same_v<T, double>) {
            const quint64 bits = qFromLittleEndian<quint64>(raw);
            std::memcpy(&out, &bits, sizeof out);
        } else {
            out = qFromLittleEndian<T>(raw);
        }
        return true;
    }
    // A name field: a length byte and 64 bytes of UTF-8. A length above 64
    // takes the 64 stored bytes followed by zero characters up to it.
    bool Name(QString& out, qint64 failCode)
    {
        unsigned char raw[kNameFieldSize];
        // The whole field is read even when the length byte is small, so the cursor always moves
        // past the full field.
        if (!Bytes(raw, kNameFieldSize, failCode))
            return false;
        const int len = raw[0];
        // Example: a length byte of 70 decodes all 64 stored bytes, and six NUL characters are
        // then appended so the string has 70 characters.
        out = QString::fromUtf8(reinterpret_cast<const char*>(raw + 1), qMin(len, kNameCapacity));
        if (len > kNameCapacity)
            out.append(QString(len - kNameCapacity, QChar(0)));
        return true;
    }
    // The code of the first failed read or positioning (0 while none failed).
    qint64 Failure() const { return m_failure; }

private:
    // The cursor moves forward only on success, so after a failure it stays at the failed field
    // and m_failure keeps the first code.
    bool Bytes(void* dst, qint64 n, qint64 failCode)
    {
        if (m_failure != 0)
            return false;
        if (!m_owner.ReadBytes(m_pos, dst, n)) {
            m_failure = failCode;
            return false;
        }
        m_pos += n;
        return true;
    }

    TObjectDataManager& m_owner;
    qint64 m_pos;
    qint64 m_failure = 0;
};

namespace {

// Empty counts as blank, but SplitPath never yields an empty component, so only components made of
// spaces, tabs or line breaks are rejected.
inline bool IsBlankComponent(const QString& s)
{
    for (QChar c : s)
        if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n')
            return false;
    return true;
}

// Both slash kinds separate, and empty pieces are dropped: "\\a//b/" gives ["a", "b"], and "" or
// "/" gives an empty list, which GetPathField takes as the default field.
QStringList SplitPath(const QString& path)
{
    QStringList parts;
    QString cur;
    for (QChar c : path) {
        if (c == u'/' || c == u'\\') {
            if (!cur.isEmpty())
                parts.append(cur);
            cur.clear();
        } else {
            cur.append(c);
        }
    }
    if (!cur.isEmpty())
        parts.append(cur);
    return parts;
}

} // namespace

// Open runs inside the constructor, so the object is in its final opened or failed state as soon
// as it exists.
TObjectDataManager::TObjectDataManager(TMemoryStream64* stream, const QString& /*name*/, quint8 id,
                                       bool /*onlyRead*/, bool createNew, bool autoFreeHandle)
    : m_stream(stream), m_autoFree(autoFreeHandle), m_defaultItemId(id), m_needCreateNew(createNew)
{
    Open();
}

// With m_autoFree set, the stream is deleted here even when Open failed, which the header comment
// relies on.
TObjectDataManager::~TObjectDataManager()
{
    // Closing rewrites the file header only after a write, which this reader
    // never performs.
    m_ioOpen = false;
    if (m_autoFree)
        delete m_stream;
}

qint64 TObjectDataManager::ContainerSize() const
{
    return m_stream ? m_stream->Size() : 0;
}

// Example: a 1000-byte container with 100-byte records gives a limit of 12. The extra 2 keeps the
// limit above zero even when the container is smaller than one record.
qint64 TObjectDataManager::WalkLimit(qint64 recordSize) const
{
    // Records of one kind never overlap in a sound container, so no list or
    // chain can have more members than fit into it.
    return ContainerSize() / recordSize + 2;
}

// Every piece of state is reset first, so a failed opening never leaves a partly filled header
// looking valid.
void TObjectDataManager::Open()
{
    m_return = status::PackageOk;
    m_fileHeader = TFileHeader();
    m_isOpened = false;
    if (!m_stream) {
        m_return = status::NotOpen;
        return;
    }
    // The stream is marked open before the createNew check, so ReadBytes works on any non-null
    // stream even when the package itself was refused.
    m_ioOpen = true;
    if (m_needCreateNew) {
        m_return = status::WriteRefused;
        return;
    }
    // The file header starts at position 0; an empty stream fails at the description read, not at
    // positioning.
    Cursor c(*this, 0, status::SeekZeroFailed);
    TFileHeader& h = m_fileHeader;
    if (!c.Name(h.FileDescription, status::BadDescription)) {
        m_return = c.Failure();
        return;
    }
    // The description is compared before any other field is decoded, so a stream of another kind
    // fails with BadDescription.
    if (h.FileDescription != QLatin1String(kFileDescription)) {
        m_return = status::BadDescription;
        return;
    }
    // Field by field in table order; the first failure names the field.
    m_isOpened = c.Value(h.MajorVer, status::MajorVerFailed) && c.Value(h.MinorVer, status::MinorVerFailed) &&
                 c.Value(h.CreateTime, status::CreateTimeFailed) &&
                 c.Value(h.LastModifyTime, status::LastModifyTimeFailed) &&
                 c.Value(h.RootHeaderCount, status::RootHeaderCountFailed) &&
                 c.Value(h.DefaultFieldPOS, status::DefaultFieldPosFailed) &&
                 c.Value(h.FirstHeaderPOS, status::FirstHeaderPosFailed) &&
                 c.Value(h.LastHeaderPOS, status::LastHeaderPosFailed) &&
                 c.Value(h.CurrentFieldPOS, status::CurrentFieldPosFailed) &&
                 c.Value(h.CurrentFieldLevel, status::CurrentFieldLevelFailed);
    // m_isOpened stays false on any failure, and LookupReady then refuses every lookup while
    // keeping this code.
    m_return = m_isOpened ? status::PackageOk : c.Failure();
}

bool TObjectDataManager::ReadBytes(qint64 pos, void* buffer, qint64 count)
{
    // Reads are refused after the destructor has cleared m_ioOpen, and when there is no stream.
    if (!m_ioOpen || !m_stream)
        return false;
    const qint64 size = m_stream->Size();
    if (!Positionable(pos, size))
        return false;
    // Comparing against size - pos avoids computing pos + count, which could overflow for a huge
    // count.
    if (count < 0 || count > size - pos)
        return false;
    const char* src = m_stream->Memory() + pos;
    char* dst = static_cast<char*>(buffer);
    while (count > 0) {
        // Copying in pieces of at most kMaxPiece keeps each memcpy length within what size_t can
        // hold.
        const qint64 piece = qMin(count, kMaxPiece);
        std::memcpy(dst, src, size_t(piece));
        src += piece;
        dst += piece;
        count -= piece;
    }
    return true;
}

// ---------------------------------------------------------------- records

bool TObjectDataManager::ReadHeader(qint64 pos, THeader& h)
{
    // The record is reset and its position stored before reading, so even a failed header carries
    // CurrentHeader and a Return code.
    h = THeader();
    h.CurrentHeader = pos;
    // The chained && stops at the first failed field, and the cursor keeps that field's code for
    // Return.
    Cursor c(*this, pos, status::HeaderSeekFailed);
    const bool ok =
        c.Value(h.NextHeader, status::HeaderNextFailed) && c.Value(h.PrevHeader, status::HeaderPrevFailed) &&
        c.Value(h.DataMainPOS, status::HeaderDataMainFailed) &&
        c.Value(h.CreateTime, status::HeaderCreateTimeFailed) &&
        c.Value(h.LastModifyTime, status::HeaderLastModifyTimeFailed) &&
        c.Value(h.ID, status::HeaderIdFailed) && c.Value(h.PositionID, status::HeaderPositionIdFailed) &&
        c.Value(h.UserProperty, status::HeaderUserPropertyFailed) && c.Name(h.Name, status::HeaderNameFailed);
    h.Return = ok ? status::HeaderOk : c.Failure();
    return ok;
}

bool TObjectDataManager::ReadField(qint64 pos, TField& f)
{
    f = TField();
    // The field's header is read through the virtual hook, so in the caching subclass it may come
    // from the header cache.
    if (!ReadHeader(pos, f.RHeader)) {
        f.Return = f.RHeader.Return;
        return false;
    }
    // The field body lives at the header's DataMainPOS, not straight after the header.
    Cursor c(*this, f.RHeader.DataMainPOS, status::FieldSeekFailed);
    const bool ok = c.Value(f.UpLevelFieldPOS, status::FieldUpLevelFailed) &&
                    c.Name(f.Description, status::FieldDescriptionFailed) &&
                    c.Value(f.HeaderCount, status::FieldHeaderCountFailed) &&
                    c.Value(f.FirstHeaderPOS, status::FieldFirstHeaderFailed) &&
                    c.Value(f.LastHeaderPOS, status::FieldLastHeaderFailed);
    f.Return = ok ? status::FieldOk : c.Failure();
    return ok;
}

bool TObjectDataManager::ReadItem(qint64 pos, TItem& it)
{
    it = TItem();
    if (!ReadHeader(pos, it.RHeader)) {
        it.Return = it.RHeader.Return;
        return false;
    }
    // As with fields, the item body is read at DataMainPOS, and it begins with its description
    // rather than an up-level position.
    Cursor c(*this, it.RHeader.DataMainPOS, status::ItemSeekFailed);
    const bool ok =
        c.Name(it.Description, status::ItemDescriptionFailed) && c.Value(it.ExtID, status::ItemExtIdFailed) &&
        c.Value(it.FirstBlockPOS, status::ItemFirstBlockFailed) &&
        c.Value(it.LastBlockPOS, status::ItemLastBlockFailed) && c.Value(it.Size, status::ItemSizeFailed) &&
        c.Value(it.BlockCount, status::ItemBlockCountFailed);
    it.Return = ok ? status::ItemOk : c.Failure();
    return ok;
}

bool TObjectDataManager::ReadBlock(qint64 pos, TItemBlock& b)
{
    b = TItemBlock();
    // A block has no separate header; all of its fields are read straight from pos.
    Cursor c(*this, pos, status::ItemSeekFailed);
    const bool ok = c.Value(b.IDFlags, status::BlockFlagsFailed) &&
                    c.Value(b.CurrentBlockPOS, status::BlockCurrentPosFailed) &&
                    c.Value(b.NextBlockPOS, status::BlockNextPosFailed) &&
                    c.Value(b.PrevBlockPOS, status::BlockPrevPosFailed) &&
                    c.Value(b.DataBlockPOS, status::BlockDataPosFailed) &&
                    c.Value(b.Size, status::BlockSizeFailed);
    b.Return = ok ? status::BlockOk : c.Failure();
    return ok;
}

// ---------------------------------------------------------------- search

bool TObjectDataManager::FindFirstHeader(const TField& field, const QString& name, quint8 id,
                                         HeaderSearch& search, THeader& found)
{
    // The search state is reset, so a HeaderSearch can be reused for a new field.
    search = HeaderSearch();
    // A field with no headers is reported as not found without reading FirstHeaderPOS.
    if (field.HeaderCount <= 0) {
        m_return = status::HeaderNotFound;
        return false;
    }
    search.next = field.FirstHeaderPOS;
    return FindNextHeader(name, id, search, found);
}

bool TObjectDataManager::FindNextHeader(const QString& name, quint8 id, HeaderSearch& search, THeader& found)
{
    // The list is circular and ends only on a header flagged last or only. A
    // corrupt list that never reaches one is cut off at the first header
    // visited twice (or when more headers were walked than can exist).
    const qint64 limit = WalkLimit(kHeaderSize);
    while (!search.done) {
        // The limit and the visited set both end the walk: the set catches a header reached twice,
        // and the limit bounds the walk regardless.
        if (qint64(search.visited.size()) >= limit || !search.visited.insert(search.next).second)
            break;
        THeader h;
        if (!ReadHeader(search.next, h)) {
            m_return = h.Return;
            search.done = true;
            return false;
        }
        // The next position is chosen before the match test, so a later FindNextHeader call with
        // the same search resumes after the header just found.
        if (IsLastHeader(h.PositionID))
            search.done = true;
        else
            search.next = h.NextHeader;
        // Both the kind byte and the name must match; the same name can appear once as a field and
        // once as an item.
        if (h.ID == id && ObjectNameMatches(name, h.Name)) {
            found = h;
            m_return = status::PackageOk;
            return true;
        }
    }
    // Reaching here means the walk ended or was cut off; both count as HeaderNotFound.
    search.done = true;
    m_return = status::HeaderNotFound;
    return false;
}

bool TObjectDataManager::LookupReady()
{
    if (!m_ioOpen || !m_stream) {
        m_return = status::NotOpen;
        return false;
    }
    // A package whose opening failed is not searched: its code (why the
    // opening failed) stays what ErrorNo reports.
    return m_isOpened;
}

bool TObjectDataManager::GetPathField(const QString& path, TField& field)
{
    // When LookupReady fails, m_return already holds NotOpen or the code from opening.
    if (!LookupReady())
        return false;
    TField cur;
    // Resolution always starts at the field the file header names as default.
    if (!ReadField(m_fileHeader.DefaultFieldPOS, cur)) {
        m_return = cur.Return;
        return false;
    }
    for (const QString& part : SplitPath(path)) {
        if (IsBlankComponent(part)) {
            m_return = status::BlankPathComponent;
            return false;
        }
        HeaderSearch search;
        THeader h;
        // Each component must name a field header inside the current field; on failure
        // FindFirstHeader has already set m_return.
        if (!FindFirstHeader(cur, part, kFieldID, search, h))
            return false;
        // The header's own position is the field's position, since the field record starts with
        // its header.
        if (!ReadField(h.CurrentHeader, cur)) {
            m_return = cur.Return;
            return false;
        }
    }
    field = cur;
    m_return = status::PackageOk;
    return true;
}

bool TObjectDataManager::GetFieldHeaders(const QString& path, std::vector<THeader>& headers)
{
    // headers is cleared first, but on a failure later in the walk it keeps the headers gathered
    // so far.
    headers.clear();
    TField field;
    if (!GetPathField(path, field))
        return false;
    HeaderSearch search;
    THeader h;
    // An empty field is a success with an empty list.
    if (field.HeaderCount <= 0) {
        m_return = status::PackageOk;
        return true;
    }
    search.next = field.FirstHeaderPOS;
    const qint64 limit = WalkLimit(kHeaderSize);
    while (!search.done) {
        // Unlike FindNextHeader, a cycle or an overlong list here is a failure, since the list
        // could not be given in full.
        if (qint64(search.visited.size()) >= limit || !search.visited.insert(search.next).second) {
            m_return = status::HeaderNotFound;
            return false;
        }
        if (!ReadHeader(search.next, h)) {
            m_return = h.Return;
            return false;
        }
        headers.push_back(h);
        if (IsLastHeader(h.PositionID))
            search.done = true;
        else
            search.next = h.NextHeader;
    }
    m_return = status::PackageOk;
    return true;
}

bool TObjectDataManager::GetItemAt(qint64 headerPos, TItem& item)
{
    if (!LookupReady())
        return false;
    // No ID or name check is made: whatever header and item body sit at headerPos are returned.
    if (!ReadItem(headerPos, item)) {
        m_return = item.Return;
        return false;
    }
    m_return = status::PackageOk;
    return true;
}

bool TObjectDataManager::ItemFind(const QString& path, const QString& item, TItem& found)
{
    TField field;
    if (!GetPathField(path, field))
        return false;
    HeaderSearch search;
    THeader h;
    // Several items may share a name; the loop goes through the matches in list order until one
    // has the ExtID given at construction.
    bool hit = FindFirstHeader(field, item, kItemID, search, h);
    while (hit) {
        TItem it;
        if (!ReadItem(h.CurrentHeader, it)) {
            m_return = it.Return;
            return false;
        }
        if (it.ExtID == m_defaultItemId) {
            found = it;
            m_return = status::PackageOk;
            return true;
        }
        hit = FindNextHeader(item, kItemID, search, h);
    }
    // Only the plain end of the list becomes ItemNotFound; a read failure along the way keeps its
    // own code.
    if (m_return == status::HeaderNotFound)
        m_return = status::ItemNotFound;
    return false;
}

bool TObjectDataManager::ItemExists(const QString& path, const QString& item)
{
    TItem it;
    return ItemFind(path, item, it);
}

// ---------------------------------------------------------------- items

bool TObjectDataManager::FailItem(TTMDBItemHandle& handle, qint64 code)
{
    // The code is stored both in the handle's item and in the package, so either can be asked.
    handle.Item.Return = code;
    m_return = code;
    return false;
}

bool TObjectDataManager::ChainEnds(const TItemBlock& first)
{
    // Reads walk the chain a piece at a time across calls; a chain that loops
    // back on itself would hand out the same bytes again and again, so it is
    // refused when the item is opened. A block that cannot be read ends the
    // check: the read that reaches it reports that block's code.
    std::unordered_set<qint64> visited;
    const qint64 limit = WalkLimit(kBlockSize);
    // The first block is already read by ItemOpen, so the walk starts from its NextBlockPOS.
    TItemBlock b = first;
    qint64 pos = first.CurrentBlockPOS;
    visited.insert(pos);
    while (!IsLastBlock(b.IDFlags)) {
        pos = b.NextBlockPOS;
        // Returning false marks a loop or an overlong chain; ItemOpen then refuses the item with
        // NoData.
        if (qint64(visited.size()) >= limit || !visited.insert(pos).second)
            return false;
        // Returning true here lets the item open; the read that later reaches this block fails
        // with that block's code.
        if (!ReadBlock(pos, b))
            return true;
    }
    return true;
}

bool TObjectDataManager::ItemOpen(const QString& path, const QString& item, TTMDBItemHandle& handle)
{
    // The handle is reset first, so after any failure OpenFlags is false and every item call on it
    // fails with ItemNotFound.
    handle = TTMDBItemHandle();
    TItem it;
    if (!ItemFind(path, item, it))
        return false;
    it.CurrentBlockSeekPOS = 0;
    it.CurrentFileSeekPOS = 0;
    // An item without blocks opens with both seek positions at zero and no current block; reads of
    // it return only zero bytes.
    if (it.BlockCount > 0) {
        TItemBlock first;
        if (!ReadBlock(it.FirstBlockPOS, first)) {
            m_return = first.Return;
            return false;
        }
        // The record's own position is taken from where it was read, not
        // from the stored value, so the cycle check cannot be misled.
        first.CurrentBlockPOS = it.FirstBlockPOS;
        if (!ChainEnds(first)) {
            m_return = status::NoData;
            return false;
        }
        it.CurrentItemBlock = first;
        // The file position starts at the first block's data, matching a block offset of 0.
        it.CurrentFileSeekPOS = first.DataBlockPOS;
    }
    it.Return = status::ItemOk;
    handle.Item = it;
    handle.Path = path;
    handle.Name = it.RHeader.Name;
    handle.Description = it.Description;
    handle.CreateTime = it.RHeader.CreateTime;
    handle.LastModifyTime = it.RHeader.LastModifyTime;
    // ItemExtID is always the package's default id, which ItemFind matched against the item's
    // ExtID.
    handle.ItemExtID = m_defaultItemId;
    handle.OpenFlags = true;
    m_return = status::PackageOk;
    return true;
}

bool TObjectDataManager::ItemCreate(const QString&, const QString&, const QString&, TTMDBItemHandle& handle)
{
    handle = TTMDBItemHandle();
    // Creation always fails with WriteRefused, leaving a closed handle.
    m_return = status::WriteRefused;
    return false;
}

bool TObjectDataManager::ItemAutoConnect(const QString& path, const QString& item, const QString& description,
                                         TTMDBItemHandle& handle)
{
    // The lookup runs twice when the item exists; with the caching subclass the second pass is
    // served from the caches.
    if (ItemExists(path, item))
        return ItemOpen(path, item, handle);
    return ItemCreate(path, item, description, handle);
}

bool TObjectDataManager::ItemWrite(TTMDBItemHandle& handle, const void*, qint64)
{
    // A handle that was never opened reports ItemNotFound before any write is refused.
    if (!handle.OpenFlags)
        return FailItem(handle, status::ItemNotFound);
    return FailItem(handle, status::WriteRefused);
}

bool TObjectDataManager::ItemRead(TTMDBItemHandle& handle, void* buffer, qint64 count)
{
    if (!handle.OpenFlags)
        return FailItem(handle, status::ItemNotFound);
    TItem& it = handle.Item;
    // A negative stored size or request is refused before anything is read.
    if (it.Size < 0 || count < 0)
        return FailItem(handle, status::NoData);
    // count is limited by the item's total size, not by what remains after the current position; a
    // request past the end runs off the last block and fails with NoData.
    count = qMin(count, it.Size);
    // A zero-byte read succeeds and leaves the position unchanged, even for an item without
    // blocks.
    if (count == 0) {
        it.Return = status::ItemOk;
        return true;
    }
    if (it.BlockCount <= 0)
        return FailItem(handle, status::NoData);

    // Work on copies: a failed read leaves the position where it was.
    TItemBlock block = it.CurrentItemBlock;
    qint64 offset = it.CurrentBlockSeekPOS;
    // The stored offset is checked against the stored block, since the handle may have been
    // changed by its caller.
    if (offset < 0 || block.Size < 0 || offset > block.Size)
        return FailItem(handle, status::OffsetBeyondBlock);

    char* dst = static_cast<char*>(buffer);
    qint64 remaining = count;
    qint64 steps = 0;
    const qint64 limit = WalkLimit(kBlockSize);
    for (;;) {
        // An offset equal to the block size means the block is used up, which also covers a seek
        // that landed exactly at the end of a block.
        if (offset == block.Size) {
            // Used up: move on along the chain (zero-size blocks are passed).
            if (IsLastBlock(block.IDFlags) || ++steps > limit)
                return FailItem(handle, status::NoData);
            const qint64 next = block.NextBlockPOS;
            if (!ReadBlock(next, block))
                return FailItem(handle, block.Return);
            // The block's position is taken from where it was read, as in ItemOpen, so later walks
            // back from it start from the right place.
            block.CurrentBlockPOS = next;
            if (block.Size < 0)
                return FailItem(handle, status::OffsetBeyondBlock);
            offset = 0;
            continue;
        }
        const qint64 take = qMin(block.Size - offset, remaining);
        qint64 from = 0;
        // The data position plus the offset is checked for overflow before ReadBytes, which then
        // checks the range against the container.
        if (block.DataBlockPOS < 0 || __builtin_add_overflow(block.DataBlockPOS, offset, &from) ||
            !ReadBytes(from, dst, take))
            return FailItem(handle, status::DataReadFailed);
        dst += take;
        remaining -= take;
        offset += take;
        if (remaining == 0)
            break;
    }
    // The handle is updated only after every piece was copied, so a failed read leaves the
    // position as it was, although the buffer may be partly written.
    it.CurrentItemBlock = block;
    it.CurrentBlockSeekPOS = offset;
    it.CurrentFileSeekPOS = block.DataBlockPOS + offset;
    it.Return = status::ItemOk;
    m_return = status::PackageOk;
    return true;
}

bool TObjectDataManager::ItemSeek(TTMDBItemHandle& handle, qint64 position)
{
    if (!handle.OpenFlags)
        return FailItem(handle, status::ItemNotFound);
    TItem& it = handle.Item;
    // Negative positions fail with SeekFailed, and positions past the end with WriteRefused.
    if (position < 0)
        return FailItem(handle, status::SeekFailed);
    if (position > it.Size) {
        // Would extend the item with zero bytes: a write.
        return FailItem(handle, status::WriteRefused);
    }
    // An item without blocks can only be at position 0.
    if (it.BlockCount <= 0) {
        if (position != 0)
            return FailItem(handle, status::NoData);
        it.CurrentBlockSeekPOS = 0;
        it.Return = status::ItemOk;
        return true;
    }

    TItemBlock block;
    qint64 offset = 0;
    // Seeking to the very end goes straight to the last block, at an offset equal to its size.
    if (position == it.Size && position > 0) {
        if (!ReadBlock(it.LastBlockPOS, block))
            return FailItem(handle, block.Return);
        block.CurrentBlockPOS = it.LastBlockPOS;
        if (block.Size < 0)
            return FailItem(handle, status::OffsetBeyondBlock);
        offset = block.Size;
    } else {
        if (!ReadBlock(it.FirstBlockPOS, block))
            return FailItem(handle, block.Return);
        block.CurrentBlockPOS = it.FirstBlockPOS;
        qint64 rest = position;
        qint64 steps = 0;
        const qint64 limit = WalkLimit(kBlockSize);
        // Using > keeps a position that falls on a block boundary at the end of the earlier block.
        // Example: block sizes 10 and 10 with position 15 give rest 5 in the second block, while
        // position 10 stays at offset 10 in the first block, and ItemRead then moves on.
        while (rest > block.Size) {
            if (block.Size < 0)
                return FailItem(handle, status::OffsetBeyondBlock);
            // Running off the last block means the stored sizes add up to less than the item's
            // Size; this is reported as NoData.
            if (IsLastBlock(block.IDFlags) || ++steps > limit)
                return FailItem(handle, status::NoData);
            rest -= block.Size;
            const qint64 next = block.NextBlockPOS;
            if (!ReadBlock(next, block))
                return FailItem(handle, block.Return);
            block.CurrentBlockPOS = next;
        }
        offset = rest;
    }
    // The block's data position comes from the container: one near the top
    // of the range plus the offset inside the block is no position at all.
    qint64 filePos = 0;
    if (__builtin_add_overflow(block.DataBlockPOS, offset, &filePos))
        return FailItem(handle, status::OffsetBeyondBlock);
    it.CurrentItemBlock = block;
    it.CurrentBlockSeekPOS = offset;
    it.CurrentFileSeekPOS = filePos;
    it.Return = status::ItemOk;
    m_return = status::PackageOk;
    return true;
}

qint64 TObjectDataManager::ItemGetPos(TTMDBItemHandle& handle)
{
    if (!handle.OpenFlags) {
        FailItem(handle, status::ItemNotFound);
        return 0;
    }
    TItem& it = handle.Item;
    // An item without blocks reports position 0 and NoData in the handle, while m_return is left
    // as it was.
    if (it.BlockCount <= 0) {
        it.Return = status::NoData;
        return 0;
    }
    // The offset inside the current block plus the sizes of the blocks
    // before it, walking back to the first block.
    qint64 pos = it.CurrentBlockSeekPOS;
    TItemBlock block = it.CurrentItemBlock;
    std::unordered_set<qint64> visited;
    // The current block is marked visited first, so a previous pointer back to it is caught as a
    // loop.
    visited.insert(block.CurrentBlockPOS);
    const qint64 limit = WalkLimit(kBlockSize);
    // The walk stops at the block flagged first, not at FirstBlockPOS, so it relies on the flags
    // in the chain.
    while (!IsFirstBlock(block.IDFlags)) {
        const qint64 prev = block.PrevBlockPOS;
        if (qint64(visited.size()) >= limit || !visited.insert(prev).second) {
            FailItem(handle, status::NoData);
            return 0;
        }
        if (!ReadBlock(prev, block)) {
            FailItem(handle, block.Return);
            return 0;
        }
        block.CurrentBlockPOS = prev;
        // Negative sizes and a sum that would overflow fail with OffsetBeyondBlock.
        if (block.Size < 0 || __builtin_add_overflow(pos, block.Size, &pos)) {
            FailItem(handle, status::OffsetBeyondBlock);
            return 0;
        }
    }
    it.Return = status::ItemOk;
    return pos;
}

// ---------------------------------------------------------------- cache

struct TObjectDataManagerOfCache::Caches
{
    // Each table is keyed by the record's position in the container and holds the record as
    // decoded there.
    std::unordered_map<qint64, THeader> FHeaderCache;
    std::unordered_map<qint64, TField> FFieldCache;
    std::unordered_map<qint64, TItem> FItemCache;
    std::unordered_map<qint64, TItemBlock> FItemBlockCache;
};

TObjectDataManagerOfCache::~TObjectDataManagerOfCache() = default;

TObjectDataManagerOfCache::Caches& TObjectDataManagerOfCache::CacheTables()
{
    // The tables are made on first use, so a package that never reads a record allocates none.
    if (!m_caches)
        m_caches = std::make_unique<Caches>();
    return *m_caches;
}

std::unique_ptr<TObjectDataManagerOfCache>
TObjectDataManagerOfCache::CreateAsStream(TMemoryStream64* stream, const QString& name, quint8 id,
                                          bool onlyRead, bool createNew, bool autoFreeHandle)
{
    // The stream is opened during construction; the caller checks IsOpened and ErrorNo on the
    // result.
    return std::make_unique<TObjectDataManagerOfCache>(stream, name, id, onlyRead, createNew, autoFreeHandle);
}

namespace {
template <typename Map, typename Rec, typename Reader>
bool CachedRead(Map& map, qint64 pos, Rec& out, Reader read)
{
    // Only successful reads are stored, so a record that failed is read and decoded again on each
    // request.
    auto found = map.find(pos);
    if (found != map.end()) {
        out = found->second;
        return true;
    }
    if (!read())
        return false;
    // emplace after a miss never replaces an entry; the record stored is the one just decoded into
    // out.
    map.emplace(pos, out);
    return true;
}
} // namespace

bool TObjectDataManagerOfCache::ReadHeader(qint64 pos, THeader& header)
{
    return CachedRead(CacheTables().FHeaderCache, pos, header,
                      [&] { return TObjectDataManager::ReadHeader(pos, header); });
}

bool TObjectDataManagerOfCache::ReadField(qint64 pos, TField& field)
{
    // The base ReadField reads its header through the virtual hook, so the field's header also
    // lands in the header cache.
    return CachedRead(CacheTables().FFieldCache, pos, field,
                      [&] { return TObjectDataManager::ReadField(pos, field); });
}

bool TObjectDataManagerOfCache::ReadItem(qint64 pos, TItem& item)
{
    return CachedRead(CacheTables().FItemCache, pos, item,
                      [&] { return TObjectDataManager::ReadItem(pos, item); });
}

bool TObjectDataManagerOfCache::ReadBlock(qint64 pos, TItemBlock& block)
{
    // ReadBlock results are cached as read; the CurrentBlockPOS that callers set afterwards is on
    // their copy and does not reach the cache.
    return CachedRead(CacheTables().FItemBlockCache, pos, block,
                      [&] { return TObjectDataManager::ReadBlock(pos, block); });
}

} // namespace quillon
