#include "tunnel/OutputLines.h"

namespace quillon {

QStringList OutputLines::Feed(QStringView piece)
{
    QStringList lines;
    qsizetype from = 0;
    for (;;) {
        const qsizetype end = piece.indexOf(QLatin1Char('\n'), from);
        if (end < 0)
            break;
        m_pending += piece.mid(from, end - from);
        if (m_pending.endsWith(QLatin1Char('\r')))
            m_pending.chop(1);
        if (!m_pending.isEmpty())
            lines << m_pending;
        m_pending.clear();
        from = end + 1;
    }
    m_pending += piece.mid(from);
    while (m_pending.size() > MaxPendingLine) {
        lines << m_pending.left(MaxPendingLine);
        m_pending.remove(0, MaxPendingLine);
    }
    return lines;
}

QString OutputLines::TakeRest()
{
    QString rest;
    rest.swap(m_pending);
    return rest;
}

} // namespace quillon
