#include "app/GridHeader.h"

#include "app/MappingGrid.h"
#include "app/MappingStateMark.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QToolTip>

namespace quillon {

GridHeader::GridHeader(Qt::Orientation orientation, QWidget* parent) : QHeaderView(orientation, parent) {}

void GridHeader::paintEvent(QPaintEvent* event)
{
    QHeaderView::paintEvent(event);
    if (orientation() != Qt::Horizontal)
        return;
    const int end = length() - offset();
    const int width = viewport()->width();
    if (end >= width)
        return;
    QPainter painter(viewport());
    QStyleOptionHeader option;
    option.initFrom(this);
    option.rect = QRect(end, 0, width - end, viewport()->height());
    option.orientation = Qt::Horizontal;
    option.position = QStyleOptionHeader::End;
    option.state |= QStyle::State_Horizontal | QStyle::State_Raised;
    style()->drawControl(QStyle::CE_HeaderSection, &option, &painter, this);
}

void GridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    // The style may leave a clip behind (the label's area); the mark goes to
    // the section's left edge.
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (orientation() == Qt::Vertical && model())
        PaintMappingStateMark(painter, rect, model()->index(logicalIndex, 0));
}

bool GridHeader::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip || orientation() != Qt::Vertical || !model())
        return QHeaderView::viewportEvent(event);
    // Column 0 shows the mapping's live state as its hint when it has one;
    // otherwise it follows the grid's hint rule: the model's own hint for the
    // cell, else the text when the section is too narrow for it.
    auto* help = static_cast<QHelpEvent*>(event);
    const int row = logicalIndexAt(help->pos());
    const QModelIndex index = model()->index(row, 0);
    const int available = width() - 2 * (style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this));
    QString hint = MappingStateHint(index);
    if (hint.isEmpty())
        hint = MappingGrid::HintFor(index, fontMetrics(), available);
    if (hint.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        const QRect section(0, sectionViewportPosition(row), width(), sectionSize(row));
        QToolTip::showText(help->globalPos(), hint, viewport(), section);
    }
    return true;
}

} // namespace quillon
