#include "support/StatusLines.h"

namespace quillon {

StatusLines::StatusLines(int maxLines)
    : m_maxLines(maxLines > 0 ? maxLines : 1)
{
}

void StatusLines::append(const QString& text)
{
    m_lines.append(text);
    // Qt 6 lists drop their first entry without moving the others.
    while (m_lines.size() > m_maxLines)
        m_lines.removeFirst();
}

} // namespace quillon
