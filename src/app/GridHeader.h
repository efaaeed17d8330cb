// The headers of the mapping grid. The horizontal one draws the strip right of
// its last section like a section, so the header row reads as one bar. The
// vertical one is the grid's fixed column 0: it does not scroll sideways, is
// drawn like the header, and shows what the model holds in column 0 (the
// model hands that column out as its vertical header data), with the
// mapping's live-state mark and hint.
#pragma once

#include <QHeaderView>

namespace quillon {

class GridHeader : public QHeaderView
{
    Q_OBJECT
public:
    GridHeader(Qt::Orientation orientation, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    // The vertical header also carries each mapping's live-state mark.
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    bool viewportEvent(QEvent* event) override;
};

} // namespace quillon
