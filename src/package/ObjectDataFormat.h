// Byte layout, record types and status codes of the client package container
// (a small file-in-file database). All integers are little-endian; every
// position is a signed 64-bit absolute offset from the start of the container.
#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdint>

namespace quillon {

namespace objectdata {

inline constexpr char kFileDescription[] = "ObjectDataV2.0";
inline constexpr qint16 kMajorVer = 2;
inline constexpr qint16 kMinorVer = 1;

// Name fields: one length byte followed by 64 bytes of UTF-8 text.
inline constexpr int kNameCapacity = 64;
inline constexpr int kNameFieldSize = 1 + kNameCapacity;

inline constexpr qint64 kFileHeaderSize = 127;
inline constexpr qint64 kHeaderSize = 111;
inline constexpr qint64 kFieldBodySize = 97;
inline constexpr qint64 kItemBodySize = 98;
inline constexpr qint64 kBlockSize = 41;
// A writer reserves this much for each header and puts the body right after.
inline constexpr qint64 kHeaderSlot = 182;

// Data is moved in pieces of at most this many bytes.
inline constexpr qint64 kMaxPiece = 61440;

// Header ID
inline constexpr quint8 kFieldID = 21;
inline constexpr quint8 kItemID = 22;
// Header PositionID: place in its (circular) list
inline constexpr quint8 kPosFirst = 11;
inline constexpr quint8 kPosMiddle = 12;
inline constexpr quint8 kPosLast = 13;
inline constexpr quint8 kPosOnly = 14;
// Block IDFlags: place in the item's chain
inline constexpr quint8 kBlockOnly = 33;
inline constexpr quint8 kBlockFirst = 34;
inline constexpr quint8 kBlockMiddle = 35;
inline constexpr quint8 kBlockLast = 36;

inline bool IsLastHeader(quint8 positionId)
{
    return positionId == kPosLast || positionId == kPosOnly;
}
inline bool IsLastBlock(quint8 flags)
{
    return flags == kBlockOnly || flags == kBlockLast;
}
inline bool IsFirstBlock(quint8 flags)
{
    return flags == kBlockOnly || flags == kBlockFirst;
}

} // namespace objectdata

// Status codes. Each record kind keeps one; the open package keeps its own
// (ErrorNo). Success values differ per kind.
namespace status {
// successes
inline constexpr qint64 PackageOk = 400;
inline constexpr qint64 HeaderOk = 300;
inline constexpr qint64 FieldOk = 100;
inline constexpr qint64 ItemOk = 200;
inline constexpr qint64 BlockOk = 200;
inline constexpr qint64 IoOk = -900;

// package
inline constexpr qint64 SeekZeroFailed = -405;
inline constexpr qint64 BadDescription = -461;
inline constexpr qint64 MajorVerFailed = -416;
inline constexpr qint64 MinorVerFailed = -417;
inline constexpr qint64 CreateTimeFailed = -418;
inline constexpr qint64 LastModifyTimeFailed = -419;
inline constexpr qint64 RootHeaderCountFailed = -420;
inline constexpr qint64 DefaultFieldPosFailed = -421;
inline constexpr qint64 FirstHeaderPosFailed = -422;
inline constexpr qint64 LastHeaderPosFailed = -423;
inline constexpr qint64 CurrentFieldPosFailed = -429;
inline constexpr qint64 CurrentFieldLevelFailed = -430;
inline constexpr qint64 NotOpen = -426;
inline constexpr qint64 BlankPathComponent = -440;
inline constexpr qint64 ItemNotFound = -451;

// header
inline constexpr qint64 HeaderSeekFailed = -301;
inline constexpr qint64 HeaderNextFailed = -322;
inline constexpr qint64 HeaderPrevFailed = -323;
inline constexpr qint64 HeaderDataMainFailed = -324;
inline constexpr qint64 HeaderCreateTimeFailed = -327;
inline constexpr qint64 HeaderLastModifyTimeFailed = -328;
inline constexpr qint64 HeaderIdFailed = -325;
inline constexpr qint64 HeaderPositionIdFailed = -312;
inline constexpr qint64 HeaderUserPropertyFailed = -331;
inline constexpr qint64 HeaderNameFailed = -326;
inline constexpr qint64 HeaderNotFound = -320;

// field
inline constexpr qint64 FieldSeekFailed = -101;
inline constexpr qint64 FieldUpLevelFailed = -110;
inline constexpr qint64 FieldDescriptionFailed = -111;
inline constexpr qint64 FieldHeaderCountFailed = -112;
inline constexpr qint64 FieldFirstHeaderFailed = -113;
inline constexpr qint64 FieldLastHeaderFailed = -114;

// item and block
inline constexpr qint64 ItemSeekFailed = -201;
inline constexpr qint64 ItemDescriptionFailed = -214;
inline constexpr qint64 ItemExtIdFailed = -215;
inline constexpr qint64 ItemFirstBlockFailed = -216;
inline constexpr qint64 ItemLastBlockFailed = -217;
inline constexpr qint64 ItemSizeFailed = -218;
inline constexpr qint64 ItemBlockCountFailed = -219;
inline constexpr qint64 BlockFlagsFailed = -230;
inline constexpr qint64 BlockCurrentPosFailed = -231;
inline constexpr qint64 BlockNextPosFailed = -232;
inline constexpr qint64 BlockPrevPosFailed = -233;
inline constexpr qint64 BlockDataPosFailed = -234;
inline constexpr qint64 BlockSizeFailed = -235;
inline constexpr qint64 OffsetBeyondBlock = -240;
inline constexpr qint64 NoData = -241;
inline constexpr qint64 DataReadFailed = -242;

// byte I/O
inline constexpr qint64 ShortRead = -908;
inline constexpr qint64 WriteRefused = -909;
inline constexpr qint64 SeekFailed = -910;
} // namespace status

// In-memory records. Times are days since 30 December 1899 (copied, never
// interpreted by the reader).
struct TFileHeader
{
    QString FileDescription;
    qint16 MajorVer = 0;
    qint16 MinorVer = 0;
    double CreateTime = 0;
    double LastModifyTime = 0;
    qint64 RootHeaderCount = 0;
    qint64 DefaultFieldPOS = 0;
    qint64 FirstHeaderPOS = 0;
    qint64 LastHeaderPOS = 0;
    qint64 CurrentFieldPOS = 0;
    quint16 CurrentFieldLevel = 0;
};

struct THeader
{
    qint64 CurrentHeader = 0; // where it was read from; not stored
    qint64 NextHeader = 0;
    qint64 PrevHeader = 0;
    qint64 DataMainPOS = 0;
    double CreateTime = 0;
    double LastModifyTime = 0;
    quint8 ID = 0;
    quint8 PositionID = 0;
    quint32 UserProperty = 0;
    QString Name;
    qint64 Return = 0;
};

struct TField
{
    THeader RHeader;
    qint64 UpLevelFieldPOS = -1;
    QString Description;
    qint64 HeaderCount = 0;
    qint64 FirstHeaderPOS = 0;
    qint64 LastHeaderPOS = 0;
    qint64 Return = 0;
};

struct TItemBlock
{
    quint8 IDFlags = 0;
    qint64 CurrentBlockPOS = 0;
    qint64 NextBlockPOS = 0;
    qint64 PrevBlockPOS = 0;
    qint64 DataBlockPOS = 0;
    qint64 Size = 0;
    qint64 Return = 0;
};

struct TItem
{
    THeader RHeader;
    QString Description;
    quint8 ExtID = 0;
    qint64 FirstBlockPOS = 0;
    qint64 LastBlockPOS = 0;
    qint64 Size = 0;
    qint64 BlockCount = 0;
    // read state
    qint64 CurrentBlockSeekPOS = 0; // offset inside CurrentItemBlock
    qint64 CurrentFileSeekPOS = 0;  // absolute position of the next data byte
    TItemBlock CurrentItemBlock;
    qint64 Return = 0;
};

struct TTMDBItemHandle
{
    TItem Item;
    QString Path;
    QString Name;
    QString Description;
    double CreateTime = 0;
    double LastModifyTime = 0;
    quint8 ItemExtID = 0;
    bool OpenFlags = false;
};

} // namespace quillon
