#include "support/StatusLines.h"

namespace quillon {

StatusLines::StatusLines(int maxLines, qsizetype maxChars)
    : m_maxLines(maxLines > 0 ? maxLines : 1), m_maxChars(maxChars > 0 ? maxChars : 1)
{
}

void StatusLines::Append(const QString& text)
{
    m_lines.append(text);
    m_chars += text.size();
    // Qt 6 lists drop their first entry without moving the others. The
    // newest text always stays, even when it alone is over the bound.
    while (m_lines.size() > 1 && (m_lines.size() > m_maxLines || m_chars > m_maxChars)) {
        m_chars -= m_lines.front().size();
        m_lines.removeFirst();
        ++m_dropped;
    }
}

} // namespace quillon
