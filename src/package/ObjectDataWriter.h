// Write side of the client package container, used by the package tool and
// by tests to build containers: a new container holds the root-level fields
// "Field" and "User" with "User" as default; fields and items are appended,
// each header in a 182-byte slot with its body right after the slot, and an
// item's data is appended block by block.
#pragma once

#include "package/ObjectDataFormat.h"

#include <QByteArray>
#include <QString>
#include <map>

namespace quillon {

class ObjectDataWriter
{
public:
    ObjectDataWriter();

    // Header position of the default field ("User"), what "/" denotes.
    qint64 DefaultField() const { return m_fileHeader.DefaultFieldPOS; }

    // Each returns the header position of the new record.
    qint64 CreateField(qint64 parentField, const QString& name, const QString& description);
    qint64 CreateItem(qint64 field, const QString& name, const QString& description, quint8 extId = 0);
    // Appends one block (possibly empty) to the item; returns its position.
    qint64 AppendBlock(qint64 item, const QByteArray& data);

    // The field below the default field named by path ("/a/b"), created
    // where missing.
    qint64 FieldAtPath(const QString& path);
    // Creates an item at path holding data, cut into blocks of blockSize
    // bytes (one block when blockSize <= 0; no block for empty data).
    qint64 AddItem(const QString& path, const QString& name, const QByteArray& data, qint64 blockSize = 0);

    // Record positions for callers that inspect or damage a container.
    const TField& Field(qint64 pos) const { return m_fields.at(pos); }
    const TItem& Item(qint64 pos) const { return m_items.at(pos); }
    qint64 BodyOf(qint64 headerPos) const { return headerPos + objectdata::kHeaderSlot; }

    const QByteArray& Container() const { return m_buf; }
    // 8-byte little-endian size followed by the zlib stream.
    QByteArray Wrapped(int level = 9) const;

    // Encoders, shared with tests that lay out records by hand.
    static char* PutName(char* dst, const QString& name);
    static void PutHeader(char* dst, const THeader& h);
    static void PutFieldBody(char* dst, const TField& f);
    static void PutItemBody(char* dst, const TItem& it);
    static void PutBlock(char* dst, const TItemBlock& b);
    static void PutFileHeader(char* dst, const TFileHeader& h);

private:
    // The header list a new header joins: a field's or the root-level one.
    struct ListRef
    {
        qint64* count;
        qint64* first;
        qint64* last;
    };
    THeader& LinkHeader(ListRef list, qint64 pos);
    THeader& HeaderAt(qint64 pos);
    qint64 Reserve(qint64 bytes);
    qint64 NewField(ListRef list, qint64 upLevel, const QString& name, const QString& description);
    void Flush();

    QByteArray m_buf;
    TFileHeader m_fileHeader;
    double m_now = 0;
    // Every header, field body, item body and block, by header/record
    // position; rewritten into the buffer after each change.
    std::map<qint64, TField> m_fields;
    std::map<qint64, TItem> m_items;
    std::map<qint64, TItemBlock> m_blocks;
};

} // namespace quillon
