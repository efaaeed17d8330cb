// Mapping tables for the grid and configuration tests.
#pragma once

#include "model/Mapping.h"

#include <array>

namespace quillon::test {

struct MappingRow
{
    QString id, nameSrv, nameCs, port, type, ipv4, ipv6, localPort, web, subdomain, memo;
};

inline Mapping mappingOf(const MappingRow& r)
{
    return {r.id,   r.nameSrv,   r.nameCs, r.port,      r.type, r.ipv4,
            r.ipv6, r.localPort, r.web,    r.subdomain, r.memo};
}

inline MappingTable tableOf(const QList<MappingRow>& rows)
{
    MappingTable t;
    for (const MappingRow& r : rows)
        t.mappings << mappingOf(r);
    return t;
}

// The rows as the mapping-list call's eleven columns, one entry list per
// column in the order of MappingField.
inline std::array<QStringList, MappingFieldCount> columnListsOf(const QList<MappingRow>& rows)
{
    std::array<QStringList, MappingFieldCount> lists;
    for (const MappingRow& r : rows) {
        const Mapping m = mappingOf(r);
        for (int f = 0; f < MappingFieldCount; ++f)
            lists[std::size_t(f)] << m.Field(MappingField(f));
    }
    return lists;
}

// The column texts the service sends for these lists: every entry quoted, so
// blanks and commas stay inside it.
inline QStringList wireColumnsOf(const std::array<QStringList, MappingFieldCount>& lists)
{
    QStringList columns;
    for (const QStringList& list : lists) {
        QStringList quoted;
        for (QString entry : list)
            quoted << QLatin1Char('"') + entry.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                          QLatin1Char('"');
        columns << quoted.join(QLatin1Char(','));
    }
    return columns;
}

inline MappingRow row(const QString& id, const QString& type, const QString& port = QStringLiteral("6001"))
{
    return {id,
            QStringLiteral("srv_") + id,
            QStringLiteral("映射") + id,
            port,
            type,
            QStringLiteral("192.168.1.") + id,
            QStringLiteral("fe80::") + id,
            QStringLiteral("80") + id,
            QStringLiteral("http://w") + id,
            QStringLiteral("sub") + id,
            QStringLiteral("memo ") + id};
}

} // namespace quillon::test
