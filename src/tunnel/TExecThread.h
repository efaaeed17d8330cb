// One tunnel client and the thread that stays with it: the thread captures
// the child's output (standard output and standard error), hands every chunk
// to the status hub on the GUI thread, records the exit code and, in its last
// step, leaves the runner list and clears cliTh when that still points here.
// A child that could not start, or ended without being stopped, leaves one
// status line saying so (StartFailedText, EndedText).
#pragma once

#include "tunnel/OutputLines.h"
#include <QString>
#include <QStringList>

#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillon {

class ClientChild;
class RunnerHost;

class TExecThread : public QThread
{
    Q_OBJECT
public:
    // One read takes at most this many bytes; each read becomes at most one
    // status text (none when it held only terminal control).
    static constexpr std::size_t MaxChunk = 65535;

    // child: what the runner starts and reads (null: a real process, see
    // MakeProcessChild).
    TExecThread(std::vector<std::string> arguments, std::shared_ptr<RunnerHost> host,
                std::shared_ptr<ClientChild> child = {});

    // Terminates the child (exit code 0 as the runner reports it) and does not
    // wait; *terminatedPid, when given, receives its process id for a bounded
    // wait (platform::WaitForProcessEnd). False when there is no child to
    // terminate (not started, already ended). Any thread.
    bool TerminateChild(std::int64_t* terminatedPid = nullptr);

    // The ending of the output kept for the status line of a child that ended
    // on its own: at most this many lines, each cut to this many characters.
    static constexpr int TailLines = 3;
    static constexpr qsizetype TailLineChars = 200;

    // The status line of a child that could not be started.
    static QString StartFailedText(const QString& program, const QString& error);
    // The status line of a child that ended without being stopped; lastLines:
    // its last non-blank lines, at most TailLines, each trimmed and cut to
    // TailLineChars characters (none: it printed nothing readable).
    // signal: the one that ended the client, 0 when it exited.
    static QString EndedText(quint32 exitCode, const QStringList& lastLines, int signal = 0);

protected:
    void run() override;

private:
    void ReadLoop();
    // Keeps the last lines of the output for EndedText.
    void KeepLastLines(const QList<OutputLine>& lines);
    // A decoded read: its text and the whole lines it completed go to the
    // host.
    void PublishRead(const QString& text);

    const std::vector<std::string> m_arguments;
    const std::shared_ptr<RunnerHost> m_host;
    const std::shared_ptr<ClientChild> m_child;
    std::atomic<quint32> m_execCode{0};
    // Runner thread until its last step (which the GUI thread runs while the
    // runner waits for it): why the child did not start, and the last lines
    // of its output.
    QString m_startError;
    QStringList m_lastLines;
    // The child's output put back into its lines, here and nowhere else:
    // the live marks, quillond's console and the log take them from the host.
    OutputLines m_lines;

    // Whether the child may still be signalled: set after the start, cleared
    // once it has ended (before it is reaped, so its id is never reused while
    // set). Kill is only called under the mutex while this is set.
    std::mutex m_childMutex;
    bool m_childRunning = false;
    // Set by TerminateChild; a child started after it is terminated at once.
    bool m_terminateRequested = false;
};

// Creates a runner for the argument vector (executable, then its arguments),
// lets it run and returns it. The runner frees itself after its last step.
// child as for the constructor. GUI thread.
TExecThread* StartExecThread(const std::vector<std::string>& arguments,
                             const std::shared_ptr<RunnerHost>& host,
                             std::shared_ptr<ClientChild> child = {});

} // namespace quillon
