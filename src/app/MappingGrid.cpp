#include "app/MappingGrid.h"

#include "app/GridHeader.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace quillon {

namespace {

// The row under the mouse has a light background unless it is selected (the
// selection colours keep the text readable); the active cell is bold.
class GridCellDelegate : public QStyledItemDelegate
{
public:
    explicit GridCellDelegate(MappingGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index == m_grid->currentIndex())
            option->font.setBold(true);
        if (index.row() == m_grid->HoveredRow() && !(option->state & QStyle::State_Selected))
            option->backgroundBrush = MappingGrid::HoverColor(m_grid->palette());
    }

private:
    MappingGrid* m_grid;
};

} // namespace

MappingGrid::MappingGrid(QWidget* parent) : QTableView(parent)
{
    setHorizontalHeader(new GridHeader(Qt::Horizontal, this));
    setVerticalHeader(new GridHeader(Qt::Vertical, this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setMouseTracking(true); // the row under the mouse is highlighted
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setCornerButtonEnabled(false);
    setItemDelegate(new GridCellDelegate(this));
    // The selected row keeps its colours when the window loses the focus, so
    // its text never turns pale on pale.
    QPalette p = palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        p.setColor(QPalette::Inactive, role, p.color(QPalette::Active, role));
    setPalette(p);

    // Column 0, the row numbers, is the vertical header: it stays in place
    // when the grid scrolls sideways and is drawn like the header row.
    QHeaderView* rows = verticalHeader();
    rows->setVisible(true);
    rows->setSectionsClickable(true); // a click on the number selects the row
    rows->setHighlightSections(false);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(1);
    rows->setDefaultSectionSize(21);
    rows->setDefaultAlignment(Qt::AlignCenter);
    rows->setFixedWidth(InitialWidth(0));
    // The number is a cell of the row like any other: a double click on it
    // selects the row and counts as a double click on the row.
    connect(rows, &QHeaderView::sectionDoubleClicked, this, [this](int row) {
        if (!model() || row < 0 || row >= model()->rowCount())
            return;
        const int column = currentIndex().isValid() ? currentIndex().column() : 1;
        const QModelIndex index = model()->index(row, column);
        setCurrentIndex(index);
        Q_EMIT doubleClicked(index);
    });

    QHeaderView* header = horizontalHeader();
    header->setSectionsClickable(true);
    header->setSectionsMovable(true);
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setHighlightSections(false);
    header->setMinimumSectionSize(0);
    // A hidden column must stay hidden: any attempt to give it a width puts
    // it back to hidden. Column 0 is shown by the vertical header instead.
    connect(header, &QHeaderView::sectionResized, this, [this](int logical, int, int newSize) {
        if (ShownAsColumn(logical) == 0 && newSize > 0)
            horizontalHeader()->hideSection(logical);
    });
}

int MappingGrid::InitialWidth(int column)
{
    static const int widths[16] = {25, 0, 0, 0, 0, 0, 0, 0, 99, 58, 117, 150, 98, 64, 0, 64};
    return (column >= 0 && column < 16) ? widths[column] : 0;
}

int MappingGrid::ShownAsColumn(int column)
{
    return column == 0 ? 0 : InitialWidth(column);
}

QColor MappingGrid::HoverColor(const QPalette& palette)
{
    // A pale blue on a light grid; on a dark one a lighter shade of its base,
    // under which the light text stays readable.
    const QColor base = palette.color(QPalette::Base);
    return base.lightness() >= 128 ? QColor(230, 240, 250) : base.lighter(150);
}

QString MappingGrid::HintFor(const QModelIndex& index, const QFontMetrics& metrics, int availableWidth)
{
    if (!index.isValid())
        return {};
    const QString own = index.data(Qt::ToolTipRole).toString();
    if (!own.isEmpty())
        return own;
    const QString text = index.data(Qt::DisplayRole).toString();
    return metrics.horizontalAdvance(text) > availableWidth ? text : QString();
}

QString MappingGrid::CellHint(const QModelIndex& index) const
{
    QFont font = this->font();
    if (index == currentIndex())
        font.setBold(true);
    // The item views draw text inside a margin on either side.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    return HintFor(index, QFontMetrics(font), visualRect(index).width() - 2 * margin);
}

void MappingGrid::setModel(QAbstractItemModel* model)
{
    QTableView::setModel(model);
    ApplyWidths();
    // After every refill the first data row is current, at column 1.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        SetHoveredRow(-1);
        if (this->model()->rowCount() > 0)
            setCurrentIndex(this->model()->index(0, 1));
    });
}

void MappingGrid::ApplyWidths()
{
    QHeaderView* header = horizontalHeader();
    for (int c = 0; c < header->count(); ++c) {
        const int w = ShownAsColumn(c);
        if (w == 0) {
            header->hideSection(c);
        } else {
            header->showSection(c);
            header->resizeSection(c, w);
        }
    }
}

int MappingGrid::SelectedRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

void MappingGrid::SetHoveredRow(int row)
{
    if (row == m_hoveredRow)
        return;
    m_hoveredRow = row;
    viewport()->update();
}

bool MappingGrid::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
        SetHoveredRow(indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()).row());
        break;
    case QEvent::Leave:
        SetHoveredRow(-1);
        break;
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString hint = CellHint(index);
        if (hint.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), hint, viewport(), visualRect(index));
        }
        return true;
    }
    default:
        break;
    }
    return QTableView::viewportEvent(event);
}

} // namespace quillon
