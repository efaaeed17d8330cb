// The runners registered as live, in registration order: a runner adds itself
// when its thread starts and removes itself when it ends; StopAllTh removes the
// runners it stops. The references do not own the runners.
#pragma once

#include <QList>

namespace quillon {

class TExecThread;

// GUI thread only.
class ExecThreadList
{
public:
    void Add(TExecThread* th) { m_items.append(th); }
    void RemoveAll(TExecThread* th) { m_items.removeAll(th); }
    bool Contains(TExecThread* th) const { return m_items.contains(th); }
    TExecThread* TakeFirst() { return m_items.takeFirst(); }
    bool IsEmpty() const { return m_items.isEmpty(); }

private:
    QList<TExecThread*> m_items;
};

} // namespace quillon
