// The program's icon as a drawing at any size: the window and the tray draw
// it at run time, and the build draws the Windows program icon (.ico) from
// it, so all three show the same picture as packaging/icons/quillon.svg.
#pragma once

#include <QImage>

class QPainter;

namespace quillon {
// Paints the icon into the square (0, 0, size, size) of the painter's device.
void PaintAppIcon(QPainter& painter, int size);
// The icon as a size x size image with a transparent background.
QImage AppIconImage(int size);
} // namespace quillon
