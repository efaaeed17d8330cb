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
    explicit ProcessChild(ClientFileDigest expected) : m_expected(std::move(expected)) {}

    bool Start(const std::vector<std::string>& arguments, std::string* error) override
    {
        if (!m_expected.IsKnown() || arguments.empty())
            return platform::SpawnWithOutputPipe(arguments, m_child, error);
        // Checked and started through one open file: nothing can be put in
        // its place in between.
        platform::HeldFile held;
        std::string reason;
        const ClientFileState state =
            CheckClientFile(QString::fromStdString(arguments.front()), m_expected, held, &reason);
        if (state != ClientFileState::Same) {
            if (error)
                *error = state == ClientFileState::Unreadable && !reason.empty()
                             ? reason
                             : ClientFileStateWords(state).toStdString();
            return false;
        }
        return platform::SpawnWithOutputPipe(arguments, m_child, error, {&held});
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
        const quint32 code = platform::ReapExitCode(m_child.pid, &m_signal);
        platform::ClosePipe(m_child.readFd);
        m_child.readFd = -1;
        return code;
    }

private:
    const ClientFileDigest m_expected;
    platform::SpawnedChild m_child;
    int m_signal = 0;
};

} // namespace

std::shared_ptr<ClientChild> MakeProcessChild(const ClientFileDigest& expected)
{
    return std::make_shared<ProcessChild>(expected);
}

TExecThread* ProcessRunner::Start(const std::vector<std::string>& arguments, const ClientFileDigest& expected,
                                  const std::shared_ptr<RunnerHost>& host)
{
    return StartExecThread(arguments, host, MakeProcessChild(expected));
}

void ProcessRunner::KillByName(const std::string& name, int waitMs)
{
    if (platform::IsProcessRunning(name))
        platform::KillProcessByName(name, waitMs);
}

} // namespace quillon
