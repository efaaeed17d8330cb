// Mapping lists for the grid and configuration tests.
#pragma once

#include "service/SessionState.h"

namespace quillon::test {

struct MappingRow
{
    QString id, nameSrv, nameCs, port, type, ipv4, ipv6, localPort, web, subdomain, memo;
};

inline MappingLists listsOf(const QList<MappingRow>& rows)
{
    MappingLists l;
    for (const MappingRow& r : rows) {
        l.OUT_SIDS << r.id;
        l.OUT_SNATNAME_SRV << r.nameSrv;
        l.OUT_SNATNAME_CS << r.nameCs;
        l.OUT_SNATPORTS << r.port;
        l.OUT_SNATTYPES << r.type;
        l.OUT_SLocalIPv4 << r.ipv4;
        l.OUT_SLocalIPv6 << r.ipv6;
        l.OUT_SLocalPort << r.localPort;
        l.OUT_WebAddress << r.web;
        l.OUT_Subdomain << r.subdomain;
        l.OUT_MEMO << r.memo;
    }
    return l;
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
