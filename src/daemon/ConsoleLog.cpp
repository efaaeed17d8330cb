/*
 * Writes each text to the given stream as a single time-stamped UTF-8 line, flushed at once.
 */
#include "daemon/ConsoleLog.h"

#include <QDateTime>

namespace quillon {

void ConsoleLog::Line(const QString& text)
{
    QString flat = text;
    // CRLF is replaced first, so a Windows line break becomes one space rather than two.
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
