#include "daemon/ConsoleLog.h"

#include <QDateTime>

namespace quillon {

void ConsoleLog::Line(const QString& text)
{
    Flush();
    Write(text);
}

void ConsoleLog::ClientOutput(const QString& piece)
{
    qsizetype from = 0;
    for (;;) {
        const qsizetype end = piece.indexOf(QLatin1Char('\n'), from);
        if (end < 0)
            break;
        m_pending += QStringView(piece).mid(from, end - from);
        if (m_pending.endsWith(QLatin1Char('\r')))
            m_pending.chop(1);
        if (!m_pending.isEmpty())
            Write(m_pending);
        m_pending.clear();
        from = end + 1;
    }
    m_pending += QStringView(piece).mid(from);
    while (m_pending.size() > MaxPendingLine) {
        Write(m_pending.left(MaxPendingLine));
        m_pending.remove(0, MaxPendingLine);
    }
}

void ConsoleLog::Flush()
{
    if (m_pending.isEmpty())
        return;
    const QString line = m_pending;
    m_pending.clear();
    Write(line);
}

void ConsoleLog::Write(const QString& text)
{
    QString flat = text;
    flat.replace(QLatin1String("\r\n"), QLatin1String(" "));
    flat.replace(QLatin1Char('\r'), QLatin1Char(' '));
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString stamped = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) +
                            flat + QLatin1Char('\n');
    const QByteArray bytes = stamped.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_out);
    std::fflush(m_out);
}

} // namespace quillon
