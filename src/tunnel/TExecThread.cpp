#include "tunnel/TExecThread.h"

#include "platform/Processes.h"
#include "platform/Spawn.h"
#include "tunnel/ControlSequenceFilter.h"
#include "tunnel/RunnerHost.h"

#include <QString>
#include <cstring>

namespace quillon {

TExecThread::TExecThread(std::vector<std::string> arguments, std::shared_ptr<RunnerHost> host)
    : m_arguments(std::move(arguments)), m_host(std::move(host))
{
}

bool TExecThread::TerminateChild()
{
    std::lock_guard lock(m_childMutex);
    m_terminateRequested = true;
    return m_pid > 0 && platform::KillProcess(m_pid);
}

void TExecThread::run()
{
    // Register synchronously; when the host is already closed (the window is
    // going away) the child is not started at all.
    const bool registered = m_host->HandOver([this] {
        m_host->List().Add(this);
        m_host->Alive().append(this);
    });

    if (registered) {
        platform::SpawnedChild child;
        if (platform::SpawnWithOutputPipe(m_arguments, child)) {
            {
                // A stop that came between the registration and the start
                // still ends the child.
                std::lock_guard lock(m_childMutex);
                m_pid = child.pid;
                if (m_terminateRequested)
                    platform::KillProcess(m_pid);
            }
            ReadLoop(child.readFd);
            platform::WaitForExitUnreaped(child.pid);
            {
                std::lock_guard lock(m_childMutex);
                m_pid = 0;
            }
            m_execCode = platform::ReapExitCode(child.pid);
            platform::ClosePipe(child.readFd);
        } else {
            // Not started: no status text, exit code 0; the last step below
            // still clears cliTh, which is how the engine learns of it.
            m_execCode = 0;
        }
    }

    m_host->HandOver([this] {
        m_host->List().RemoveAll(this);
        m_host->Alive().removeAll(this);
        if (m_host->cliTh() == this)
            m_host->SetCliTh(nullptr);
        if (m_host->onRunnerEnded)
            m_host->onRunnerEnded(this, m_execCode.load());
    });
}

namespace {

// Number of bytes at the end of data that begin a UTF-8 sequence the data
// does not complete (0 to 3).
std::size_t IncompleteTail(const char* data, std::size_t size)
{
    std::size_t back = 0;
    while (back < 3 && back < size) {
        const auto c = static_cast<unsigned char>(data[size - 1 - back]);
        if ((c & 0xC0) == 0x80) { // continuation byte: look further back
            ++back;
            continue;
        }
        std::size_t need = 0;
        if (c >= 0xF0 && c <= 0xF7)
            need = 4;
        else if (c >= 0xE0)
            need = 3;
        else if (c >= 0xC0)
            need = 2;
        return (need > back + 1) ? back + 1 : 0;
    }
    return 0;
}

} // namespace

void TExecThread::ReadLoop(int fd)
{
    // The child's output is decoded as UTF-8 with invalid bytes replaced. A
    // character whose bytes straddle two reads is carried over and completed
    // by the next read instead of becoming two replacement characters, so a
    // text may end up to three bytes before its read did; whatever is still
    // carried when the output ends is published (replaced), never dropped.
    //
    // Terminal control (colour codes and the like) is removed first, so the
    // texts are readable in the log; a read that held nothing else publishes
    // nothing.
    std::vector<char> buffer(MaxChunk + 3);
    std::size_t carried = 0;
    ControlSequenceFilter filter;
    for (;;) {
        const long n = platform::ReadPipe(fd, buffer.data() + carried, MaxChunk);
        if (n <= 0)
            break;
        const std::size_t kept = filter.Filter(buffer.data() + carried, std::size_t(n));
        if (kept == 0)
            continue;
        const std::size_t total = carried + kept;
        const std::size_t tail = IncompleteTail(buffer.data(), total);
        if (total > tail) {
            // After the host closed nobody takes the text; the pipe is still
            // drained so the child is never blocked on a full pipe.
            m_host->Publish(QString::fromUtf8(buffer.data(), qsizetype(total - tail)), this);
        }
        std::memmove(buffer.data(), buffer.data() + total - tail, tail);
        carried = tail;
    }
    if (carried > 0)
        m_host->Publish(QString::fromUtf8(buffer.data(), qsizetype(carried)), this);
}

TExecThread* StartExecThread(const std::vector<std::string>& arguments,
                             const std::shared_ptr<RunnerHost>& host)
{
    auto* th = new TExecThread(arguments, host);
    QObject::connect(th, &QThread::finished, th, &QObject::deleteLater);
    th->start();
    return th;
}

} // namespace quillon
