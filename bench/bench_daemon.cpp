// quillond signed in with its tunnel up, against a real quillon-backend and
// the relay stand-in on 127.0.0.1: its resident memory (the frp client, a
// process of its own, not counted) and the CPU it uses while nothing happens.
// Goals: 15 MB or less, under 0.1% of one core.
#include "daemon/DaemonFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <benchmark/benchmark.h>
#include <csignal>
#include <ctime>
#include <unistd.h>

using namespace quillon::test;

namespace {

// Resident set of pid in kB (VmRSS), -1 when unreadable.
long residentKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// User plus system CPU time of pid in clock ticks.
long long cpuTicks(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // Fields after the command name, which may hold blanks: utime is field 14.
    const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return rest.value(11).toLongLong() + rest.value(12).toLongLong();
}

void BM_DaemonSignedInIdle(benchmark::State& state)
{
    DaemonFixture fx;
    const QString account = QStringLiteral("bench");
    const QString password = QStringLiteral("bench-pw");
    if (!fx.start() || !fx.addAccount(account, password) ||
        fx.run({QStringLiteral("login"), account}, (password + QLatin1Char('\n')).toUtf8()).exitCode != 0) {
        state.SkipWithError("could not set up the back end and the remembered login");
        return;
    }
    auto daemon = fx.launch({QStringLiteral("run")});
    QString seen;
    if (!DaemonFixture::waitForOutput(*daemon, seen, QStringLiteral("start proxy success"))) {
        state.SkipWithError("the tunnel did not come up");
        return;
    }
    const qint64 pid = daemon->processId();
    // Let the start-up settle (the configuration is deleted after 2 s).
    QTest::qWait(3000);
    const double seconds = double(state.range(0));
    long long ticks = 0;
    for (auto _ : state) {
        const long long before = cpuTicks(pid);
        QTest::qWait(int(seconds * 1000));
        ticks += cpuTicks(pid) - before;
        state.SetIterationTime(seconds);
    }
    const double cpuSeconds = double(ticks) / double(::sysconf(_SC_CLK_TCK));
    state.counters["rss_MB"] = double(residentKb(pid)) / 1024.0;
    state.counters["idle_cpu_percent"] = 100.0 * cpuSeconds / (seconds * double(state.iterations()));
    if (pid > 0)
        ::kill(pid_t(pid), SIGTERM);
    daemon->waitForFinished(20000);
}
BENCHMARK(BM_DaemonSignedInIdle)->Arg(20)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
