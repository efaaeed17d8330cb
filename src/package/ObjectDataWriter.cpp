/*
 * Builds a package container in memory. The constructor reserves the file header and creates the
 * two root fields, and each later record is given space at the end of the buffer, kept in a map
 * under its position and linked into its parent's circular list. After every change Flush encodes
 * the file header and every record again at its own position, so the buffer always matches the
 * maps. FieldAtPath and AddItem are built on these calls, and Wrapped compresses the finished
 * buffer.
 */
#include "package/ObjectDataWriter.h"

#include "package/DecompressSizedStream.h"

#include <QDateTime>
#include <QStringList>
#include <QtEndian>
#include <cstring>
#include <type_traits>

namespace quillon {

using namespace objectdata;

namespace {

// Writes v little-endian at dst and returns the byte after it. A double goes out as the
// little-endian bytes of its 64-bit pattern, because qToLittleEndian is used here only with
// integer types.
template <typename T> char* Put(char* dst, T v)
{
    if constexpr (std::is_same_v<T, double>) {
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        qToLittleEndian<quint64>(bits, dst);
    } else {
        qToLittleEndian<T>(v, dst);
    }
    return dst + sizeof(T);
}

// At Unix time zero this gives 25569.0, and at noon of that day it gives 25569.5.
double NowAsDays()
{
    // Days since 30 December 1899, the fraction being the time of day.
    return double(QDateTime::currentMSecsSinceEpoch()) / 86400000.0 + 25569.0;
}

// Backslashes count as separators and empty parts are dropped, so "\a//b/" gives {"a", "b"} and
// "/" gives no parts.
QStringList PathParts(const QString& path)
{
    QString p = path;
    p.replace(u'\\', u'/');
    return p.split(u'/', Qt::SkipEmptyParts);
}

} // namespace

// The field is a length byte followed by the bytes, zero-padded to kNameFieldSize.
char* ObjectDataWriter::PutName(char* dst, const QString& name)
{
    QByteArray utf8 = name.toUtf8();
    // Longer text is cut to 64 bytes, at a character boundary.
    if (utf8.size() > kNameCapacity) {
        qsizetype cut = kNameCapacity;
        // Steps back while the byte at cut is a UTF-8 continuation byte (10xxxxxx). For a
        // three-byte character in bytes 63–65 and a cut of 64, cut stops at 63 and the whole
        // character is dropped.
        while (cut > 0 && (quint8(utf8[cut]) & 0xC0) == 0x80)
            --cut;
        utf8.truncate(cut);
    }
    std::memset(dst, 0, kNameFieldSize);
    dst[0] = char(utf8.size());
    std::memcpy(dst + 1, utf8.constData(), size_t(utf8.size()));
    return dst + kNameFieldSize;
}

// The order of these calls is the on-disk layout that readers expect.
void ObjectDataWriter::PutFileHeader(char* d, const TFileHeader& h)
{
    d = PutName(d, h.FileDescription);
    d = Put(d, h.MajorVer);
    d = Put(d, h.MinorVer);
    d = Put(d, h.CreateTime);
    d = Put(d, h.LastModifyTime);
    d = Put(d, h.RootHeaderCount);
    d = Put(d, h.DefaultFieldPOS);
    d = Put(d, h.FirstHeaderPOS);
    d = Put(d, h.LastHeaderPOS);
    d = Put(d, h.CurrentFieldPOS);
    Put(d, h.CurrentFieldLevel);
}

// CurrentHeader is not among the values written, and the name goes last.
void ObjectDataWriter::PutHeader(char* d, const THeader& h)
{
    d = Put(d, h.NextHeader);
    d = Put(d, h.PrevHeader);
    d = Put(d, h.DataMainPOS);
    d = Put(d, h.CreateTime);
    d = Put(d, h.LastModifyTime);
    d = Put(d, h.ID);
    d = Put(d, h.PositionID);
    d = Put(d, h.UserProperty);
    PutName(d, h.Name);
}

void ObjectDataWriter::PutFieldBody(char* d, const TField& f)
{
    d = Put(d, f.UpLevelFieldPOS);
    d = PutName(d, f.Description);
    d = Put(d, f.HeaderCount);
    d = Put(d, f.FirstHeaderPOS);
    Put(d, f.LastHeaderPOS);
}

void ObjectDataWriter::PutItemBody(char* d, const TItem& it)
{
    d = PutName(d, it.Description);
    d = Put(d, it.ExtID);
    d = Put(d, it.FirstBlockPOS);
    d = Put(d, it.LastBlockPOS);
    d = Put(d, it.Size);
    Put(d, it.BlockCount);
}

void ObjectDataWriter::PutBlock(char* d, const TItemBlock& b)
{
    d = Put(d, b.IDFlags);
    d = Put(d, b.CurrentBlockPOS);
    d = Put(d, b.NextBlockPOS);
    d = Put(d, b.PrevBlockPOS);
    d = Put(d, b.DataBlockPOS);
    Put(d, b.Size);
}

// The file header is reserved first, so every record lies after it. "Field" is created before
// "User", so the root list runs Field, then User.
ObjectDataWriter::ObjectDataWriter()
{
    m_now = NowAsDays();
    m_fileHeader.FileDescription = QString::fromLatin1(kFileDescription);
    m_fileHeader.MajorVer = kMajorVer;
    m_fileHeader.MinorVer = kMinorVer;
    m_fileHeader.CreateTime = m_now;
    m_fileHeader.LastModifyTime = m_now;
    Reserve(kFileHeaderSize);
    // Points into m_fileHeader, so NewField updates the root count and ends directly.
    const ListRef root{&m_fileHeader.RootHeaderCount, &m_fileHeader.FirstHeaderPOS,
                       &m_fileHeader.LastHeaderPOS};
    NewField(root, -1, QStringLiteral("Field"), QStringLiteral("Field"));
    const qint64 user = NewField(root, -1, QStringLiteral("User"), QString());
    m_fileHeader.DefaultFieldPOS = user;
    m_fileHeader.CurrentFieldPOS = user;
    Flush();
}

// Appends zero bytes and returns the old size as the offset, so records lie at rising positions in
// the order they were created.
qint64 ObjectDataWriter::Reserve(qint64 bytes)
{
    const qint64 pos = m_buf.size();
    m_buf.append(QByteArray(qsizetype(bytes), '\0'));
    return pos;
}

// Looks in fields and then in items. at() throws std::out_of_range when pos is neither.
THeader& ObjectDataWriter::HeaderAt(qint64 pos)
{
    if (auto f = m_fields.find(pos); f != m_fields.end())
        return f->second.RHeader;
    return m_items.at(pos).RHeader;
}

THeader& ObjectDataWriter::LinkHeader(ListRef list, qint64 pos)
{
    // Lists are circular: the first header's PrevHeader is the last one and
    // the last one's NextHeader the first; PositionID tells the place.
    THeader& h = HeaderAt(pos);
    h.CurrentHeader = pos;
    // Tracing A, B, C: A alone points to itself. Adding B makes A first, with A.next and A.prev
    // both B. Adding C makes B middle, sets B.next to C and A.prev to C, and gives C a prev of B
    // and a next of A. With a count of 1, last and first are the same header.
    if (*list.count == 0) {
        h.PositionID = kPosOnly;
        h.NextHeader = pos;
        h.PrevHeader = pos;
        *list.first = pos;
    } else {
        THeader& last = HeaderAt(*list.last);
        THeader& first = HeaderAt(*list.first);
        last.PositionID = *list.count == 1 ? kPosFirst : kPosMiddle;
        last.NextHeader = pos;
        first.PrevHeader = pos;
        h.PositionID = kPosLast;
        h.PrevHeader = *list.last;
        h.NextHeader = *list.first;
    }
    *list.last = pos;
    ++*list.count;
    return h;
}

qint64 ObjectDataWriter::NewField(ListRef list, qint64 upLevel, const QString& name,
                                  const QString& description)
{
    // A header slot followed directly by the field body; DataMainPOS points at that body.
    const qint64 pos = Reserve(kHeaderSlot + kFieldBodySize);
    TField& f = m_fields[pos];
    f.RHeader.DataMainPOS = pos + kHeaderSlot;
    f.RHeader.CreateTime = m_now;
    f.RHeader.LastModifyTime = m_now;
    f.RHeader.ID = kFieldID;
    f.RHeader.Name = name;
    f.UpLevelFieldPOS = upLevel;
    f.Description = description;
    LinkHeader(list, pos);
    return pos;
}

qint64 ObjectDataWriter::CreateField(qint64 parentField, const QString& name, const QString& description)
{
    // std::map keeps element addresses on insertion, so the pointers into parent stay valid while
    // NewField adds to the same map. A parentField that is not a field throws.
    TField& parent = m_fields.at(parentField);
    const qint64 pos = NewField({&parent.HeaderCount, &parent.FirstHeaderPOS, &parent.LastHeaderPOS},
                                parentField, name, description);
    // Only fields created through this call carry 1; the root fields keep the default.
    m_fields.at(pos).RHeader.UserProperty = 1;
    Flush();
    return pos;
}

qint64 ObjectDataWriter::CreateItem(qint64 field, const QString& name, const QString& description,
                                    quint8 extId)
{
    TField& parent = m_fields.at(field);
    const qint64 pos = Reserve(kHeaderSlot + kItemBodySize);
    TItem& it = m_items[pos];
    it.RHeader.DataMainPOS = pos + kHeaderSlot;
    it.RHeader.CreateTime = m_now;
    it.RHeader.LastModifyTime = m_now;
    it.RHeader.ID = kItemID;
    it.RHeader.Name = name;
    it.Description = description;
    it.ExtID = extId;
    LinkHeader({&parent.HeaderCount, &parent.FirstHeaderPOS, &parent.LastHeaderPOS}, pos);
    Flush();
    return pos;
}

qint64 ObjectDataWriter::AppendBlock(qint64 item, const QByteArray& data)
{
    TItem& it = m_items.at(item);
    // The block record is followed directly by its data, so DataBlockPOS is the byte after the
    // record. Empty data still makes a block whose Size is 0.
    const qint64 pos = Reserve(kBlockSize);
    m_buf.append(data);
    TItemBlock& b = m_blocks[pos];
    b.CurrentBlockPOS = pos;
    b.DataBlockPOS = pos + kBlockSize;
    b.Size = data.size();
    if (it.BlockCount == 0) {
        b.IDFlags = kBlockOnly;
        b.NextBlockPOS = pos;
        b.PrevBlockPOS = pos;
        it.FirstBlockPOS = pos;
    } else {
        TItemBlock& last = m_blocks.at(it.LastBlockPOS);
        // The same circular scheme as LinkHeader, kept in IDFlags: the old last block becomes
        // first if it was alone, and middle otherwise.
        last.IDFlags = last.IDFlags == kBlockOnly ? kBlockFirst : kBlockMiddle;
        last.NextBlockPOS = pos;
        m_blocks.at(it.FirstBlockPOS).PrevBlockPOS = pos;
        b.IDFlags = kBlockLast;
        b.PrevBlockPOS = it.LastBlockPOS;
        b.NextBlockPOS = it.FirstBlockPOS;
    }
    it.LastBlockPOS = pos;
    it.Size += data.size();
    ++it.BlockCount;
    Flush();
    return pos;
}

qint64 ObjectDataWriter::FieldAtPath(const QString& path)
{
    qint64 cur = DefaultField();
    for (const QString& part : PathParts(path)) {
        qint64 found = -1;
        // Linear scan over every field, first by position, for a child of cur whose name matches
        // without regard to case. A missing part is created with an empty description, and "" or
        // "/" returns the default field.
        for (const auto& [pos, f] : m_fields)
            if (f.UpLevelFieldPOS == cur && f.RHeader.Name.compare(part, Qt::CaseInsensitive) == 0) {
                found = pos;
                break;
            }
        cur = found >= 0 ? found : CreateField(cur, part, QString());
    }
    return cur;
}

qint64 ObjectDataWriter::AddItem(const QString& path, const QString& name, const QByteArray& data,
                                 qint64 blockSize)
{
    // The item's description is its name.
    const qint64 item = CreateItem(FieldAtPath(path), name, name);
    if (blockSize <= 0)
        blockSize = qMax<qint64>(data.size(), 1);
    for (qint64 off = 0; off < data.size(); off += blockSize)
        AppendBlock(item, data.mid(qsizetype(off), qsizetype(blockSize)));
    return item;
}

void ObjectDataWriter::Flush()
{
    // Containers built here are small enough to rewrite every record after
    // each change; it keeps the links consistent without bookkeeping.
    char* base = m_buf.data();
    PutFileHeader(base, m_fileHeader);
    for (const auto& [pos, f] : m_fields) {
        PutHeader(base + pos, f.RHeader);
        PutFieldBody(base + f.RHeader.DataMainPOS, f);
    }
    for (const auto& [pos, it] : m_items) {
        PutHeader(base + pos, it.RHeader);
        PutItemBody(base + it.RHeader.DataMainPOS, it);
    }
    for (const auto& [pos, b] : m_blocks)
        PutBlock(base + pos, b);
}

QByteArray ObjectDataWriter::Wrapped(int level) const
{
    return CompressSizedStream(m_buf, level);
}

} // namespace quillon
