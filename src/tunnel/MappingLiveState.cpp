/*
 * Tracks whether each mapping the tunnel client runs is up, failed or waiting, by reading the
 * client's output. Start seeds the names as Waiting. Feed cuts text into lines, holding at most
 * MaxLineLength of an unended one, and passes each line to FeedLine, which updates one mark
 * through Set or all marks through SetAll. Every call reports whether any mark changed.
 */
#include "tunnel/MappingLiveState.h"

#include <QRegularExpression>

namespace quillon {

void MappingLiveState::Start(const QStringList& names)
{
    Clear();
    // Only these names are tracked; Set ignores any other name.
    for (const QString& name : names)
        m_marks.insert(name, Mark{State::Waiting, {}});
}

void MappingLiveState::Clear()
{
    m_marks.clear();
    m_partial.clear();
    m_skipping = false;
}

bool MappingLiveState::Feed(const QString& text)
{
    bool changed = false;
    qsizetype from = 0;
    for (;;) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), from);
        const QStringView piece = QStringView(text).mid(from, end < 0 ? -1 : end - from);
        if (!m_skipping && m_partial.size() + piece.size() > MaxLineLength) {
            // Binary junk or a flood without line breaks: nothing of it is
            // kept, so memory stays bounded, until the next line starts.
            m_partial.clear();
            m_skipping = true;
        }
        if (!m_skipping)
            m_partial += piece;
        // The unended rest waits in m_partial for the next Feed, and skipping carries over too, so
        // an overlong line is dropped until its newline arrives.
        if (end < 0)
            break;
        // A line that overflowed is never interpreted.
        if (!m_skipping)
            changed |= FeedLine(m_partial);
        m_partial.clear();
        m_skipping = false;
        from = end + 1;
    }
    return changed;
}

bool MappingLiveState::FeedLine(QStringView line)
{
    static const QRegularExpression proxyLine(
        QStringLiteral(R"(\[([^\[\]]*)\] (start proxy success$|start error: (.*)$))"));
    static const QRegularExpression allLine(
        QStringLiteral(R"((login to server success|login to server failed: (.*)|try to reconnect to server|)"
                       R"(reconnect to server error: (.*)))"));

    // Trailing CR and spaces would defeat the $ anchors of the proxy pattern.
    while (line.endsWith(QLatin1Char('\r')) || line.endsWith(QLatin1Char(' ')))
        line.chop(1);

    const QRegularExpressionMatch proxy = proxyLine.match(line);
    if (proxy.hasMatch()) {
        // Example: "[web] start error: port in use" gives web, Failed and the reason "start error:
        // port in use".
        const bool failed = proxy.hasCaptured(3);
        return Set(proxy.captured(1), failed ? State::Failed : State::Up, proxy.captured(2));
    }
    const QRegularExpressionMatch all = allLine.match(line);
    if (!all.hasMatch())
        return false;
    const QString what = all.captured(1);
    if (what.startsWith(QLatin1String("login to server success")))
        return SetAll(State::Waiting, QStringLiteral("login to server success"));
    if (what.startsWith(QLatin1String("try to reconnect")))
        return SetAll(State::Waiting, QStringLiteral("try to reconnect to server"));
    // Only the two error messages are left; their whole text becomes the reason.
    return SetAll(State::Failed, what);
}

bool MappingLiveState::SetAll(State state, const QString& reason)
{
    bool changed = false;
    for (auto it = m_marks.begin(); it != m_marks.end(); ++it)
        changed |= Set(it.key(), state, reason);
    return changed;
}

bool MappingLiveState::Set(const QString& name, State state, const QString& reason)
{
    const auto it = m_marks.find(name);
    if (it == m_marks.end())
        return false;
    const Mark mark{state, reason};
    if (*it == mark)
        return false;
    *it = mark;
    return true;
}

} // namespace quillon
