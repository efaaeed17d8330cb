/*
 * Provides the real-process runner, where ProcessChild wraps a spawned process whose output
 * arrives through one pipe. When the options carry a known digest, Start checks the executable
 * through a held file and spawns from that same handle, so the bytes checked are the bytes run.
 * Proxy variables can be left out of the child's environment.
 */
#include "tunnel/ClientRunner.h"

#include "platform/HeldFile.h"
#include "platform/Processes.h"
#include "platform/Spawn.h"
#include "tunnel/TExecThread.h"

namespace quillon {

namespace {

class ProcessChild final : public ClientChild
{
public:
    explicit ProcessChild(ClientStartOptions options) : m_options(std::move(options)) {}

    bool Start(const std::vector<std::string>& arguments, std::string* error) override
    {
        platform::SpawnOptions spawn;
        if (m_options.withoutProxyEnvironment)
            spawn.withoutEnvironment = ProxyEnvironmentNames();
        const ClientFileDigest& expected = m_options.expected;
        // Without a known digest, or with no executable in the argument vector, nothing is checked
        // and the program is spawned by path.
        if (!expected.IsKnown() || arguments.empty())
            return platform::SpawnWithOutputPipe(arguments, m_child, error, spawn);
        // Checked through a file held open until the start: what another
        // program puts in its place in between is not left to run (Windows
        // keeps the file from being changed; on Linux a started program that
        // is not the held file is ended the moment it starts).
        platform::HeldFile held;
        std::string reason;
        const ClientFileState state =
            CheckClientFile(QString::fromStdString(arguments.front()), expected, held, &reason);
        // For Unreadable the system's own reason is passed on when there is one; every other state
        // gives its fixed words.
        if (state != ClientFileState::Same) {
            if (error)
                *error = state == ClientFileState::Unreadable && !reason.empty()
                             ? reason
                             : ClientFileStateWords(state).toStdString();
            return false;
        }
        // The spawn runs the held file instead of opening the path again.
        spawn.program = &held;
        int code = 0;
        if (platform::SpawnWithOutputPipe(arguments, m_child, error, spawn, &code))
            return true;
        // A spawn that found the program replaced since the check is reported with the same words
        // as a changed file.
        if (code == platform::ProgramReplaced && error)
            *error = ClientFileStateWords(ClientFileState::Changed).toStdString();
        return false;
    }
    long Read(char* buffer, std::size_t size) override
    {
        return platform::ReadPipe(m_child.readFd, buffer, size);
    }
    void WaitEnded() override { platform::WaitForExitUnreaped(m_child.pid); }
    bool Kill() override { return platform::KillProcess(m_child.pid); }
    std::int64_t Pid() const override { return m_child.pid; }
    int EndSignal() const override { return m_signal; }
    quint32 Finish() override
    {
        // Reaping comes first and records the ending signal; the pipe is closed afterwards and
        // marked -1.
        const quint32 code = platform::ReapExitCode(m_child.pid, &m_signal);
        platform::ClosePipe(m_child.readFd);
        m_child.readFd = -1;
        return code;
    }

private:
    const ClientStartOptions m_options;
    platform::SpawnedChild m_child;
    int m_signal = 0;
};

} // namespace

const std::vector<std::string>& ProxyEnvironmentNames()
{
    // The names the frp client and Go's network library read.
    static const std::vector<std::string> names{"http_proxy",  "HTTP_PROXY", "https_proxy",
                                                "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};
    return names;
}

std::shared_ptr<ClientChild> MakeProcessChild(const ClientStartOptions& options)
{
    return std::make_shared<ProcessChild>(options);
}

TExecThread* ProcessRunner::Start(const std::vector<std::string>& arguments,
                                  const ClientStartOptions& options, const std::shared_ptr<RunnerHost>& host)
{
    return StartExecThread(arguments, host, MakeProcessChild(options));
}

void ProcessRunner::KillByName(const std::string& name, int waitMs)
{
    if (platform::IsProcessRunning(name))
        platform::KillProcessByName(name, waitMs);
}

} // namespace quillon
