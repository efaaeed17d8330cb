// Every status text that reached the main window, oldest first.
#pragma once

#include <QStringList>

namespace quillon {

class StatusLines
{
public:
    // Only the newest texts are kept: a tray program runs for months under a
    // chatty tunnel client, and an unbounded list would grow until the process
    // is killed. A text is one read of the client's output, up to 64 KiB, so
    // the count alone would still let the list hold over a gigabyte under a
    // flood; the characters kept are bounded too (4 Mi, 8 MiB as UTF-16).
    static constexpr int MaxLines = 10000;
    static constexpr qsizetype MaxChars = qsizetype(1) << 22;

    explicit StatusLines(int maxLines = MaxLines, qsizetype maxChars = MaxChars);

    void Append(const QString& text);
    void Clear()
    {
        m_lines.clear();
        m_chars = 0;
    }
    const QStringList& Lines() const { return m_lines; }
    int Size() const { return int(m_lines.size()); }
    // How many texts were dropped to keep within the bounds so far.
    qint64 Dropped() const { return m_dropped; }

private:
    int m_maxLines;
    qsizetype m_maxChars;
    QStringList m_lines;
    qsizetype m_chars = 0;
    qint64 m_dropped = 0;
};

} // namespace quillon
