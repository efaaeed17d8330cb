#include "tunnel/ClientRunner.h"

#include "platform/Processes.h"
#include "platform/Spawn.h"
#include "tunnel/TExecThread.h"

namespace quillon {

namespace {

class ProcessChild final : public ClientChild
{
public:
    bool Start(const std::vector<std::string>& arguments, std::string* error) override
    {
        return platform::SpawnWithOutputPipe(arguments, m_child, error);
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
    platform::SpawnedChild m_child;
    int m_signal = 0;
};

} // namespace

std::shared_ptr<ClientChild> MakeProcessChild()
{
    return std::make_shared<ProcessChild>();
}

TExecThread* ProcessRunner::Start(const std::vector<std::string>& arguments,
                                  const std::shared_ptr<RunnerHost>& host)
{
    return StartExecThread(arguments, host);
}

void ProcessRunner::KillByName(const std::string& name, int waitMs)
{
    if (platform::IsProcessRunning(name))
        platform::KillProcessByName(name, waitMs);
}

} // namespace quillon
