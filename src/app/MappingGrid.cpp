#include "app/MappingGrid.h"

#include "app/MappingStateMark.h"
#include "tunnel/MappingTableModel.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QHelpEvent>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace quillon {

namespace {

// The active cell is drawn in a bold font; the row-number cell carries the
// mapping's live-state mark and, as its hint, what the client last said.
class ActiveCellDelegate : public QStyledItemDelegate
{
public:
    explicit ActiveCellDelegate(QTableView* view)
        : QStyledItemDelegate(view)
        , m_view(view)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        if (index.column() == MappingTableModel::ColRowNumber)
            PaintMappingStateMark(painter, option.rect, index);
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        if (event->type() == QEvent::ToolTip && index.column() == MappingTableModel::ColRowNumber) {
            const QString hint = MappingStateHint(index);
            if (hint.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(event->globalPos(), hint, view);
            return true;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index == m_view->currentIndex())
            option->font.setBold(true);
    }

private:
    QTableView* m_view;
};

} // namespace

MappingGrid::MappingGrid(QWidget* parent)
    : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setMouseTracking(true); // hover highlight of the row under the mouse
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setStyleSheet(QStringLiteral("QTableView::item:hover { background: rgb(230, 240, 250); }"));
    setItemDelegate(new ActiveCellDelegate(this));

    // Column 0 carries the row numbers; the view's own row header is not used.
    verticalHeader()->setVisible(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(21);

    QHeaderView* header = horizontalHeader();
    header->setSectionsMovable(true);
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setHighlightSections(false);
    header->setMinimumSectionSize(0);
    // A hidden column must stay hidden: any attempt to give it a width puts
    // it back to hidden.
    connect(header, &QHeaderView::sectionResized, this, [this](int logical, int, int newSize) {
        if (initialWidth(logical) == 0 && newSize > 0)
            horizontalHeader()->hideSection(logical);
    });
}

int MappingGrid::initialWidth(int column)
{
    static const int widths[16] = {25, 0, 0, 0, 0, 0, 0, 0, 99, 58, 117, 150, 98, 64, 0, 64};
    return (column >= 0 && column < 16) ? widths[column] : 0;
}

void MappingGrid::setModel(QAbstractItemModel* model)
{
    QTableView::setModel(model);
    applyWidths();
    // After every refill the first data row is current, at column 1.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        if (this->model()->rowCount() > 0)
            setCurrentIndex(this->model()->index(0, 1));
    });
}

void MappingGrid::applyWidths()
{
    QHeaderView* header = horizontalHeader();
    for (int c = 0; c < header->count(); ++c) {
        const int w = initialWidth(c);
        if (w == 0) {
            header->hideSection(c);
        } else {
            header->showSection(c);
            header->resizeSection(c, w);
        }
    }
}

int MappingGrid::selectedRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

} // namespace quillon
