#include "tunnel/TExecThread.h"

#include "tunnel/ClientRunner.h"
#include "tunnel/ControlSequenceFilter.h"
#include "tunnel/RunnerHost.h"

#include <QString>
#include <cstring>

namespace quillon {

TExecThread::TExecThread(std::vector<std::string> arguments, std::shared_ptr<RunnerHost> host,
                         std::shared_ptr<ClientChild> child)
    : m_arguments(std::move(arguments)), m_host(std::move(host)),
      m_child(child ? std::move(child) : MakeProcessChild())
{
}

bool TExecThread::TerminateChild(std::int64_t* terminatedPid)
{
    std::lock_guard lock(m_childMutex);
    m_terminateRequested = true;
    const bool killed = m_childRunning && m_child->Kill();
    if (terminatedPid)
        *terminatedPid = killed ? m_child->Pid() : 0;
    return killed;
}

void TExecThread::run()
{
    // Register synchronously; when the host is already closed (the window is
    // going away) the child is not started at all.
    const bool registered = m_host->HandOver([this] {
        m_host->List().Add(this);
        m_host->Alive().append(this);
    });

    bool stopped = false;
    int endSignal = 0;
    if (registered) {
        std::string error;
        if (m_child->Start(m_arguments, &error)) {
            {
                // A stop that came between the registration and the start
                // still ends the child.
                std::lock_guard lock(m_childMutex);
                m_childRunning = true;
                if (m_terminateRequested)
                    m_child->Kill();
            }
            ReadLoop();
            m_child->WaitEnded();
            {
                std::lock_guard lock(m_childMutex);
                m_childRunning = false;
                stopped = m_terminateRequested;
            }
            m_execCode = m_child->Finish();
            endSignal = m_child->EndSignal();
        } else {
            // Not started: exit code 0; the last step below still clears
            // cliTh, which is how the engine learns of it.
            m_execCode = 0;
            m_startError = error.empty() ? QStringLiteral("?") : QString::fromUtf8(error);
        }
    }

    // A stopped client ended as it was asked to. Any other end is news for
    // the status log: without a line, a client that printed nothing before it
    // ended left the log empty while the window fell back to "未登录".
    QString report;
    if (registered && !m_startError.isEmpty())
        report = StartFailedText(QString::fromStdString(m_arguments.front()), m_startError);
    else if (registered && !stopped)
        report = EndedText(m_execCode.load(), m_lastLines, endSignal);

    m_host->HandOver([this, &report] {
        m_host->List().RemoveAll(this);
        m_host->Alive().removeAll(this);
        if (!report.isEmpty())
            m_host->PublishOwnStatus(report);
        if (m_host->cliTh() == this) {
            m_host->SetCliTh(nullptr);
            // Still the current client and not stopped: it ended on its own.
            if (!report.isEmpty() && m_host->onCurrentClientLost)
                m_host->onCurrentClientLost(report, !m_startError.isEmpty());
        }
        if (m_host->onRunnerEnded)
            m_host->onRunnerEnded(this, m_execCode.load());
    });
}

QString TExecThread::StartFailedText(const QString& program, const QString& error)
{
    return QStringLiteral("隧道客户端启动失败: %1 (%2)").arg(error, program);
}

QString TExecThread::EndedText(quint32 exitCode, const QStringList& lastLines, int signal)
{
    // A client killed from outside (an antivirus, a user) reports exit code
    // 0 like one this program stopped: the signal is what tells them apart.
    const QString how =
        signal > 0 ? QStringLiteral("被信号 %1 终止").arg(signal) : QStringLiteral("退出码 %1").arg(exitCode);
    if (lastLines.isEmpty())
        return QStringLiteral("隧道客户端已退出 (%1)，没有任何输出。").arg(how);
    return QStringLiteral("隧道客户端已退出 (%1): %2").arg(how, lastLines.join(QStringLiteral(" | ")));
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

void TExecThread::ReadLoop()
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
        const long n = m_child->Read(buffer.data() + carried, MaxChunk);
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
            const QString text = ControlSequenceFilter::DecodeText(buffer.data(), qsizetype(total - tail));
            if (!text.isEmpty())
                PublishRead(text);
        }
        std::memmove(buffer.data(), buffer.data() + total - tail, tail);
        carried = tail;
    }
    if (carried > 0) {
        const QString text = ControlSequenceFilter::DecodeText(buffer.data(), qsizetype(carried));
        if (!text.isEmpty())
            PublishRead(text);
    }
    // A last line without its end is a line all the same.
    if (OutputLine rest = m_lines.TakeRest(); !rest.text.isEmpty()) {
        KeepLastLines({rest});
        m_host->Publish({{}, {std::move(rest)}}, this);
    }
}

void TExecThread::PublishRead(const QString& text)
{
    QList<OutputLine> lines = m_lines.Feed(text);
    KeepLastLines(lines);
    m_host->Publish({text, std::move(lines)}, this);
}

void TExecThread::KeepLastLines(const QList<OutputLine>& lines)
{
    for (const OutputLine& l : lines) {
        QString line = l.text.trimmed();
        if (line.isEmpty())
            continue;
        if (line.size() > TailLineChars)
            line = line.left(TailLineChars) + QStringLiteral("…");
        m_lastLines.append(std::move(line));
        if (m_lastLines.size() > TailLines)
            m_lastLines.removeFirst();
    }
}

TExecThread* StartExecThread(const std::vector<std::string>& arguments,
                             const std::shared_ptr<RunnerHost>& host, std::shared_ptr<ClientChild> child)
{
    auto* th = new TExecThread(arguments, host, std::move(child));
    QObject::connect(th, &QThread::finished, th, &QObject::deleteLater);
    th->start();
    return th;
}

} // namespace quillon
