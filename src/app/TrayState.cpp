/*
 * Turns the tunnel's phase and mapping counts into one of four tray states, then into a tooltip
 * line and an icon, which is the application icon with a badge painted in its lower right corner.
 * TrayStateOf picks the state, TrayStateText words it, TrayStateImage paints one size and
 * TrayStateIcon gathers several sizes of it. TaskbarIsDark chooses the outline colour so the badge
 * stands out against the task bar. The functions keep no state of their own; callers pass in the
 * counts and the darkness each time.
 */
#include "app/TrayState.h"

#include "app/AppIconArt.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#ifdef Q_OS_WIN
#include <QSettings>
#endif

namespace quillon {

TrayTunnelState TrayStateOf(TunnelState::Phase phase, int mappingsUp, int mappings)
{
    switch (phase) {
    case TunnelState::Phase::Up:
        // Up only when there is at least one mapping and all are up: 3 of 3 gives Up, 2 of 3 gives
        // Partly, and 0 of 0 gives Partly rather than Up.
        return mappings > 0 && mappingsUp >= mappings ? TrayTunnelState::Up : TrayTunnelState::Partly;
    case TunnelState::Phase::SigningIn:
    case TunnelState::Phase::Recovering:
        // Signing in and recovering share one badge, since in both the tunnel is on its way up.
        return TrayTunnelState::Recovering;
    case TunnelState::Phase::Down:
        break;
    }
    // Down, and any phase the switch does not list, ends here.
    return TrayTunnelState::Down;
}

QString TrayStateText(TrayTunnelState state, int mappingsUp, int mappings)
{
    // Built for every state but used only by Up and Partly; 2 up of 3 reads "2/3" ahead of the
    // translated words.
    const QString count =
        QCoreApplication::translate("TrayState", "%1/%2 条映射已连通").arg(mappingsUp).arg(mappings);
    switch (state) {
    case TrayTunnelState::Up:
        return QCoreApplication::translate("TrayState", "隧道已连接，") + count;
    case TrayTunnelState::Partly:
        return QCoreApplication::translate("TrayState", "隧道部分连通，") + count;
    case TrayTunnelState::Recovering:
        return QCoreApplication::translate("TrayState", "正在恢复隧道…");
    case TrayTunnelState::Down:
        break;
    }
    return QCoreApplication::translate("TrayState", "隧道未连接");
}

QImage TrayStateImage(TrayTunnelState state, bool darkTaskbar, int size)
{
    QImage image = AppIconImage(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The badge fills the lower right ~60 %: big enough to read at 16 px.
    const qreal d = size * 0.6;
    const QRectF badge(size - d, size - d, d, d);
    // The pen grows with the size but is never under one pixel: 16 gives 1, 48 gives 3. The inner
    // rect pulls in by one pen width so the outline stays inside the image.
    const qreal pen = qMax<qreal>(1.0, size / 16.0);
    const QColor outline = darkTaskbar ? Qt::white : Qt::black;
    const QRectF inner = badge.adjusted(pen, pen, -pen, -pen);
    switch (state) {
    case TrayTunnelState::Up: {
        p.setPen(QPen(outline, pen));
        p.setBrush(QColor(0x2e, 0xa0, 0x43));
        p.drawEllipse(inner);
        QPainterPath tick;
        tick.moveTo(inner.left() + inner.width() * 0.25, inner.center().y());
        tick.lineTo(inner.left() + inner.width() * 0.43, inner.top() + inner.height() * 0.7);
        tick.lineTo(inner.left() + inner.width() * 0.75, inner.top() + inner.height() * 0.3);
        p.setPen(QPen(Qt::white, pen * 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
        break;
    }
    case TrayTunnelState::Partly: {
        p.setPen(QPen(outline, pen));
        p.setBrush(darkTaskbar ? QColor(0x30, 0x30, 0x30) : QColor(0xf0, 0xf0, 0xf0));
        p.drawEllipse(inner);
        // The left half filled: half the mappings, roughly.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xe8, 0xa3, 0x17));
        // Qt angles are in sixteenths of a degree: starting at the top (90°) and sweeping 180°
        // counterclockwise covers the left half.
        p.drawPie(inner, 90 * 16, 180 * 16);
        break;
    }
    case TrayTunnelState::Recovering: {
        // Three quarters of a ring with an arrow head: "coming back".
        const QRectF ring = inner.adjusted(pen * 1.5, pen * 1.5, -pen * 1.5, -pen * 1.5);
        p.setBrush(Qt::NoBrush);
        // The wide outline stroke goes first and the narrower blue one over it, so an outline
        // border shows on both edges of the ring.
        p.setPen(QPen(outline, pen * 3.4, Qt::SolidLine, Qt::FlatCap));
        p.drawArc(ring, 90 * 16, 270 * 16);
        p.setPen(QPen(QColor(0x1e, 0x6f, 0xd9), pen * 1.8, Qt::SolidLine, Qt::FlatCap));
        p.drawArc(ring, 90 * 16, 270 * 16);
        QPainterPath head;
        // The head sits on the ring's top edge, right of centre, and points right into the open
        // top-right quarter.
        const QPointF tip(ring.center().x() + ring.width() * 0.32, ring.top());
        head.moveTo(tip + QPointF(-ring.width() * 0.3, -ring.height() * 0.2));
        head.lineTo(tip + QPointF(0, 0));
        head.lineTo(tip + QPointF(-ring.width() * 0.3, ring.height() * 0.22));
        head.closeSubpath();
        p.setPen(QPen(outline, pen * 0.8));
        p.setBrush(QColor(0x1e, 0x6f, 0xd9));
        p.drawPath(head);
        break;
    }
    case TrayTunnelState::Down: {
        // A hollow ring crossed by a bar: "nothing goes through".
        p.setBrush(Qt::NoBrush);
        // Same two-stroke layering as the recovering ring: outline below, red on top.
        p.setPen(QPen(outline, pen * 3.4));
        p.drawEllipse(inner.adjusted(pen, pen, -pen, -pen));
        p.setPen(QPen(QColor(0xc6, 0x28, 0x28), pen * 1.8));
        p.drawEllipse(inner.adjusted(pen, pen, -pen, -pen));
        p.setPen(QPen(QColor(0xc6, 0x28, 0x28), pen * 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(inner.left() + inner.width() * 0.28, inner.top() + inner.height() * 0.28),
                   QPointF(inner.right() - inner.width() * 0.28, inner.bottom() - inner.height() * 0.28));
        break;
    }
    }
    return image;
}

QIcon TrayStateIcon(TrayTunnelState state, bool darkTaskbar)
{
    QIcon icon;
    // With several sizes the platform can take the one nearest its tray slot instead of scaling a
    // single image.
    for (const int size : {16, 20, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(TrayStateImage(state, darkTaskbar, size)));
    return icon;
}

bool TaskbarIsDark()
{
#ifdef Q_OS_WIN
    // The task bar follows the system's colour mode, not the programs' one.
    const QSettings personalize(
        QStringLiteral(
            "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    // Without the value (before Windows 10) the task bar is dark.
    return personalize.value(QStringLiteral("SystemUsesLightTheme"), 0).toInt() == 0;
#else
    // Elsewhere the application palette decides: a window colour with lightness below 128 (of 255)
    // counts as dark.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
#endif
}

} // namespace quillon
