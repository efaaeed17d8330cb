// One tunnel client process and the thread that stays with it: the thread
// captures the child's standard output and standard error, hands every chunk
// to the status hub on the GUI thread, records the exit code and, in its last
// step, leaves the runner list and clears cliTh when that still points here.
#pragma once

#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillon {

class RunnerHost;

class TExecThread : public QThread
{
    Q_OBJECT
public:
    // One read takes at most this many bytes; each read becomes at most one
    // status text (none when it held only terminal control).
    static constexpr std::size_t MaxChunk = 65535;

    TExecThread(std::vector<std::string> arguments, std::shared_ptr<RunnerHost> host);

    // Terminates the child (exit code 0 as the runner reports it) and does not
    // wait. False when there is no child to terminate (not started, already
    // ended). Any thread.
    bool TerminateChild();

protected:
    void run() override;

private:
    void ReadLoop(int fd);

    const std::vector<std::string> m_arguments;
    const std::shared_ptr<RunnerHost> m_host;
    std::atomic<quint32> m_execCode{0};

    // The child's id while it may still be signalled: set after the start,
    // cleared once it has ended (before it is reaped, so the id is never
    // reused while set).
    std::mutex m_childMutex;
    std::int64_t m_pid = 0;
    // Set by TerminateChild; a child started after it is terminated at once.
    bool m_terminateRequested = false;
};

// Creates a runner for the argument vector (executable, then its arguments),
// lets it run and returns it. The runner frees itself after its last step.
// GUI thread.
TExecThread* StartExecThread(const std::vector<std::string>& arguments,
                             const std::shared_ptr<RunnerHost>& host);

} // namespace quillon
