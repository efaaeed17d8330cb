/*
 * Decodes the mapping-list columns into Mapping values. FromColumns splits each column and fills
 * rows field by field in RowOrder, using Field to reach each member. At the first column that
 * lacks an entry for a row, it stops and keeps that row as Damage. Row then serves the whole
 * mappings first and the damaged row after them.
 */
#include "model/Mapping.h"

#include "model/DelimitedText.h"

#include <algorithm>
#include <utility>

namespace quillon {

namespace {

int RowPosition(MappingField field)
{
    const auto& order = MappingTable::RowOrder;
    // A field's place in RowOrder; Damage::Took compares these places.
    return int(std::find(order.begin(), order.end(), field) - order.begin());
}

} // namespace

QString& Mapping::Field(MappingField field)
{
    // Reuses the const switch; casting the constness away is sound because this object is not
    // const.
    return const_cast<QString&>(std::as_const(*this).Field(field));
}

const QString& Mapping::Field(MappingField field) const
{
    switch (field) {
    case MappingField::Id:
        return id;
    case MappingField::NatNameSrv:
        return natNameSrv;
    case MappingField::NatNameCs:
        return natNameCs;
    case MappingField::RemotePort:
        return remotePort;
    case MappingField::Type:
        return type;
    case MappingField::LocalIPv4:
        return localIPv4;
    case MappingField::LocalIPv6:
        return localIPv6;
    case MappingField::LocalPort:
        return localPort;
    case MappingField::WebAddress:
        return webAddress;
    case MappingField::Subdomain:
        return subdomain;
    case MappingField::Memo:
        break;
    }
    // Memo, and any value outside the enum, fall through to here.
    return memo;
}

bool MappingTable::Damage::Took(MappingField field) const
{
    // For example, with missing LocalIPv6 (place 4), Type (place 3) was taken and NatNameCs (place
    // 6) was not.
    return RowPosition(field) < RowPosition(missing);
}

MappingTable MappingTable::FromColumns(const QStringList& elevenColumns)
{
    std::array<QStringList, MappingFieldCount> lists;
    for (int i = 0; i < MappingFieldCount; ++i)
        lists[std::size_t(i)] = LoadDelimitedText(elevenColumns.value(i));

    MappingTable table;
    // The id column alone sets the row count.
    const int n = int(lists[std::size_t(MappingField::Id)].size());
    table.mappings.reserve(n);
    for (int i = 0; i < n; ++i) {
        Mapping m;
        for (const MappingField field : RowOrder) {
            const QStringList& list = lists[std::size_t(field)];
            if (i >= list.size()) {
                // The fill stops here; ids after i are known only through n, kept as listed.
                table.damage = Damage{i, n, field, std::move(m)};
                return table;
            }
            m.Field(field) = list[i];
        }
        table.mappings.append(std::move(m));
    }
    return table;
}

const Mapping* MappingTable::Row(int row) const
{
    if (row >= 0 && row < mappings.size())
        return &mappings[row];
    // damage->index equals mappings.size(), so the damaged row follows the whole ones.
    if (damage && row == damage->index)
        return &damage->partial;
    return nullptr;
}

} // namespace quillon
