#include "app/AppIcon.h"

#include "app/AppIconArt.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace quillon {

namespace {
QPixmap Canvas(int size)
{
    QPixmap p(size, size);
    p.fill(Qt::transparent);
    return p;
}
} // namespace

QIcon AppIcon()
{
    // Every size the tray, the task bar and the title bar ask for, drawn
    // sharp rather than scaled from one picture.
    QIcon icon;
    for (int size : {16, 20, 24, 32, 40, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(AppIconImage(size)));
    return icon;
}

QIcon UserPicture()
{
    QPixmap p = Canvas(32);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(200, 200, 200));
    g.drawEllipse(QPointF(16, 11), 6, 6);
    QPainterPath body;
    body.addEllipse(QPointF(16, 30), 11, 10);
    g.drawPath(body);
    return QIcon(p);
}

QIcon UpdatePicture()
{
    QPixmap p = Canvas(16);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(230, 40, 40));
    g.drawEllipse(0, 0, 16, 16);
    g.setBrush(Qt::white);
    const QPointF arrow[] = {{8, 3}, {13, 9}, {10, 9}, {10, 13}, {6, 13}, {6, 9}, {3, 9}};
    g.drawPolygon(arrow, 7);
    return QIcon(p);
}

} // namespace quillon
