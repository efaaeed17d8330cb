#include "model/MappingLiveState.h"

#include <QRegularExpression>

namespace quillon {

QString MappingLiveState::StateName(State state)
{
    switch (state) {
    case State::Up:
        return QStringLiteral("up");
    case State::Waiting:
        return QStringLiteral("waiting");
    case State::Failed:
        return QStringLiteral("failed");
    case State::None:
        break;
    }
    return {};
}

MappingLiveState::State MappingLiveState::StateFromName(QStringView name)
{
    for (const State state : {State::Up, State::Waiting, State::Failed}) {
        if (name == StateName(state))
            return state;
    }
    return State::None;
}

void MappingLiveState::Start(const QStringList& names)
{
    Clear();
    for (const QString& name : names)
        m_marks.insert(name, Mark{State::Waiting, {}});
}

void MappingLiveState::Clear()
{
    m_marks.clear();
    m_localErrors.clear();
}

bool MappingLiveState::FeedLine(QStringView line)
{
    static const QRegularExpression allLine(
        QStringLiteral(R"((login to server success|login to server failed: (.*)|try to reconnect to server|)"
                       R"(reconnect to server error: (.*)))"));

    while (line.endsWith(QLatin1Char('\r')) || line.endsWith(QLatin1Char(' ')))
        line.chop(1);

    if (const QString name = FindLocalErrorLine(line); !name.isEmpty()) {
        // Said on every connection that finds the service down: one check
        // of it is enough until it has been taken.
        if (m_marks.value(name).state == State::Up && !m_localErrors.contains(name))
            m_localErrors << name;
        return false;
    }
    if (const std::optional<ProxyLine> proxy = FindProxyLine(line))
        return Set(proxy->name, proxy->failed ? State::Failed : State::Up, proxy->reason);
    const QRegularExpressionMatch all = allLine.match(line);
    if (!all.hasMatch())
        return false;
    const QString what = all.captured(1);
    if (what.startsWith(QLatin1String("login to server success")))
        return SetAll(State::Waiting, QStringLiteral("login to server success"));
    if (what.startsWith(QLatin1String("try to reconnect")))
        return SetAll(State::Waiting, QStringLiteral("try to reconnect to server"));
    return SetAll(State::Failed, what);
}

QString MappingLiveState::FindLocalErrorLine(QStringView line) const
{
    // "[NAME] connect to local service [ADDRESS] error: ...", NAME after the
    // client's own bracketed prefixes; the longest followed name that stands
    // right before the words wins, as a name may end in "] [x".
    static const QString words = QStringLiteral("] connect to local service [");
    const qsizetype at = line.indexOf(words);
    if (at < 0)
        return {};
    QString found;
    for (auto it = m_marks.cbegin(); it != m_marks.cend(); ++it) {
        const QString& name = it.key();
        const qsizetype open = at - name.size() - 1;
        if (open < 0 || line[open] != QLatin1Char('[') || line.mid(open + 1, name.size()) != name ||
            (open > 0 && line[open - 1] != QLatin1Char(' ')))
            continue;
        if (name.size() > found.size())
            found = name;
    }
    return found;
}

QStringList MappingLiveState::TakeLocalErrors()
{
    QStringList taken;
    taken.swap(m_localErrors);
    return taken;
}

bool MappingLiveState::SetCause(const QString& name, ClientCause cause)
{
    const auto it = m_marks.find(name);
    if (it == m_marks.end() || it->state != State::Up || it->cause == cause)
        return false;
    it->cause = cause;
    return true;
}

std::optional<MappingLiveState::ProxyLine> MappingLiveState::FindProxyLine(QStringView line) const
{
    static const QString success = QStringLiteral("] start proxy success");
    static const QString error = QStringLiteral("] start error: ");
    // The client writes "[NAME] start proxy success" at the end of a line and
    // "[NAME] start error: REASON" with NAME after its own bracketed prefixes.
    // Names may hold brackets and blanks, so no pattern can tell where a name
    // begins; each followed name is looked for literally instead, with a blank
    // or the line's start before its bracket. The error's reason is free text
    // that may quote other proxies' words, so of several candidates the one
    // that starts first is the client's own (and, at the same place, the
    // longer name, which is the more specific one).
    auto atTokenStart = [&line](qsizetype at) { return at == 0 || line[at - 1] == QLatin1Char(' '); };
    std::optional<ProxyLine> best;
    qsizetype bestAt = -1;
    auto offer = [&](qsizetype at, const QString& name, bool failed, QStringView reason) {
        if (best && (at > bestAt || (at == bestAt && name.size() <= best->name.size())))
            return;
        best = ProxyLine{name, failed, reason.toString()};
        bestAt = at;
    };
    const bool endsWithSuccess = line.endsWith(success);
    if (!endsWithSuccess && !line.contains(error))
        return std::nullopt;
    for (auto it = m_marks.cbegin(); it != m_marks.cend(); ++it) {
        const QString& name = it.key();
        if (endsWithSuccess) {
            const qsizetype at = line.size() - success.size() - name.size() - 1;
            if (at >= 0 && line[at] == QLatin1Char('[') && line.mid(at + 1, name.size()) == name &&
                atTokenStart(at))
                offer(at, name, false, line.mid(at + 1 + name.size() + 2));
        }
        const QString token = QLatin1Char('[') + name + error;
        for (qsizetype at = line.indexOf(token); at >= 0; at = line.indexOf(token, at + 1)) {
            if (!atTokenStart(at))
                continue;
            offer(at, name, true, line.mid(at + 1 + name.size() + 2));
            break;
        }
    }
    return best;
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
    // An up mapping's cause comes from a check beside the client's words
    // and stays while the mapping stays up.
    const ClientCause cause = state == State::Failed                         ? CauseOfClientWords(reason)
                              : state == State::Up && it->state == State::Up ? it->cause
                                                                             : ClientCause::None;
    const Mark mark{state, reason, cause};
    if (*it == mark)
        return false;
    *it = mark;
    return true;
}

} // namespace quillon
