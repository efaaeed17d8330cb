// The mapping grid of the main window: a view of the MappingTableModel with
// the widths, row height and behaviour of the window's design. Columns are
// addressed by their model (logical) number, so a column the user moves keeps
// its content and the commands and the configuration still find it.
#pragma once

#include <QTableView>

namespace quillon {

class MappingGrid : public QTableView
{
    Q_OBJECT
public:
    explicit MappingGrid(QWidget* parent = nullptr);

    // Widths set when the window is created; 0 hides a column (its content
    // stays in the model).
    static int initialWidth(int column);

    void setModel(QAbstractItemModel* model) override;

    // The data row of the current cell, -1 when there is none.
    int selectedRow() const;

private:
    void applyWidths();
};

} // namespace quillon
