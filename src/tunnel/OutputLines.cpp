/*
 * Puts the pieces back into lines, keeping only the unended remainder between calls.
 */
#include "tunnel/OutputLines.h"

namespace quillon {

QList<OutputLine> OutputLines::Feed(QStringView piece)
{
    QList<OutputLine> lines;
    qsizetype from = 0;
    for (;;) {
        const qsizetype end = piece.indexOf(QLatin1Char('\n'), from);
        if (end < 0)
            break;
        m_pending += piece.mid(from, end - from);
        if (m_pending.endsWith(QLatin1Char('\r')))
            m_pending.chop(1);
        if (!m_pending.isEmpty())
            lines.append({m_pending, !m_long});
        m_pending.clear();
        m_long = false;
        from = end + 1;
    }
    m_pending += piece.mid(from);
    // Example: 10000 characters without a newline give two 4096-character parts marked not whole,
    // and 1808 stay pending; the part that finally ends this line is also marked not whole.
    while (m_pending.size() > MaxPendingLine) {
        lines.append({m_pending.left(MaxPendingLine), false});
        m_pending.remove(0, MaxPendingLine);
        m_long = true;
    }
    return lines;
}

OutputLine OutputLines::TakeRest()
{
    OutputLine rest{{}, !m_long};
    rest.text.swap(m_pending);
    m_long = false;
    return rest;
}

} // namespace quillon
