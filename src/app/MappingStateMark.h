// The live-state mark of a mapping row: a coloured bar at the left edge of
// the row-number cell (green up, red failed, amber waiting) and the client's
// last words about the mapping, with what they mean, as its hint. Both read the model's live-state
// roles, so any view that shows column 0 can draw them.
#pragma once

#include <QModelIndex>
#include <QString>

class QPainter;
class QRect;

namespace quillon {

// Paints the mark of index's row into cell (nothing when the row has none).
void PaintMappingStateMark(QPainter* painter, const QRect& cell, const QModelIndex& index);

// The first line of the green mark's hint: the relay accepted the mapping
// (frp's "start proxy success"), which says nothing of the local service.
QString MappingUpHint();

// The hint of the row-number cell: the mark's words and, on the next line,
// their cause in plain words; empty when the row has no mark.
QString MappingStateHint(const QModelIndex& index);

} // namespace quillon
