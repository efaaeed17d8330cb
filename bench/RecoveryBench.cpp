// How long the tunnel takes to carry traffic again after a fault, for
// `quillond run` and for the window program (`quillon`, on Qt's offscreen
// platform), each the shipped build carrying the real frp client. Everything
// runs on 127.0.0.1 with ports chosen at run time: a real quillon-backend
// (behind a counting forwarder, see below), a real frps as the relay, and a
// small HTTP page server as the local service, published through one TCP
// mapping. The page is fetched through the relay's remote port every 0.5 s;
// a case's figure is the time from the end of its fault to the end of the
// first fetch that started after the fault ended and got the page.
//
// The program signs in by itself from a remembered login in setting.ini, as a
// user's copy does. Cases (benchmark names recovery/PROGRAM/CASE):
// - backend_down_at_start: started with the back end stopped; the back end
//   is started 20 s later on the same port;
// - relay_down_at_start: started with frps stopped; frps starts 20 s later;
// - client_killed: once the page comes through, the frp client (the
//   program's `_quillonfc.exe`) is killed with SIGKILL;
// - relay_restarted: once the page comes through, frps is killed and started
//   again 10 s later on the same ports;
// - relay_silent_60s: the relay address the back end hands out is a
//   forwarder in front of frps; once the page comes through it goes silent
//   for 60 s: no byte moves in either direction and no new connection is
//   served, but nothing is closed or reset. Then it forwards again, with
//   every connection still open. Connections the client opens meanwhile are
//   completed by the system (the forwarder still listens) and get no byte
//   either until then. We resume rather than reset because that is what a
//   path that stalls and comes back (a congested or roaming uplink, a relay
//   host under load) looks like: neither end is told anything, so the
//   client cannot count on an error to notice, and whatever it made of the
//   silence, the old connections are still there afterwards. A reset would
//   hand the client the clear signal real silence never gives, and the case
//   would only repeat relay_restarted;
// - stopped_120s: once the page comes through, the program and its frp
//   client are stopped with SIGSTOP, and continued with SIGCONT 120 s later.
// A case that does not carry the page within the bound (180 s) reports the
// bound, with recovered=0. Counters:
// - seconds: the figure above (the iteration time is the same);
// - recovered: 1 when the page came through within the bound;
// - bound_s: the bound;
// - signin_calls: sign-in calls (Orvel_Tessel_UserLogin_CLIENT) the back end's
//   forwarder saw during the whole case;
// - program_alive: 1 when the program still ran at the end.
//
// signin_rate/PROGRAM/backend_down: the program runs for 300 s from its start
// with the back end down, and signin_calls_per_hour is the sign-in calls of
// that window scaled to an hour (signin_calls * 3600 / window_s). The calls are
// counted by a forwarder that stands at the back end's address in every case:
// it passes each connection on to the back end when it runs; when it does
// not, it reads the request (so the call is counted), then closes the
// connection without answering, as a plain forwarder in front of a stopped
// server does. A closed port would be the purer "down", but the calls made to
// it could not be counted from user space; for the client both are a call
// that fails at once without an answer.
//
// Running it: the program kills every tunnel client of its name it can see
// and allows one copy of itself, so the benchmark puts itself into a private
// PID namespace first (unshare --pid --fork --mount-proc, as root), where it
// sees only what it started; nothing of another run is touched, and whatever
// it started ends with it. A full run takes about 40 minutes; pick cases with
// --benchmark_filter (e.g. `quillond/relay_restarted`, `signin_rate`) and
// repeat them with --benchmark_repetitions. For a quick look while working on
// the recovery, QUILLON_RECOVERY_BOUND_S and QUILLON_RECOVERY_RATE_WINDOW_S
// shorten the bound and the rate window (the counters say what was used), and
// QUILLON_RECOVERY_LOGS=DIR keeps each case's time line and the output of the
// program, frps and the back end in DIR.
//
// Before the recovery work (main at c2aa0a4, RelWithDebInfo, 2 shared cores),
// seconds (recovered), one full run; three more runs of quillond's three
// cases that came back each gave the same figure within 0.04 s:
//
//   case                     quillond      quillon
//   backend_down_at_start    180 (0)       180 (0)
//   relay_down_at_start      180 (0)       180 (0)
//   client_killed            180 (0)       180 (0)
//   relay_restarted          5.0 (1)       5.0 (1)
//   relay_silent_60s         0.5 (1)       0.5 (1)
//   stopped_120s             0.5 (1)       0.5 (1)
//   sign-in calls per hour,  12            12
//   back end down            (1 in 300 s)  (1 in 300 s)
//
// Why: the one automatic sign-in, 3 s after the start, fails when the back
// end or the relay cannot be reached; quillond tries again only on its
// re-sign-in schedule (a little over an hour), the window waits for a click.
// A killed frp client is noticed by the supervision tick, which tears the
// tunnel down, and nothing starts a new one before that hourly re-sign-in.
// The three cases that come back are frp's own doing: after a drop frpc
// tries again at once and then with a pause of 1 s doubling up to 20 s, so a
// relay down for 10 s is found at the attempt 15 s after the drop. In the
// silence the multiplexed session (smux, 30 s keep-alive) is given up on both
// sides some 57 s in; frpc's new login waits in the forwarder's queue and
// goes through the moment bytes flow again. Stopped for 120 s, the client
// finds at SIGCONT that its heartbeat has timed out (frps dropped the session
// long before) and logs in at once. 0.5 s is the first fetch after the one
// made at the end of the fault, which fails: the probe's resolution.
#include "TcpForwarder.h"
#include "common/BackendProcess.h"
#include "common/FrpServer.h"
#include "common/MiniHttpServer.h"
#include "common/TunnelClients.h"
#include "platform/Processes.h"
#include "support/AppPaths.h"
#include "support/IniFile.h"
#include "support/SettingCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quillon;
using namespace quillon::test;
using quillon::bench::TcpForwarder;

namespace {

using Clock = std::chrono::steady_clock;

const QString Token = QStringLiteral("recovery-relay-token");
const QString Account = QStringLiteral("recovery");
const QString Password = QStringLiteral("recovery-pw");
const QByteArray LoginMethod = "Orvel_Tessel_UserLogin_CLIENT";

constexpr int ProbeEveryMs = 500;
constexpr int ProbeTimeoutMs = 3000;
// Cases that fault a running tunnel first wait this long for the page.
constexpr int UpWaitMs = 90000;
// And then this much longer, so the fault meets a tunnel that has settled
// (the client's configuration file is gone two seconds after its start).
constexpr int SettleMs = 3000;
constexpr int DownAtStartMs = 20000;
constexpr int RelayRestartDownMs = 10000;
constexpr int SilenceMs = 60000;
constexpr int StoppedMs = 120000;

int EnvSeconds(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

int BoundSeconds()
{
    return EnvSeconds("QUILLON_RECOVERY_BOUND_S", 180);
}

int RateWindowSeconds()
{
    return EnvSeconds("QUILLON_RECOVERY_RATE_WINDOW_S", 300);
}

double SecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

enum class Program { Daemon, Window };
enum class Fault { BackendDownAtStart, RelayDownAtStart, ClientKilled, RelayRestarted, RelaySilent, Stopped };

QString ProgramName(Program p)
{
    return p == Program::Daemon ? QStringLiteral("quillond") : QStringLiteral("quillon");
}

// Fetches the page through the relay every 0.5 s on a thread of its own, so
// that a fetch that hangs never holds up the program's output on the main
// thread. Armed with a moment, it looks for the first fetch that started at
// or after it and got the page.
class PageProbe
{
public:
    PageProbe(quint16 port, QByteArray page) : m_port(port), m_page(std::move(page))
    {
        m_thread = std::thread([this] { run(); });
    }
    ~PageProbe()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    PageProbe(const PageProbe&) = delete;
    PageProbe& operator=(const PageProbe&) = delete;

    void arm(Clock::time_point from)
    {
        std::lock_guard lock(m_mutex);
        m_from = from;
        m_armed = true;
        m_success.reset();
        m_wake.notify_all();
    }
    std::optional<Clock::time_point> success() const
    {
        std::lock_guard lock(m_mutex);
        return m_success;
    }
    int fetches() const
    {
        std::lock_guard lock(m_mutex);
        return m_fetches;
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            if (!m_armed || m_success) {
                m_wake.wait(lock);
                continue;
            }
            const Clock::time_point from = m_from;
            const Clock::time_point start = Clock::now();
            lock.unlock();
            const bool got = start >= from && HttpGetBody(m_port, "127.0.0.1", ProbeTimeoutMs) == m_page;
            const Clock::time_point end = Clock::now();
            lock.lock();
            ++m_fetches;
            // A re-arm during the fetch asked about a later moment.
            if (got && m_from == from && !m_success)
                m_success = end;
            m_wake.wait_until(lock, start + std::chrono::milliseconds(ProbeEveryMs),
                              [this] { return m_stop; });
        }
    }

    quint16 m_port;
    QByteArray m_page;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_armed = false;
    Clock::time_point m_from;
    std::optional<Clock::time_point> m_success;
    int m_fetches = 0;
    std::thread m_thread;
};

// Everything one case runs: the program folder, the servers, the program.
class Rig
{
public:
    Rig(Program program, QString caseName) : m_program(program), m_caseName(std::move(caseName)) {}
    ~Rig() { tearDown(); }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // The servers (none started yet) and the program folder. relayForwarder:
    // the back end hands out a forwarder in front of frps as the relay.
    bool prepare(bool relayForwarder)
    {
        if (!m_dir.isValid())
            return fail(QStringLiteral("no temporary folder"));
        const QString source =
            m_program == Program::Daemon ? QStringLiteral(QUILLOND) : QStringLiteral(QUILLON_PROGRAM);
        if (!QFile::copy(source, programFile()) ||
            !QFile::setPermissions(programFile(),
                                   QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            return fail(QStringLiteral("cannot copy %1").arg(source));

        m_page = "<html><body>through the tunnel " + QByteArray::number(qint64(::getpid())) + "/" +
                 QByteArray::number(Clock::now().time_since_epoch().count()) + "</body></html>\n";
        m_site = std::make_unique<MiniHttpServer>([page = m_page](const MiniHttpServer::Request&) {
            return MiniHttpServer::answer(200, page, "text/html");
        });
        m_frps = std::make_unique<FrpServer>(Token);
        quint16 relayPort = m_frps->bindPort();
        if (relayForwarder) {
            m_relayForwarder = std::make_unique<TcpForwarder>(m_frps->bindPort());
            relayPort = m_relayForwarder->port();
            if (relayPort == 0)
                return fail(QStringLiteral("the relay forwarder cannot listen"));
        }
        do
            m_remotePort = MiniHttpServer::closedPort();
        while (m_remotePort == m_frps->bindPort() || m_remotePort == m_frps->vhostHttpPort());

        if (!m_admin.addRelay(QStringLiteral("1"), QStringLiteral("本机线路"), QStringLiteral("127.0.0.1"),
                              relayPort, Token) ||
            m_admin.addAccount(Account, Password, QStringLiteral("1")).isEmpty())
            return fail(QStringLiteral("cannot fill the back end: ") + m_admin.lastError());
        BackendProcess::Mapping tcp;
        tcp.account = Account;
        tcp.nameSrv = QStringLiteral("recovery_page");
        tcp.nameCs = QStringLiteral("网页(TCP)");
        tcp.remotePort = m_remotePort;
        tcp.localPort = m_site->port();
        if (m_admin.addMapping(tcp).isEmpty())
            return fail(QStringLiteral("cannot add the mapping: ") + m_admin.lastError());

        m_backendPort = MiniHttpServer::closedPort();
        m_backendForwarder = std::make_unique<TcpForwarder>(m_backendPort, QList<QByteArray>{LoginMethod});
        if (m_backendForwarder->port() == 0)
            return fail(QStringLiteral("the back end's forwarder cannot listen"));

        const QString ini = settingsFile();
        WriteServiceSettings(ini,
                             MakeServiceSettings(QStringLiteral("127.0.0.1"), m_backendForwarder->port()));
        IniWriteString(ini, QStringLiteral("QUILLON_C"), QStringLiteral("edUSERNAME"),
                       EncodeSetting(Account));
        IniWriteString(ini, QStringLiteral("QUILLON_C"), QStringLiteral("edPASSWORD"),
                       EncodeSetting(Password));
        IniWriteString(ini, QStringLiteral("QUILLON_C"), QStringLiteral("cbautologin"), QStringLiteral("1"));
        m_probe = std::make_unique<PageProbe>(m_remotePort, m_page);
        return true;
    }

    // `serve` on the back end's own port, the same at every start.
    bool startBackend()
    {
        stopBackend();
        m_backend = std::make_unique<QProcess>();
        m_backend->setProcessChannelMode(QProcess::MergedChannels);
        m_backend->start(QStringLiteral(QUILLON_BACKEND),
                         {QStringLiteral("serve"), QStringLiteral("--db"), m_admin.database(),
                          QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(m_backendPort)});
        if (!m_backend->waitForStarted(10000))
            return fail(QStringLiteral("quillon-backend did not start"));
        const bool listening = QTest::qWaitFor(
            [this] {
                m_backendLog += m_backend->readAll();
                return m_backendLog.contains("listening on ") || m_backend->state() != QProcess::Running;
            },
            10000);
        if (!listening || m_backend->state() != QProcess::Running)
            return fail(QStringLiteral("quillon-backend did not listen: ") + QString::fromUtf8(m_backendLog));
        note(QStringLiteral("back end up on 127.0.0.1:%1").arg(m_backendPort));
        return true;
    }
    void stopBackend()
    {
        if (!m_backend)
            return;
        m_backend->terminate();
        if (!m_backend->waitForFinished(5000)) {
            m_backend->kill();
            m_backend->waitForFinished(5000);
        }
        m_backendLog += m_backend->readAll();
        m_backend.reset();
        note(QStringLiteral("back end stopped"));
    }

    bool startRelay()
    {
        if (!m_frps->start())
            return fail(QStringLiteral("frps did not start: ") + m_frps->output());
        note(QStringLiteral("frps up on 127.0.0.1:%1").arg(m_frps->bindPort()));
        return true;
    }
    void stopRelay()
    {
        m_frps->stop();
        note(QStringLiteral("frps killed"));
    }
    void setRelaySilent(bool silent)
    {
        m_relayForwarder->setSilent(silent);
        note(silent ? QStringLiteral("relay silent") : QStringLiteral("relay forwards again"));
    }

    bool launch()
    {
        m_process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A machine of its own: no display, session bus or secret store, and a
        // home that is the program folder.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        if (m_program == Program::Window)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process->setProcessEnvironment(env);
        m_process->setWorkingDirectory(m_dir.path());
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(m_process.get(), &QProcess::readyRead, m_process.get(),
                         [this] { m_programLog += m_process->readAll(); });
        const QStringList args =
            m_program == Program::Daemon ? QStringList{QStringLiteral("run")} : QStringList{};
        m_process->start(programFile(), args);
        if (!m_process->waitForStarted(10000))
            return fail(QStringLiteral("%1 did not start").arg(programFile()));
        m_launched = Clock::now();
        note(QStringLiteral("%1 started (pid %2)").arg(ProgramName(m_program)).arg(m_process->processId()));
        return true;
    }
    bool programRuns() const { return m_process && m_process->state() == QProcess::Running; }

    // SIGSTOP or SIGCONT to the program and every frp client it runs.
    void signalProgramAndClients(int number)
    {
        QList<qint64> pids = TunnelClientPids();
        if (m_process)
            pids.prepend(m_process->processId());
        for (const qint64 pid : pids)
            ::kill(pid_t(pid), number);
        const QString name = number == SIGSTOP   ? QStringLiteral("STOP")
                             : number == SIGCONT ? QStringLiteral("CONT")
                                                 : QString::number(number);
        note(QStringLiteral("%1 sent to %2").arg(name, pidList(pids)));
    }
    // False when no frp client ran.
    bool killClients()
    {
        const QList<qint64> pids = TunnelClientPids();
        for (const qint64 pid : pids)
            ::kill(pid_t(pid), SIGKILL);
        note(QStringLiteral("KILL sent to the frp client %1").arg(pidList(pids)));
        return !pids.isEmpty();
    }

    // Waits up to timeoutMs for the first fetch from `from` on that gets the
    // page; the moment it ended.
    std::optional<Clock::time_point> waitForPage(Clock::time_point from, int timeoutMs)
    {
        m_probe->arm(from);
        const auto deadline = from + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            if (const auto got = m_probe->success()) {
                note(QStringLiteral("page fetched %1 s after the mark")
                         .arg(SecondsBetween(from, *got), 0, 'f', 2));
                return got;
            }
            QTest::qWait(50);
        }
        note(QStringLiteral("no page within %1 s of the mark").arg(timeoutMs / 1000));
        return std::nullopt;
    }

    void wait(int ms) { QTest::qWait(ms); }
    int signInCalls() const { return m_backendForwarder->count(0); }

    // Lines of what the program wrote, for an error message.
    QString programTail(int lines = 12) const
    {
        QStringList all = QString::fromUtf8(m_programLog).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (all.size() > lines)
            all = all.mid(all.size() - lines);
        return all.join(QStringLiteral(" | "));
    }

    void note(const QString& what)
    {
        const double at = m_launched ? SecondsBetween(*m_launched, Clock::now()) : 0.0;
        m_timeline += QStringLiteral("[%1 s] %2\n").arg(at, 7, 'f', 2).arg(what);
    }

    // Ends everything, in the order that leaves nothing running, and keeps
    // the logs when asked.
    void tearDown()
    {
        if (m_tornDown)
            return;
        m_tornDown = true;
        if (m_process) {
            // A stopped program takes no SIGTERM before it continues.
            signalProgramAndClients(SIGCONT);
            m_process->terminate();
            if (!m_process->waitForFinished(10000)) {
                m_process->kill();
                m_process->waitForFinished(5000);
            }
            m_programLog += m_process->readAll();
            note(QStringLiteral("%1 ended (exit code %2)")
                     .arg(ProgramName(m_program))
                     .arg(m_process->exitCode()));
        }
        // What the program left behind (the window leaves its client when it
        // is terminated).
        for (const qint64 pid : TunnelClientPids())
            ::kill(pid_t(pid), SIGKILL);
        [[maybe_unused]] const bool gone = QTest::qWaitFor([] { return TunnelClientPids().isEmpty(); }, 5000);
        m_probe.reset();
        stopBackend();
        QString frpsLog;
        if (m_frps) {
            m_frps->stop();
            frpsLog = m_frps->output();
        }
        saveLogs(frpsLog);
        m_relayForwarder.reset();
        m_backendForwarder.reset();
        m_site.reset();
        m_process.reset();
    }

    QString error() const { return m_error; }

private:
    QString programFile() const { return m_dir.filePath(ProgramName(m_program)); }
    QString settingsFile() const { return m_dir.filePath(QStringLiteral("setting.ini")); }
    static QString pidList(const QList<qint64>& pids)
    {
        QStringList text;
        for (const qint64 pid : pids)
            text << QString::number(pid);
        return QStringLiteral("(%1)").arg(text.join(QLatin1Char(' ')));
    }
    bool fail(const QString& why)
    {
        m_error = why;
        note(QStringLiteral("error: ") + why);
        return false;
    }
    void saveLogs(const QString& frpsLog)
    {
        const QString folder = qEnvironmentVariable("QUILLON_RECOVERY_LOGS");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        QFile f(QDir(folder).filePath(QStringLiteral("%1-%2.log").arg(ProgramName(m_program), m_caseName)));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        f.write("== time line\n" + m_timeline.toUtf8());
        f.write("== sign-in calls seen: " + QByteArray::number(m_backendForwarder ? signInCalls() : 0) +
                "\n");
        f.write("== program\n" + m_programLog);
        f.write("\n== frps\n" + frpsLog.toUtf8());
        f.write("\n== back end\n" + m_backendLog);
    }

    Program m_program;
    QString m_caseName;
    QTemporaryDir m_dir;
    QByteArray m_page;
    std::unique_ptr<MiniHttpServer> m_site;
    std::unique_ptr<FrpServer> m_frps;
    std::unique_ptr<TcpForwarder> m_relayForwarder;
    BackendProcess m_admin{QStringLiteral(QUILLON_BACKEND)};
    quint16 m_backendPort = 0;
    quint16 m_remotePort = 0;
    std::unique_ptr<TcpForwarder> m_backendForwarder;
    std::unique_ptr<QProcess> m_backend;
    QByteArray m_backendLog;
    std::unique_ptr<PageProbe> m_probe;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_programLog;
    std::optional<Clock::time_point> m_launched;
    QString m_timeline;
    QString m_error;
    bool m_tornDown = false;
};

QString CaseName(Fault f)
{
    switch (f) {
    case Fault::BackendDownAtStart:
        return QStringLiteral("backend_down_at_start");
    case Fault::RelayDownAtStart:
        return QStringLiteral("relay_down_at_start");
    case Fault::ClientKilled:
        return QStringLiteral("client_killed");
    case Fault::RelayRestarted:
        return QStringLiteral("relay_restarted");
    case Fault::RelaySilent:
        return QStringLiteral("relay_silent_60s");
    case Fault::Stopped:
        return QStringLiteral("stopped_120s");
    }
    return {};
}

// Brings the rig to the fault and through it; the end of the fault, or
// nothing after an error (state has been told).
std::optional<Clock::time_point> RunFault(benchmark::State& state, Rig& rig, Fault fault)
{
    const auto skip = [&](const QString& why) {
        state.SkipWithError(why.toStdString().c_str());
        return std::nullopt;
    };
    const bool backendFirst = fault != Fault::BackendDownAtStart;
    const bool relayFirst = fault != Fault::RelayDownAtStart;
    if ((backendFirst && !rig.startBackend()) || (relayFirst && !rig.startRelay()) || !rig.launch())
        return skip(rig.error());

    switch (fault) {
    case Fault::BackendDownAtStart:
        rig.wait(DownAtStartMs);
        if (!rig.startBackend())
            return skip(rig.error());
        return Clock::now();
    case Fault::RelayDownAtStart:
        rig.wait(DownAtStartMs);
        if (!rig.startRelay())
            return skip(rig.error());
        return Clock::now();
    default:
        break;
    }

    // The other faults hit a tunnel that carries the page.
    if (!rig.waitForPage(Clock::now(), UpWaitMs))
        return skip(QStringLiteral("the tunnel did not carry the page before the fault: ") +
                    rig.programTail());
    rig.wait(SettleMs);
    switch (fault) {
    case Fault::ClientKilled:
        if (!rig.killClients())
            return skip(QStringLiteral("no frp client ran: ") + rig.programTail());
        return Clock::now();
    case Fault::RelayRestarted:
        rig.stopRelay();
        rig.wait(RelayRestartDownMs);
        if (!rig.startRelay())
            return skip(rig.error());
        return Clock::now();
    case Fault::RelaySilent:
        rig.setRelaySilent(true);
        rig.wait(SilenceMs);
        rig.setRelaySilent(false);
        return Clock::now();
    case Fault::Stopped:
        rig.signalProgramAndClients(SIGSTOP);
        rig.wait(StoppedMs);
        rig.signalProgramAndClients(SIGCONT);
        return Clock::now();
    default:
        return std::nullopt;
    }
}

void Recovery(benchmark::State& state, Program program, Fault fault)
{
    const int bound = BoundSeconds();
    for (auto _ : state) {
        Rig rig(program, CaseName(fault));
        if (!rig.prepare(fault == Fault::RelaySilent)) {
            state.SkipWithError(rig.error().toStdString().c_str());
            break;
        }
        const std::optional<Clock::time_point> end = RunFault(state, rig, fault);
        if (!end)
            break;
        rig.note(QStringLiteral("fault over"));
        const std::optional<Clock::time_point> page = rig.waitForPage(*end, bound * 1000);
        const double seconds = page ? SecondsBetween(*end, *page) : double(bound);
        state.SetIterationTime(seconds);
        state.counters["seconds"] = seconds;
        state.counters["recovered"] = page ? 1 : 0;
        state.counters["bound_s"] = bound;
        state.counters["signin_calls"] = rig.signInCalls();
        state.counters["program_alive"] = rig.programRuns() ? 1 : 0;
    }
}

void SignInRate(benchmark::State& state, Program program)
{
    const int window = RateWindowSeconds();
    for (auto _ : state) {
        Rig rig(program, QStringLiteral("signin_rate"));
        // The back end is never started: its forwarder answers nothing.
        if (!rig.prepare(false) || !rig.startRelay() || !rig.launch()) {
            state.SkipWithError(rig.error().toStdString().c_str());
            break;
        }
        rig.wait(window * 1000);
        const int calls = rig.signInCalls();
        rig.note(QStringLiteral("%1 sign-in calls in %2 s").arg(calls).arg(window));
        state.SetIterationTime(window);
        state.counters["signin_calls"] = calls;
        state.counters["signin_calls_per_hour"] = double(calls) * 3600.0 / window;
        state.counters["window_s"] = window;
        state.counters["program_alive"] = rig.programRuns() ? 1 : 0;
    }
}

// Re-runs this program in a PID namespace of its own (see the top), with bash
// as the namespace's first process so that orphans are reaped and the
// benchmark takes signals as usual. True in the namespace; false when it
// cannot be entered.
bool InOwnPidNamespace(int argc, char** argv)
{
    static const char* const Marker = "QUILLON_RECOVERY_OWN_PIDS";
    if (qEnvironmentVariable(Marker) == QStringLiteral("1"))
        return true;
    std::string self = quillon::platform::CurrentExecutablePath();
    if (self.empty())
        self = argv[0];
    std::vector<std::string> words{"unshare",         "--pid", "--fork", "--mount-proc", "bash", "-c",
                                   "\"$@\"; exit $?", "bash",  self};
    for (int i = 1; i < argc; ++i)
        words.emplace_back(argv[i]);
    std::vector<char*> args;
    for (std::string& word : words)
        args.push_back(word.data());
    args.push_back(nullptr);
    ::setenv(Marker, "1", 1);
    ::execvp("unshare", args.data());
    std::fprintf(stderr, "bench_recovery: cannot run unshare (%s); it needs root and util-linux\n",
                 std::strerror(errno));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (!InOwnPidNamespace(argc, argv))
        return 1;
    QCoreApplication app(argc, argv);
    for (const Program program : {Program::Daemon, Program::Window}) {
        for (const Fault fault : {Fault::BackendDownAtStart, Fault::RelayDownAtStart, Fault::ClientKilled,
                                  Fault::RelayRestarted, Fault::RelaySilent, Fault::Stopped}) {
            const std::string name =
                ("recovery/" + ProgramName(program) + QLatin1Char('/') + CaseName(fault)).toStdString();
            benchmark::RegisterBenchmark(name.c_str(), Recovery, program, fault)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kSecond);
        }
        const std::string name =
            ("signin_rate/" + ProgramName(program) + QStringLiteral("/backend_down")).toStdString();
        benchmark::RegisterBenchmark(name.c_str(), SignInRate, program)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
