/*
 * Paints the program icon with QPainter: a blue rounded square with a white ring and handle, laid
 * out on a 64-unit grid and scaled to the requested size. AppIconImage paints it onto a
 * transparent ARGB image.
 */
#include "app/AppIconArt.h"

#include <QPainter>

namespace quillon {

void PaintAppIcon(QPainter& painter, int size)
{
    // Drawn on the 64-unit grid of packaging/icons/quillon.svg.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps the 64-unit grid onto size pixels, e.g. size 16 gives a factor of 0.25, so the 7-unit
    // pen draws 1.75 px wide.
    painter.scale(size / 64.0, size / 64.0);
    painter.setBrush(QColor(0, 150, 220));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);
    painter.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(30, 30), 14, 14);
    painter.drawLine(QPointF(38, 38), QPointF(48, 48));
    // Undoes the scale, render hint, pen and brush set above, leaving the caller's painter as it
    // was.
    painter.restore();
}

QImage AppIconImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    PaintAppIcon(painter, size);
    painter.end();
    return image;
}

} // namespace quillon
