// The account's mapping table as the grid shows it: a view of the session's
// MappingTable, which nothing reads mapping data back from. Columns keep the
// numbers of the grid (0 to 15); model row r - 1 is the grid's data row r (the
// header row is the view's header).
#pragma once

#include "core/DaemonState.h"
#include "model/MappingLiveState.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <array>

namespace quillon {

struct Mapping;
struct MappingTable;

class MappingTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        ColRowNumber = 0,
        ColSpare = 1,
        ColSelect = 2,
        ColId = 3,
        ColNatNameSrv = 4,
        ColNatPort = 5,
        ColLocalIPv6 = 6,
        ColWebAddress = 7,
        ColNatNameCs = 8,
        ColType = 9,
        ColRelayName = 10,
        ColPublicAddress = 11,
        ColLocalIPv4 = 12,
        ColLocalPort = 13,
        ColSubdomain = 14,
        ColMemo = 15,
        ColumnCount = 16
    };

    // The live state of a row's mapping (see MappingLiveState), on column 0:
    // LiveStateRole holds the MappingLiveState::State as an int, LiveReasonRole
    // the client's last words about the mapping, LiveCauseRole what they mean
    // (a ClientCause as an int).
    enum Role { LiveStateRole = Qt::UserRole + 1, LiveReasonRole, LiveCauseRole };

    explicit MappingTableModel(QObject* parent = nullptr);

    static QString Header(int column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Horizontal: the column headers. Vertical: every role of column 0 of that
    // row, so a view can show the row-number column as a fixed row header.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Cell text of data row `row` (0-based); empty outside the table.
    QString Cell(int row, int column) const;
    // The check box of column 2 is there and set.
    bool IsChecked(int row) const;

    // Clears every row and box, leaves one empty row, then writes one row per
    // mapping. A damaged table's last row is written as far as its values
    // were taken (the engine reports the damage).
    void Fill(const MappingTable& table, const QString& relayName, const QString& relayIPv4);

    // The mappings of the system service's record, as the same rows: the
    // name it shows (also the key of its live marks), the type, the public
    // address and the local side; the rest is the service's.
    void FillFromRecord(const QList<DaemonState::Mapping>& mappings);

    // The live marks the engine now has for the mappings.
    void ShowLiveState(const MappingLiveState& live);
    const MappingLiveState& LiveState() const { return m_live; }

private:
    struct Row
    {
        std::array<QString, ColumnCount> cells;
        bool hasBox = false;
        bool checked = false;
    };
    QList<Row> m_rows;
    MappingLiveState m_live;
};

} // namespace quillon
