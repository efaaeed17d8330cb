/*
 * Emits Clicked for a left-button release inside the label and DoubleClicked for a left double
 * click, then passes each event on to QLabel.
 */
#include "app/ClickableLabel.h"

#include <QMouseEvent>

namespace quillon {

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the label, e.g. after dragging off it, is not a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT Clicked();
    QLabel::mouseReleaseEvent(event);
}

void ClickableLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        Q_EMIT DoubleClicked();
    QLabel::mouseDoubleClickEvent(event);
}

} // namespace quillon
