// The GUI-thread side of the tunnel runners: the list of live runners, the
// current runner (cliTh) and the gate through which runner threads reach them.
#pragma once

#include "tunnel/ExecThreadList.h"
#include "tunnel/HandOver.h"
#include "tunnel/OutputLines.h"

#include <QList>
#include <QObject>
#include <functional>
#include <memory>

namespace quillon {

class StatusHub;
class TExecThread;

// One read of a child's output: its text as it came (cut anywhere), and the
// whole lines the read completed, without their line ends (empty lines left
// out). The child's last unfinished line comes at its end without text.
struct RunnerOutput
{
    QString text;
    QList<OutputLine> lines;
};

// Shared by the engine and every runner it started (runners may outlive the
// engine by a little while their child ends). A runner reaches the GUI thread
// only through HandOver; once Close has run, every hand-over is refused, so a
// runner that is still alive when the window goes away never touches freed
// state.
class RunnerHost
{
public:
    // context: an object living on the GUI thread; hub: where the children's
    // output goes (may be null in tests that do not look at it).
    RunnerHost(QObject* context, StatusHub* hub);

    // GUI thread only.
    ExecThreadList& List() { return m_list; }
    TExecThread* cliTh() const { return m_cliTh; }
    void SetCliTh(TExecThread* th) { m_cliTh = th; }
    // Called on the GUI thread in the runner's last step, after it left the
    // list (tests and the engine read the exit code here).
    std::function<void(TExecThread*, quint32 exitCode)> onRunnerEnded;
    // Called on the GUI thread when the current client ended without being
    // stopped, or could not start (startFailed); report is the status line
    // about it.
    std::function<void(const QString& report, bool startFailed)> onCurrentClientLost;
    // Every runner started and not yet ended, also those StopAllTh removed
    // from the list: the engine kills their children when it goes away.
    QList<TExecThread*>& Alive() { return m_alive; }

    // Any thread. Runs fn on the GUI thread and returns once it has run; false
    // (fn not run) after Close.
    bool HandOver(const std::function<void()>& fn);
    // Called on the GUI thread with every read of a runner's child, right
    // after the status hub had it.
    std::function<void(TExecThread* from, const RunnerOutput& output)> onOutput;

    // Hands a read of a child's output to the status hub (its text as a
    // ClientOutput entry, each line as a ClientLine entry) and to onOutput,
    // through the same gate.
    bool Publish(const RunnerOutput& output, TExecThread* from = nullptr);
    // GUI thread. A status text of a runner itself (how its child started or
    // ended), not output of the child: the status hub only.
    void PublishOwnStatus(const QString& text);

    // GUI thread. Refuses further hand-overs and serves those already on
    // their way (a runner waiting in one would otherwise wait forever).
    void Close();

private:
    StatusHub* m_hub;
    ExecThreadList m_list;
    TExecThread* m_cliTh = nullptr;
    QList<TExecThread*> m_alive;
    quillon::HandOver m_handOver;
};

} // namespace quillon
