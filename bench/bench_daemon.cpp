// quillond signed in with its tunnel up, against a real quillon-backend on
// 127.0.0.1: its resident memory (the frp client, a process of its own, not
// counted) and the CPU it uses while nothing happens. Two builds: the shipped
// quillond, which carries the real frp clients, against a real frps; and the
// same program carrying the small client stand-in, against the relay
// stand-in. Goals: 15 MB or less resident, under 0.1% of one core, and the
// shipped build's anonymous memory and pages of its own file each within 2 MB
// of the stand-in build's (nothing of the package stays once the client file
// is written).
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

// Resident kB of pid's anonymous memory, and of the mappings of its own
// executable file; -1 when unreadable.
struct Residency
{
    long anonymousKb = -1;
    long ownFileKb = -1;
};
Residency residency(qint64 pid, const QString& executable)
{
    Residency r;
    QFile f(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return r;
    r.anonymousKb = 0;
    r.ownFileKb = 0;
    bool own = false;
    const QByteArray path = executable.toUtf8();
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields[0].contains('-') && !line.endsWith(':')) {
            // A mapping's header: address, perms, offset, device, inode [path].
            own = fields.size() >= 6 && fields[5] == path;
        } else if (fields.value(0) == "Anonymous:") {
            r.anonymousKb += fields.value(1).toLong();
        } else if (own && fields.value(0) == "Rss:") {
            r.ownFileKb += fields.value(1).toLong();
        }
    }
    return r;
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

// range(0): seconds measured; range(1): 1 for the shipped build with real frp,
// 0 for the stand-in build.
void BM_DaemonSignedInIdle(benchmark::State& state)
{
    const bool real = state.range(1) == 1;
    DaemonFixture fx(QString::fromUtf8(real ? QUILLOND_REAL : QUILLOND_STANDIN),
                     real ? DaemonFixture::Relay::Frps : DaemonFixture::Relay::Standin);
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
    const Residency r = residency(pid, fx.program());
    state.counters["anon_MB"] = double(r.anonymousKb) / 1024.0;
    state.counters["own_file_MB"] = double(r.ownFileKb) / 1024.0;
    state.counters["idle_cpu_percent"] = 100.0 * cpuSeconds / (seconds * double(state.iterations()));
    if (pid > 0)
        ::kill(pid_t(pid), SIGTERM);
    daemon->waitForFinished(20000);
}
BENCHMARK(BM_DaemonSignedInIdle)
    ->ArgNames({"seconds", "real_frp"})
    ->Args({20, 0})
    ->Args({20, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
