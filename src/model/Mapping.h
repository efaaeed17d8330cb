// The account's mappings as typed values, decoded once from the mapping-list
// call's eleven comma-joined columns, and the relay details of the account.
// Plain values: a table may be built on any thread and handed to another.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace quillon {

// The mapping-list call's columns, in the order of its outputs.
enum class MappingField {
    Id,
    NatNameSrv,
    NatNameCs,
    RemotePort,
    Type,
    LocalIPv4,
    LocalIPv6,
    LocalPort,
    WebAddress,
    Subdomain,
    Memo,
};
inline constexpr int MappingFieldCount = 11;

struct Mapping
{
    QString id;
    QString natNameSrv; // the name the tunnel client knows the mapping by
    QString natNameCs;  // the name the account shows
    QString remotePort; // the relay's port
    QString type;       // tcp, udp, http, https
    QString localIPv4;
    QString localIPv6;
    QString localPort;
    QString webAddress;
    QString subdomain;
    QString memo;

    QString& Field(MappingField field);
    const QString& Field(MappingField field) const;

    friend bool operator==(const Mapping&, const Mapping&) = default;
};

// The decoded mapping list. A damaged answer, one whose column holds fewer
// entries than the id column, keeps the whole mappings before the first id
// that lacks an entry, and what the row of that id showed: its values are
// taken in RowOrder up to the first missing one. Ids after it are only
// counted.
struct MappingTable
{
    QList<Mapping> mappings;

    // What is left of a damaged answer's row: the grid shows it as far as
    // `partial` goes and reports the index ("List index out of bounds").
    struct Damage
    {
        // The first id without a whole mapping (mappings.size()).
        int index = 0;
        // How many ids the answer listed.
        int listed = 0;
        // The first field in RowOrder whose column has no entry at index.
        MappingField missing = MappingField::Id;
        // The values taken before it; the others empty.
        Mapping partial;

        // The row took this field's value before the fill stopped.
        bool Took(MappingField field) const;
    };
    std::optional<Damage> damage;

    // The order in which a row's values are taken, which is the order the
    // grid writes its cells in.
    static constexpr std::array<MappingField, MappingFieldCount> RowOrder = {
        MappingField::Id,        MappingField::NatNameSrv, MappingField::RemotePort, MappingField::Type,
        MappingField::LocalIPv6, MappingField::WebAddress, MappingField::NatNameCs,  MappingField::LocalIPv4,
        MappingField::LocalPort, MappingField::Subdomain,  MappingField::Memo};

    // The eleven column texts of a successful mapping-list call, in the order
    // of MappingField; a missing text counts as empty. Each is split by
    // LoadDelimitedText; nothing evens out their lengths: entries past the
    // id column's are ignored.
    static MappingTable FromColumns(const QStringList& elevenColumns);

    // How many ids the answer listed, a damaged tail included.
    int ListedCount() const { return damage ? damage->listed : int(mappings.size()); }
    bool IsEmpty() const { return ListedCount() == 0; }
    // The rows the grid shows: the whole mappings and the damaged row.
    int RowCount() const { return int(mappings.size()) + (damage ? 1 : 0); }
    // The values of row `row` as far as they were taken: a whole mapping, the
    // damaged row's partial values, or nullptr.
    const Mapping* Row(int row) const;
};

// The relay of the account, as the relay-details call names it.
struct RelayDetails
{
    QString name;
    QString ipv4;
    QString listenPort;
    QString token; // the privilege token the tunnel client presents
};

} // namespace quillon
