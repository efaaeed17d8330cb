// What the running frp client last said about each of its mappings: up,
// failed (with the reason) or waiting. Fed with the client's output line by
// line (the runner cuts it into lines); knows nothing of windows.
//
// Lines it understands (anything before them on the line, such as the time,
// level and run id, is ignored):
//   [NAME] start proxy success           NAME is up
//   [NAME] start error: REASON           NAME failed
//   login to server success ...          every mapping waits for its proxy
//   login to server failed: REASON       every mapping failed
//   try to reconnect to server...        every mapping waits (connection lost)
//   reconnect to server error: REASON    every mapping failed
//   [NAME] connect to local service [ADDRESS] error: REASON
//                                        NAME is up, but its local service
//                                        did not answer a connection
//                                        (TakeLocalErrors)
// A failed mapping's cause is read from its reason (CauseOfClientWords).
// Names that were not given to Start are ignored. A name is taken literally
// (brackets, blanks and any other characters included): the first place on
// the line where a followed name stands in its proxy line wins, so a reason
// that quotes another mapping's line does not mark that mapping.
#pragma once

#include "model/ClientCause.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace quillon {

class MappingLiveState
{
public:
    enum class State { None, Waiting, Up, Failed };

    struct Mark
    {
        State state = State::None;
        // The client's last words about this mapping ("start proxy success",
        // "start error: port already used", ...); empty before any.
        QString reason;
        // What the reason means for the user; for an up mapping, what a check
        // beside the client's words found (SetCause).
        ClientCause cause = ClientCause::None;
        bool operator==(const Mark&) const = default;
    };

    // "up", "waiting", "failed"; empty for None. Files and reports use
    // these names.
    static QString StateName(State state);
    // Back from such a name; None for any other.
    static State StateFromName(QStringView name);

    // A client started with these mappings: each one waits.
    void Start(const QStringList& names);
    // No client: no marks.
    void Clear();
    // A whole line of the client's output. True when a mark changed.
    bool FeedLine(QStringView line);

    // State::None for a name that is not being followed.
    Mark MarkOf(const QString& name) const { return m_marks.value(name); }
    const QHash<QString, Mark>& Marks() const { return m_marks; }

    // The up mappings whose local service did not answer the client since the
    // last call, each once; whoever takes them checks the service and says
    // what it found with SetCause.
    QStringList TakeLocalErrors();
    // Gives an up mapping a cause beside the client's words (LocalServiceDown,
    // or None once its service answers again). True when the mark changed;
    // a mapping that is not up keeps its mark.
    bool SetCause(const QString& name, ClientCause cause);
    // A mark as another program followed it (the system service's record).
    void SetMark(const QString& name, const Mark& mark) { m_marks.insert(name, mark); }

private:
    struct ProxyLine
    {
        QString name;
        bool failed = false;
        QString reason;
    };
    // The followed mapping a "connect to local service" line speaks of.
    QString FindLocalErrorLine(QStringView line) const;
    // The followed mapping a proxy line of the client speaks of, if any.
    std::optional<ProxyLine> FindProxyLine(QStringView line) const;
    bool SetAll(State state, const QString& reason);
    bool Set(const QString& name, State state, const QString& reason);

    QHash<QString, Mark> m_marks;
    QStringList m_localErrors;
};

} // namespace quillon
