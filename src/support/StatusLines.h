// Every status text that reached the main window, oldest first.
#pragma once

#include <QStringList>

namespace quillon {

class StatusLines
{
public:
    // Only the newest texts are kept: a tray program runs for months under a
    // chatty tunnel client, and an unbounded list would grow until the process
    // is killed.
    static constexpr int MaxLines = 10000;
    // Nor more than this many characters in all: a child that writes long
    // lines or no line breaks at all fills each text up to a read's size, and
    // 10,000 of those would be more than a gigabyte. The newest text always
    // stays.
    static constexpr qsizetype MaxChars = 4 * 1024 * 1024;

    explicit StatusLines(int maxLines = MaxLines, qsizetype maxChars = MaxChars);

    void append(const QString& text);
    void clear()
    {
        m_lines.clear();
        m_chars = 0;
    }
    const QStringList& lines() const { return m_lines; }
    int size() const { return int(m_lines.size()); }

private:
    int m_maxLines;
    qsizetype m_maxChars;
    qsizetype m_chars = 0; // sum of the texts' sizes
    QStringList m_lines;
};

} // namespace quillon
