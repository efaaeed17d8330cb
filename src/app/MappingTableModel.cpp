/*
 * Holds the grid's rows as fixed arrays of 16 strings with a check-box flag, refilled whole by
 * Fill or FillFromRecord inside a model reset, and hands them out through the Qt roles. The live
 * marks are kept apart in m_live and are looked up in data() on each read, keyed by the row's
 * column 4 text. ShowLiveState therefore only replaces m_live and signals column 0 and the
 * vertical header. The vertical header data is column 0's data, so one set of roles feeds both the
 * cells and the fixed row-number column.
 */
#include "app/MappingTableModel.h"

#include "model/Mapping.h"

namespace quillon {

namespace {

MappingTableModel::Column ColumnOf(MappingField field)
{
    using M = MappingTableModel;
    // Memo breaks out to the final return, which also catches any value the switch does not list.
    switch (field) {
    case MappingField::Id:
        return M::ColId;
    case MappingField::NatNameSrv:
        return M::ColNatNameSrv;
    case MappingField::NatNameCs:
        return M::ColNatNameCs;
    case MappingField::RemotePort:
        return M::ColNatPort;
    case MappingField::Type:
        return M::ColType;
    case MappingField::LocalIPv4:
        return M::ColLocalIPv4;
    case MappingField::LocalIPv6:
        return M::ColLocalIPv6;
    case MappingField::LocalPort:
        return M::ColLocalPort;
    case MappingField::WebAddress:
        return M::ColWebAddress;
    case MappingField::Subdomain:
        return M::ColSubdomain;
    case MappingField::Memo:
        break;
    }
    return M::ColMemo;
}

} // namespace

// Starts with one default row (no box, empty cells), the same placeholder an empty Fill leaves.
MappingTableModel::MappingTableModel(QObject* parent) : QAbstractTableModel(parent), m_rows(1) {}

QString MappingTableModel::Header(int column)
{
    // Columns 0 and 1 have blank headers. Columns 2 to 7 carry plain identifiers, and columns 8 to
    // 15 carry texts marked with QT_TR_NOOP so that tr() below can translate them when asked.
    static const char* const headers[ColumnCount] = {"",
                                                     "",
                                                     "SELECT",
                                                     "FID",
                                                     "FNatName_SRV",
                                                     "FNatPort",
                                                     "FCSLocalIPv6",
                                                     "FWebAddress",
                                                     QT_TR_NOOP("映射名称"),
                                                     QT_TR_NOOP("类型"),
                                                     QT_TR_NOOP("线路"),
                                                     QT_TR_NOOP("外网地址"),
                                                     QT_TR_NOOP("内网地址"),
                                                     QT_TR_NOOP("内网端口"),
                                                     QT_TR_NOOP("二级域名"),
                                                     QT_TR_NOOP("备注")};
    return (column >= 0 && column < ColumnCount) ? tr(headers[column]) : QString();
}

int MappingTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int MappingTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MappingTableModel::data(const QModelIndex& index, int role) const
{
    // An invalid index or a row past the end gives an empty QVariant for every role.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows[index.row()];
    // No hint of its own: the grid shows a cell's text as its hint only
    // where the text does not fit.
    if (role == Qt::DisplayRole)
        return row.cells[std::size_t(index.column())];
    // Only rows with a box answer the check role, so the placeholder row shows no check box in
    // column 2.
    if (role == Qt::CheckStateRole && index.column() == ColSelect && row.hasBox)
        return row.checked ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::TextAlignmentRole && index.column() == ColRowNumber)
        return int(Qt::AlignCenter);
    if ((role == LiveStateRole || role == LiveReasonRole || role == LiveCauseRole) &&
        index.column() == ColRowNumber) {
        // Rows without a box are not mappings (the empty row of an empty table).
        const MappingLiveState::Mark mark =
            row.hasBox ? m_live.MarkOf(row.cells[ColNatNameSrv]) : MappingLiveState::Mark{};
        if (role == LiveStateRole)
            return int(mark.state);
        if (role == LiveCauseRole)
            return int(mark.cause);
        return mark.reason;
    }
    return {};
}

QVariant MappingTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Section s of the vertical header answers every role as cell (s, 0): its row number,
    // alignment and live-mark roles. A section past the end yields an invalid index and so an
    // empty value.
    if (orientation == Qt::Vertical)
        return data(index(section, ColRowNumber), role);
    if (role == Qt::DisplayRole)
        return Header(section);
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

QString MappingTableModel::Cell(int row, int column) const
{
    // Both row and column are range-checked, unlike data(), which trusts the column of a valid
    // index.
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= ColumnCount)
        return {};
    return m_rows[row].cells[std::size_t(column)];
}

bool MappingTableModel::IsChecked(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows[row].hasBox && m_rows[row].checked;
}

void MappingTableModel::Fill(const MappingTable& table, const QString& relayName, const QString& relayIPv4)
{
    // Views are told once, at the end.
    beginResetModel();

    m_rows.clear();
    // The first row is made before the loop and later rows only for i > 0. An empty table
    // therefore leaves exactly one placeholder row, and three mappings fill row 0 and append rows
    // for i = 1 and i = 2.
    m_rows.append(Row{});
    for (int i = 0; i < table.RowCount(); ++i) {
        if (i > 0)
            m_rows.append(Row{});
        Row& row = m_rows.last();
        const Mapping& m = *table.Row(i);
        // The row after the last complete mapping is the damaged one. Its fields are written in
        // RowOrder up to the field reported missing, and the remaining cells stay empty.
        const bool damaged = i == table.mappings.size();
        auto& c = row.cells;
        c[ColRowNumber] = QString::number(i + 1);
        row.hasBox = true;
        row.checked = true;
        for (const MappingField field : MappingTable::RowOrder) {
            if (damaged && field == table.damage->missing)
                break;
            c[std::size_t(ColumnOf(field))] = m.Field(field);
            if (field == MappingField::Type) {
                c[ColRelayName] = relayName;
                c[ColPublicAddress] = relayIPv4 + QLatin1Char(':') + m.remotePort;
            }
        }
    }
    endResetModel();
}

void MappingTableModel::FillFromRecord(const QList<DaemonState::Mapping>& mappings)
{
    beginResetModel();
    m_rows.clear();
    m_rows.append(Row{});
    for (int i = 0; i < mappings.size(); ++i) {
        if (i > 0)
            m_rows.append(Row{});
        Row& row = m_rows.last();
        const DaemonState::Mapping& m = mappings[i];
        auto& c = row.cells;
        c[ColRowNumber] = QString::number(i + 1);
        // The ID is the 1-based position, like the row number. The same name goes into both name
        // columns, so column 4 keys the live marks by the name the record shows.
        c[ColId] = QString::number(i + 1);
        row.hasBox = true;
        row.checked = true;
        c[ColNatNameSrv] = m.name;
        c[ColNatNameCs] = m.name;
        c[ColType] = m.type;
        c[ColPublicAddress] = m.publicAddress;
        // "IP:PORT", an IPv6 address with its colons included.
        const qsizetype colon = m.local.lastIndexOf(QLatin1Char(':'));
        c[ColLocalIPv4] = colon < 0 ? m.local : m.local.left(colon);
        c[ColLocalPort] = colon < 0 ? QString() : m.local.mid(colon + 1);
    }
    endResetModel();
}

void MappingTableModel::ShowLiveState(const MappingLiveState& live)
{
    // The new marks are stored before the empty check, so they still apply to rows written by a
    // later fill.
    m_live = live;
    if (m_rows.isEmpty())
        return;
    // Only column 0 and the three live roles are signalled, because data() works out the marks
    // from m_live when they are read.
    Q_EMIT dataChanged(index(0, ColRowNumber), index(int(m_rows.size()) - 1, ColRowNumber),
                       {LiveStateRole, LiveReasonRole, LiveCauseRole});
    // Column 0 is also the vertical header's data.
    Q_EMIT headerDataChanged(Qt::Vertical, 0, int(m_rows.size()) - 1);
}

} // namespace quillon
