/*
 * Appends UTF-8 lines to one file, keeping the handle open between lines, and rotates the numbered
 * files before a line that would exceed the size limit.
 */
#include "daemon/RotatingLog.h"

#include <QFileInfo>

namespace quillon {

RotatingLog::RotatingLog(QString file, qint64 maxBytes, int keep)
    : m_file(std::move(file)), m_maxBytes(maxBytes), m_keep(keep)
{
}

QString RotatingLog::Rotated(const QString& file, int n)
{
    const QFileInfo info(file);
    const QString suffix = info.suffix();
    // The suffix is what follows the last dot. Example: "quillond" has none, so 2 gives
    // "quillond.2".
    const QString stem = suffix.isEmpty() ? file : file.chopped(suffix.size() + 1);
    return suffix.isEmpty() ? QStringLiteral("%1.%2").arg(stem).arg(n)
                            : QStringLiteral("%1.%2.%3").arg(stem).arg(n).arg(suffix);
}

bool RotatingLog::Rotate()
{
    m_out.close();
    // Highest index goes first, then each file shifts up one, so no rename lands on an existing
    // name. With keep 3: remove .3, .2 to .3, .1 to .2, file to .1. With keep 0, the file is
    // simply removed.
    QFile::remove(Rotated(m_file, m_keep));
    for (int n = m_keep - 1; n >= 1; --n)
        QFile::rename(Rotated(m_file, n), Rotated(m_file, n + 1));
    return m_keep < 1 ? QFile::remove(m_file) : QFile::rename(m_file, Rotated(m_file, 1));
}

void RotatingLog::Append(const QString& line)
{
#ifdef _WIN32
    const QByteArray bytes = (line + QStringLiteral("\r\n")).toUtf8();
#else
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
#endif
    // When closed, the size comes from disk, so a file left by an earlier run counts toward the
    // limit; a missing file reads as 0.
    const qint64 size = m_out.isOpen() ? m_out.size() : QFileInfo(m_file).size();
    // A line longer than the limit still gets a file of its own.
    if (size > 0 && size + bytes.size() > m_maxBytes)
        Rotate();
    if (!m_out.isOpen()) {
        m_out.setFileName(m_file);
        if (!m_out.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
    }
    m_out.write(bytes);
    m_out.flush();
}

} // namespace quillon
