// quillond stopped in the middle of a sign-in against a silent server: the
// time from SIGTERM until the process has exited, with quillond's own
// timeouts. The login is remembered against a working quillon-backend on
// 127.0.0.1; then setting.ini points every service address at a listener on
// 127.0.0.1 that accepts connections and never answers. Reported:
// - stop_ms: SIGTERM to exit (goal: under 2 s); with no exit within 120 s
//   the process is killed and stopped_in_time is 0;
// - frpc_gone: 1 when no tunnel client of the program folder runs afterwards;
// - config_gone: 1 when the tunnel client's configuration file is gone;
// - exit_code: quillond's exit code (-1 after a crash or the kill).
#include "common/BackendProcess.h"
#include "common/LoopbackListener.h"
#include "daemon/DaemonFixture.h"
#include "support/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quillon;
using namespace quillon::test;

namespace {

// A TCP port on 127.0.0.1 (chosen by the system) that accepts every
// connection, reads what comes and never writes a byte. It notes when a
// service call (an HTTP POST) has arrived: the client is then waiting for an
// answer in the middle of its sign-in.
class SilentServer
{
public:
    SilentServer()
    {
        quint16 port = 0;
        m_listen = ListenOnLoopback(port, 64, false);
        if (m_listen < 0)
            return;
        m_port = port;
        m_thread = std::thread([this] { loop(); });
    }
    ~SilentServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int port() const { return m_port; }
    int connections() const { return m_connections; }
    bool callSeen() const { return m_callSeen; }

private:
    void loop()
    {
        // Connection -> the first bytes it sent.
        std::map<int, std::string> open;
        char buffer[4096];
        while (!m_stop) {
            std::vector<pollfd> p{{m_listen, POLLIN, 0}};
            for (const auto& entry : open)
                p.push_back({entry.first, POLLIN, 0});
            if (::poll(p.data(), nfds_t(p.size()), 100) <= 0)
                continue;
            if (p[0].revents & POLLIN) {
                const int fd = ::accept(m_listen, nullptr, nullptr);
                if (fd >= 0) {
                    ++m_connections;
                    open.emplace(fd, std::string());
                }
            }
            for (std::size_t i = 1; i < p.size(); ++i) {
                if (p[i].revents == 0)
                    continue;
                const ssize_t n = ::recv(p[i].fd, buffer, sizeof buffer, 0);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    ::close(p[i].fd);
                    open.erase(p[i].fd);
                    continue;
                }
                std::string& start = open[p[i].fd];
                if (start.size() < 5)
                    start.append(buffer, std::size_t(std::min<ssize_t>(n, 5)));
                if (start.rfind("POST ", 0) == 0)
                    m_callSeen = true;
            }
        }
        for (const auto& entry : open)
            ::close(entry.first);
    }

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_callSeen{false};
    std::thread m_thread;
};

// Processes whose executable lies in folder (the tunnel client is started
// from a copy in the program folder).
int ProcessesFromFolder(const QString& folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
    int count = 0;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool number = false;
        pid.toLongLong(&number);
        if (!number)
            continue;
        const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        if (exe.startsWith(canonical) || exe.startsWith(folder))
            ++count;
    }
    return count;
}

// ---------------------------------------------------------------------------
// THE PROGRAM UNDER TEST: the one place to adapt when the way quillond is
// started for this measurement changes. Starts `quillond run` in the
// fixture's program folder (the remembered login is already written there)
// and returns the running process.
std::unique_ptr<QProcess> LaunchProgramUnderTest(DaemonFixture& fx)
{
    return fx.launch({QStringLiteral("run")});
}
// ---------------------------------------------------------------------------

constexpr int CallWaitMs = 30000;
constexpr int StopLimitMs = 120000;

void DaemonStop(benchmark::State& state)
{
    DaemonFixture fx(QStringLiteral(QUILLOND_STANDIN), DaemonFixture::Relay::Standin);
    const QString account = QStringLiteral("bench");
    const QString password = QStringLiteral("bench-pw");
    if (!fx.start() || !fx.addAccount(account, password) ||
        fx.run({QStringLiteral("login"), account}, (password + QLatin1Char('\n')).toUtf8()).exitCode != 0) {
        state.SkipWithError("could not set up the back end and the remembered login");
        return;
    }
    SilentServer silent;
    if (silent.port() <= 0) {
        state.SkipWithError("could not open the silent server's port");
        return;
    }
    // Every address quillond may contact now leads to the silent server.
    WriteServiceSettings(fx.settingsFile(),
                         MakeServiceSettings(QStringLiteral("127.0.0.1"), quint16(silent.port())));
    const AppPaths paths = AppPaths::ForFolder(fx.folder());

    for (auto _ : state) {
        auto daemon = LaunchProgramUnderTest(fx);
        QString seen;
        const bool calling = QTest::qWaitFor(
            [&] {
                seen += QString::fromUtf8(daemon->readAll());
                return silent.callSeen() || daemon->state() == QProcess::NotRunning;
            },
            CallWaitMs);
        if (!calling || !silent.callSeen()) {
            daemon->kill();
            daemon->waitForFinished(5000);
            seen += QString::fromUtf8(daemon->readAll());
            state.SkipWithError(("quillond did not call the silent server: " + seen.toStdString()).c_str());
            break;
        }
        const qint64 pid = daemon->processId();
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(pid), SIGTERM);
        const bool stopped = QTest::qWaitFor(
            [&] {
                seen += QString::fromUtf8(daemon->readAll());
                return daemon->state() == QProcess::NotRunning;
            },
            StopLimitMs);
        const qint64 stopMs = clock.elapsed();
        if (!stopped) {
            daemon->kill();
            daemon->waitForFinished(5000);
        }
        seen += QString::fromUtf8(daemon->readAll());
        state.SetIterationTime(double(stopMs) / 1000.0);
        state.counters["stop_ms"] = double(stopMs);
        state.counters["stopped_in_time"] = stopped ? 1 : 0;
        state.counters["exit_code"] =
            stopped && daemon->exitStatus() == QProcess::NormalExit ? daemon->exitCode() : -1;
        state.counters["frpc_gone"] = ProcessesFromFolder(fx.folder()) == 0 ? 1 : 0;
        state.counters["config_gone"] = QFile::exists(paths.ClientIniFile()) ? 0 : 1;
        state.counters["silent_connections"] = silent.connections();
        if (!stopped)
            state.SkipWithError(
                ("quillond did not exit within 120 s of SIGTERM: " + seen.toStdString()).c_str());
        else if (!seen.contains(QStringLiteral("SIGTERM received")))
            state.SkipWithError(("quillond did not say it served SIGTERM: " + seen.toStdString()).c_str());
    }
}

} // namespace

BENCHMARK(DaemonStop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
