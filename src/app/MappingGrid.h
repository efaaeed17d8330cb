// The mapping grid of the main window: a view of the MappingTableModel with
// the widths, row height and behaviour of the window's design. Columns are
// addressed by their model (logical) number, so a column the user moves keeps
// its content and the commands and the configuration still find it.
#pragma once

#include <QColor>
#include <QTableView>

class QFontMetrics;

namespace quillon {

class MappingGrid : public QTableView
{
    Q_OBJECT
public:
    explicit MappingGrid(QWidget* parent = nullptr);

    // Widths set when the window is created; 0 hides a column (its content
    // stays in the model). Column 0 is the fixed row-number column, shown by
    // the vertical header at this width.
    static int InitialWidth(int column);
    // Background of the row under the mouse.
    static QColor HoverColor(const QPalette& palette);
    // The hint of a cell: the model's own hint when it has one (always shown),
    // else the cell's text when it is wider than availableWidth, else empty.
    static QString HintFor(const QModelIndex& index, const QFontMetrics& metrics, int availableWidth);

    void setModel(QAbstractItemModel* model) override;

    // The data row of the current cell, -1 when there is none.
    int SelectedRow() const;
    // The data row under the mouse, -1 when there is none.
    int HoveredRow() const { return m_hoveredRow; }
    // What hovering the cell shows (see hintFor), for the cell as drawn now.
    QString CellHint(const QModelIndex& index) const;

protected:
    bool viewportEvent(QEvent* event) override;

private:
    // Width of a column among the scrolling columns; 0 keeps it hidden.
    static int ShownAsColumn(int column);
    void ApplyWidths();
    void SetHoveredRow(int row);

    int m_hoveredRow = -1;
};

} // namespace quillon
