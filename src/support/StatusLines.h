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

    explicit StatusLines(int maxLines = MaxLines);

    void append(const QString& text);
    void clear() { m_lines.clear(); }
    const QStringList& lines() const { return m_lines; }
    int size() const { return int(m_lines.size()); }

private:
    int m_maxLines;
    QStringList m_lines;
};

} // namespace quillon
