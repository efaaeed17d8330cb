// The supervision as a table: each row is a list of steps applied to a real
// supervisor and engine, signed in against a real back end on 127.0.0.1, with
// the timers' slots called directly instead of waiting for their intervals and
// clients that only play the tunnel client on their runner's thread. Each row
// checks, once every answer under way has come in and a little longer, whether
// a client is current, how many were started and still run, what the automatic
// logins reported and what the status panels show.
#include "common/BackendProcess.h"
#include "common/FakeCredentialStore.h"
#include "common/LoopbackListener.h"
#include "core/TunnelTextView.h"
#include "model/TunnelView.h"
#include "service/RemoteWorker.h"
#include "service/ServiceSettings.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"
#include "support/IniFile.h"
#include "support/RememberedLogin.h"
#include "support/StatusHub.h"
#include "tunnel/ClientRunner.h"
#include "tunnel/RunnerHost.h"
#include "tunnel/TExecThread.h"
#include "tunnel/TunnelSupervisor.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

using namespace quillon;
using namespace quillon::test;
using Outcome = TunnelSupervisor::AutoLoginOutcome;

namespace {

// A tunnel client played on its runner's thread: it prints what it is told
// and ends when told to or when killed.
class ScriptedChild : public ClientChild
{
public:
    bool Start(const std::vector<std::string>&, std::string*) override
    {
        std::lock_guard lock(m_mutex);
        m_started = true;
        return true;
    }
    long Read(char* buffer, std::size_t size) override
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_output.isEmpty() || m_ended; });
        if (m_output.isEmpty())
            return 0;
        const qsizetype n = std::min(m_output.size(), qsizetype(size));
        std::memcpy(buffer, m_output.constData(), std::size_t(n));
        m_output.remove(0, n);
        return long(n);
    }
    void WaitEnded() override {}
    bool Kill() override
    {
        End(0);
        return true;
    }
    std::int64_t Pid() const override { return 0; }
    quint32 Finish() override
    {
        std::lock_guard lock(m_mutex);
        return m_exitCode;
    }

    // Any thread.
    void Print(const QByteArray& line)
    {
        std::lock_guard lock(m_mutex);
        m_output += line + '\n';
        m_changed.notify_all();
    }
    void End(quint32 exitCode)
    {
        std::lock_guard lock(m_mutex);
        if (m_ended)
            return;
        m_ended = true;
        m_exitCode = exitCode;
        m_changed.notify_all();
    }
    bool Running() const
    {
        std::lock_guard lock(m_mutex);
        return m_started && !m_ended;
    }
    bool Started() const
    {
        std::lock_guard lock(m_mutex);
        return m_started;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QByteArray m_output;
    bool m_started = false;
    bool m_ended = false;
    quint32 m_exitCode = 0;
};

// Starts runners with scripted children; killing by name ends all of them, as
// every client process carries the one name.
class ScriptedRunner : public ClientRunner
{
public:
    TExecThread* Start(const std::vector<std::string>& arguments, const ClientStartOptions&,
                       const std::shared_ptr<RunnerHost>& host) override
    {
        auto child = std::make_shared<ScriptedChild>();
        children.append(child);
        return StartExecThread(arguments, host, child);
    }
    void KillByName(const std::string&, int) override
    {
        ++killsByName;
        for (const auto& child : children)
            child->Kill();
    }
    int Running() const
    {
        int n = 0;
        for (const auto& child : children)
            n += child->Running() ? 1 : 0;
        return n;
    }
    bool AllStarted() const
    {
        for (const auto& child : children)
            if (!child->Started())
                return false;
        return true;
    }

    QList<std::shared_ptr<ScriptedChild>> children;
    int killsByName = 0;
};

// The supervisor through the words the window and quillond show.
class RecordingView : public TunnelTextView
{
public:
    void ShowMessage(const QString& text) override { messages << text; }
    void ShowError(const QString& text) override { messages << text; }
    void ShowNote(const QString& text) override { notes << text; }
    void SetStatusPanel(int index, const QString& text) override { panels[index] = text; }
    void SetUserLabel(const QString&, const std::optional<QString>&) override {}

    QStringList messages;
    QStringList notes;
    QString panels[3];
};

enum Step {
    Tick,             // the supervision tick
    AutoStart,        // the automatic login's timer; its answer and the client it starts are awaited
    ReSignIn,         // the re-sign-in timer; as AutoStart
    AccountCheck,     // the account check; its answer is awaited
    Heartbeat,        // the heartbeat timer
    ClientUp,         // the current client reports both mappings up
    ClientExits,      // the current client ends on its own
    FileTaken,        // security software deletes the client's file and ends the client
    DisableAccount,   // the back end disables the account
    Stop,             // StopTimers
    StopWhileSigning, // the automatic login, stopped once its sign-in probed the relay
    Shutdown,         // Shutdown; the stopped runners' last steps are awaited
    BackendDown,      // the back end stops
    BackendUp,        // the back end starts again on its port
    RecoveryDue,      // the recovery's wait ends; a sign-in or restart it makes is awaited
    NetworkUp,        // the system reports a network that came up
    Resume,           // the machine woke from sleep
    RelayDown,        // the relay stops accepting connections
    RelayUp,          // it accepts them again, on its port
};
using Steps = QList<Step>;

enum Remembered { LoginOff, LoginOn, WrongPassword };

const QString Password = QStringLiteral("pw-1");
const QString Up = QStringLiteral("已登录");
const QString Down = QStringLiteral("未登录");
const QString TwoMappings = QStringLiteral("已成功建立隧道(映射): 2 条");
const QString PleaseSignIn = QStringLiteral("请点击右上角登录...");
const QString SigningIn = QStringLiteral("正在自动登录...");
const QString NoNatData = QStringLiteral("无法获取NAT数据！");
const QString ServiceRetry = QStringLiteral("网络不可用或服务器无响应，");
const QString RestartRetry = QStringLiteral("隧道客户端已退出，2 秒后重新启动");
const QString FileRetry = QStringLiteral("隧道客户端文件被安全软件拦截，2 秒后重新写入并启动");

} // namespace

Q_DECLARE_METATYPE(Steps)

class TestSupervisorTable : public QObject
{
    Q_OBJECT

    std::unique_ptr<LoopbackListener> m_relay; // accepts: the sign-in only probes it
    quint16 m_relayPort = 0;
    std::unique_ptr<BackendProcess> m_backend;
    int m_accounts = 0;

private Q_SLOTS:
    void initTestCase()
    {
        m_relay = std::make_unique<LoopbackListener>();
        QVERIFY(m_relay->listening());
        m_relayPort = m_relay->port();
        m_backend = std::make_unique<BackendProcess>(QStringLiteral(QUILLON_BACKEND));
        QVERIFY2(m_backend->addRelay(QStringLiteral("1"), QStringLiteral("测试线路"),
                                     QStringLiteral("127.0.0.1"), m_relay->port(), QStringLiteral("token")),
                 qPrintable(m_backend->lastError()));
        QVERIFY2(m_backend->start(), qPrintable(m_backend->lastError()));
    }
    void cleanupTestCase()
    {
        m_backend.reset();
        m_relay.reset();
    }

    void supervision_data()
    {
        QTest::addColumn<int>("remembered");
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<bool>("up");             // a client is current
        QTest::addColumn<int>("starts");          // clients started
        QTest::addColumn<int>("running");         // clients not ended
        QTest::addColumn<QList<int>>("outcomes"); // AutoLoginFinished
        QTest::addColumn<QString>("panel1");
        QTest::addColumn<QString>("panel2");
        QTest::addColumn<QString>("message"); // how the one message shown begins; empty: none
        QTest::addColumn<bool>("recovery");   // "Recovery" on (the default) or "0"
        QTest::addColumn<bool>("waiting");    // the recovery waits for its next try at the end

        const auto outcomes = [](std::initializer_list<Outcome> list) {
            QList<int> l;
            for (const Outcome o : list)
                l << int(o);
            return l;
        };
        const int off = int(LoginOff), on = int(LoginOn), wrong = int(WrongPassword);
        const Outcome in = Outcome::SignedIn, failed = Outcome::SignInFailed, stopped = Outcome::Stopped;

        // Recovery on (the default) unless a row says otherwise.
        const bool on0 = false;
        const Outcome unreachable = Outcome::Unreachable;
        QTest::newRow("tick before any sign-in") << on << Steps{Tick} << false << 0 << 0 << QList<int>{}
                                                 << Down << PleaseSignIn << QString() << true << false;
        QTest::newRow("automatic login off")
            << off << Steps{AutoStart, Tick} << false << 0 << 0 << outcomes({Outcome::Off}) << Down
            << PleaseSignIn << QString() << true << false;
        QTest::newRow("remembered password wrong: shown once, never tried again")
            << wrong << Steps{AutoStart, Tick} << false << 0 << 0 << outcomes({failed}) << Down
            << PleaseSignIn << NoNatData << true << false;
        QTest::newRow("automatic login brings the tunnel up")
            << on << Steps{AutoStart, ClientUp, Tick} << true << 1 << 1 << outcomes({in}) << Up << TwoMappings
            << QString() << true << false;
        QTest::newRow("heartbeat, re-sign-in and a passed account check leave it up")
            << on << Steps{AutoStart, Heartbeat, ReSignIn, AccountCheck, Tick} << true << 1 << 1
            << outcomes({in}) << Up << TwoMappings << QString() << true << false;
        QTest::newRow("recovery off: client exits on its own, the tick shows the tunnel down")
            << on << Steps{AutoStart, ClientExits, Tick} << false << 1 << 0 << outcomes({in}) << Down
            << PleaseSignIn << QString() << on0 << false;
        QTest::newRow("recovery off: client exits, the re-sign-in starts a new one")
            << on << Steps{AutoStart, ClientExits, Tick, ReSignIn, Tick} << true << 2 << 1
            << outcomes({in, in}) << Up << TwoMappings << QString() << on0 << false;
        QTest::newRow("recovery off: service down at start, nothing tries again")
            << on << Steps{BackendDown, AutoStart, Tick, BackendUp} << false << 0 << 0 << outcomes({failed})
            << Down << PleaseSignIn << NoNatData << on0 << false;
        QTest::newRow("client exits: the status says when it starts again, the mappings stay")
            << on << Steps{AutoStart, ClientExits, Tick} << false << 1 << 0 << outcomes({in}) << Up
            << RestartRetry << QString() << true << true;
        QTest::newRow("client exits: started again without a sign-in")
            << on << Steps{AutoStart, ClientUp, ClientExits, Tick, RecoveryDue, ClientUp, Tick} << true << 2
            << 1 << outcomes({in}) << Up << TwoMappings << QString() << true << false;
        QTest::newRow("file taken: the status says so and when the file is written again, the mappings stay")
            << on << Steps{AutoStart, ClientUp, FileTaken, Tick} << false << 1 << 0 << outcomes({in}) << Up
            << FileRetry << QString() << true << true;
        QTest::newRow("file taken: written again and started without a sign-in")
            << on << Steps{AutoStart, ClientUp, FileTaken, Tick, RecoveryDue, ClientUp, Tick} << true << 2
            << 1 << outcomes({in}) << Up << TwoMappings << QString() << true << false;
        QTest::newRow("relay down when the client starts again: a sign-in follows, up once the relay is back")
            << on << Steps{AutoStart, ClientUp, RelayDown,   ClientExits, RecoveryDue,
                           Tick,      RelayUp,  RecoveryDue, ClientUp,    Tick}
            << true << 2 << 1 << outcomes({in, in}) << Up << TwoMappings << QString() << true << false;
        QTest::newRow("service down at start: the status says when it tries again")
            << on << Steps{Tick, BackendDown, AutoStart, Tick, BackendUp} << false << 0 << 0
            << outcomes({unreachable}) << Down << ServiceRetry << NoNatData << true << true;
        QTest::newRow("service down at start: one message, tried again until it answers")
            << on
            << Steps{BackendDown, AutoStart, Tick, RecoveryDue, Tick, BackendUp, RecoveryDue, ClientUp, Tick}
            << true << 1 << 1 << outcomes({unreachable, unreachable, in}) << Up << TwoMappings << NoNatData
            << true << false;
        QTest::newRow("a network that comes up shortens the wait to the settling time")
            << on << Steps{BackendDown, AutoStart, NetworkUp, BackendUp} << false << 0 << 0
            << outcomes({unreachable}) << Down << ServiceRetry + QStringLiteral("2 秒后重试") << NoNatData
            << true << true;
        QTest::newRow("resume while up: the client starts again at once, without a sign-in")
            << on << Steps{AutoStart, ClientUp, Tick, Resume, ClientUp, Tick} << true << 2 << 1
            << outcomes({in}) << Up << TwoMappings << QString() << true << false;
        QTest::newRow("account disabled: the check drops the client, the tick ends it, the re-sign-in fails")
            << on << Steps{AutoStart, DisableAccount, AccountCheck, Tick, ReSignIn} << false << 1 << 0
            << outcomes({in, failed}) << Down << SigningIn << NoNatData << true << false;
        QTest::newRow("stop before the sign-in")
            << on << Steps{Tick, Stop, AutoStart} << false << 0 << 0 << outcomes({stopped}) << Down
            << SigningIn << QString() << true << false;
        QTest::newRow("stop during the sign-in")
            << on << Steps{Tick, StopWhileSigning} << false << 0 << 0 << QList<int>{} << Down << SigningIn
            << QString() << true << false;
        QTest::newRow("stop while up, then shut down; a late re-sign-in starts nothing")
            << on << Steps{AutoStart, Tick, Stop, Shutdown, ReSignIn} << false << 1 << 0
            << outcomes({in, stopped}) << Up << SigningIn << QString() << true << false;
        QTest::newRow("stop while the restart waits: nothing starts")
            << on << Steps{AutoStart, ClientExits, Tick, Stop, RecoveryDue} << false << 1 << 0
            << outcomes({in}) << Up << RestartRetry << QString() << true << false;
        QTest::newRow("stop while the sign-in waits: nothing starts")
            << on << Steps{Tick, BackendDown, AutoStart, Stop, BackendUp, RecoveryDue} << false << 0 << 0
            << outcomes({unreachable}) << Down << SigningIn << NoNatData << true << false;
    }
    void supervision()
    {
        QFETCH(int, remembered);
        QFETCH(Steps, steps);
        QFETCH(bool, up);
        QFETCH(int, starts);
        QFETCH(int, running);
        QFETCH(QList<int>, outcomes);
        QFETCH(QString, panel1);
        QFETCH(QString, panel2);
        QFETCH(QString, message);
        QFETCH(bool, recovery);
        QFETCH(bool, waiting);

        // A row that failed half-way may have left the back end or the relay down.
        if (m_backend->port() == 0)
            QVERIFY2(m_backend->restart(), qPrintable(m_backend->lastError()));
        if (!m_relay)
            m_relay = std::make_unique<LoopbackListener>(m_relayPort);
        // An account of its own per row, with two mappings.
        const QString account = QStringLiteral("user%1").arg(++m_accounts);
        QVERIFY2(!m_backend->addAccount(account, Password, QStringLiteral("1")).isEmpty(),
                 qPrintable(m_backend->lastError()));
        for (const char* name : {"ssh", "web"}) {
            BackendProcess::Mapping m;
            m.account = account;
            m.nameSrv = account + QLatin1Char('_') + QLatin1String(name);
            m.nameCs = QLatin1String(name);
            m.remotePort = 26000 + m_accounts * 2 + (m.nameCs == QLatin1String("web") ? 1 : 0);
            m.localPort = 22;
            QVERIFY2(!m_backend->addMapping(m).isEmpty(), qPrintable(m_backend->lastError()));
        }

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const AppPaths paths = AppPaths::ForFolder(dir.path());
        m_backend->writeServiceSettings(paths.SettingsFile());
        if (!recovery)
            IniWriteString(paths.SettingsFile(), QStringLiteral("QUILLON_C"), QStringLiteral("Recovery"),
                           QStringLiteral("0"));
        FakeCredentialStore store;
        RememberedLogin(paths.SettingsFile(), &store)
            .Write(account, remembered == WrongPassword ? QStringLiteral("not-the-password") : Password,
                   remembered != LoginOff);

        StatusHub hub;
        SessionState session;
        session.MarkServicesReachable();
        SessionOperations operations(session, ServiceSettings::Load(paths.SettingsFile()));
        RemoteWorker worker; // goes before the session and the operations
        RecordingView view;
        auto runner = std::make_shared<ScriptedRunner>();
        TunnelSupervisor supervisor(paths, hub, session, operations, worker, &store);
        // No process is started or killed, the leftovers' kill included.
        supervisor.SetClientRunner(runner);
        // The steps end the recovery's waits, and play the network and the
        // clocks the tick watches.
        supervisor.Recovery().HoldTimer(true);
        platform::NetworkState network = platform::NetworkState::Up;
        qint64 sleptMs = 0;
        QElapsedTimer steady;
        steady.start();
        supervisor.SetWakeSources([&network] { return network; }, [&] { return steady.elapsed() + sleptMs; },
                                  [&] { return steady.elapsed(); });
        supervisor.InitTunnelEngine(&view, [](const QString&, const QString&) { return QByteArray(); });
        QCOMPARE(runner->killsByName, 1);
        // The steps are the clock: no timer of the supervisor fires by itself.
        supervisor.TimerSysProcess.stop();
        TunnelEngine& engine = *supervisor.Engine();
        QList<int> finished;
        connect(&supervisor, &TunnelSupervisor::AutoLoginFinished, this,
                [&finished](Outcome o) { finished << int(o); });
        int checks = 0;
        connect(&engine, &TunnelEngine::AccountChecked, this, [&checks] { ++checks; });

        const auto current = [&]() -> ScriptedChild* {
            for (const auto& child : runner->children)
                if (child->Running())
                    return child.get();
            return nullptr;
        };
        // No sign-in of the supervisor waits for its answer, and every runner
        // has started its child, or has had its last step once the child ended.
        const auto runnersCaughtUp = [&] {
            return !supervisor.SigningIn() && runner->AllStarted() &&
                   engine.Host()->Alive().size() == runner->Running();
        };
        const auto awaitSignIn = [&] { QTRY_VERIFY_WITH_TIMEOUT(runnersCaughtUp(), 15000); };
        // Also what the recovery asked of the worker (a relay check).
        const auto awaitTry = [&] {
            QTRY_VERIFY_WITH_TIMEOUT(worker.Pending() == 0 && runnersCaughtUp(), 15000);
        };
        const quint16 relayPort = m_relayPort;
        for (const Step step : steps) {
            switch (step) {
            case Tick:
                supervisor.TimerSysProcessTimer();
                break;
            case AutoStart:
                supervisor.TimerAutoStartTimer();
                awaitSignIn();
                break;
            case ReSignIn:
                supervisor.TimerReStartTimer();
                awaitSignIn();
                break;
            case AccountCheck: {
                const int before = checks;
                supervisor.TimerEXPIRYTimer();
                QTRY_COMPARE_WITH_TIMEOUT(checks, before + 1, 15000);
                break;
            }
            case Heartbeat:
                supervisor.TimerHeartBeatCTRLYUNTimer();
                break;
            case ClientUp: {
                ScriptedChild* child = current();
                QVERIFY(child);
                for (const char* name : {"ssh", "web"})
                    child->Print(QStringLiteral("[I] [proxy.go:1] [%1_%2] start proxy success")
                                     .arg(account, QLatin1String(name))
                                     .toUtf8());
                // The current client's words reach the live marks.
                QTRY_COMPARE(engine.LiveState().MarkOf(account + QStringLiteral("_web")).state,
                             MappingLiveState::State::Up);
                QCOMPARE(engine.LiveState().MarkOf(account + QStringLiteral("_ssh")).state,
                         MappingLiveState::State::Up);
                break;
            }
            case ClientExits: {
                ScriptedChild* child = current();
                QVERIFY(child);
                child->Print("login to server failed: EOF");
                child->End(1);
                QTRY_VERIFY_WITH_TIMEOUT(!engine.cliTh(), 5000);
                break;
            }
            case FileTaken: {
                ScriptedChild* child = current();
                QVERIFY(child);
                QVERIFY(QFile::remove(paths.ClientExeFile()));
                child->End(0);
                QTRY_VERIFY_WITH_TIMEOUT(!engine.cliTh(), 5000);
                break;
            }
            case DisableAccount:
                QVERIFY2(m_backend->disableAccount(account), qPrintable(m_backend->lastError()));
                break;
            case Stop:
                supervisor.StopTimers();
                break;
            case StopWhileSigning: {
                const int probes = m_relay->countConnections();
                supervisor.TimerAutoStartTimer();
                QVERIFY(supervisor.SigningIn());
                // No events are served while waiting, so an answer that comes
                // meanwhile is still queued when the stop gives it up.
                QDeadlineTimer deadline(15000);
                while (m_relay->countConnections() == probes && !deadline.hasExpired())
                    QThread::msleep(1);
                QVERIFY2(!deadline.hasExpired(), "the sign-in never probed the relay");
                supervisor.StopTimers();
                break;
            }
            case Shutdown:
                supervisor.Shutdown();
                QTRY_VERIFY_WITH_TIMEOUT(runnersCaughtUp(), 5000);
                break;
            case BackendDown:
                m_backend->stop();
                break;
            case BackendUp:
                QVERIFY2(m_backend->restart(), qPrintable(m_backend->lastError()));
                break;
            case RelayDown:
                m_relay.reset();
                break;
            case RelayUp:
                m_relay = std::make_unique<LoopbackListener>(relayPort);
                QVERIFY(m_relay->listening());
                break;
            case RecoveryDue: {
                supervisor.Recovery().FireNow();
                // The try has had its answer: a client runs, the recovery is
                // over, or it waits for the next try.
                TunnelRecovery& tries = supervisor.Recovery();
                QTRY_VERIFY_WITH_TIMEOUT(engine.cliTh() || !tries.Active() || tries.Waiting(), 15000);
                awaitTry();
                break;
            }
            case NetworkUp:
                network = platform::NetworkState::Down;
                supervisor.TimerSysProcessTimer();
                network = platform::NetworkState::Up;
                supervisor.TimerSysProcessTimer();
                break;
            case Resume: {
                const int before = int(runner->children.size());
                // The wall clock ran on for a minute between two ticks; the
                // steady one did not.
                supervisor.TimerSysProcessTimer();
                sleptMs += 60000;
                supervisor.TimerSysProcessTimer();
                QTRY_COMPARE_WITH_TIMEOUT(int(runner->children.size()), before + 1, 15000);
                awaitTry();
                break;
            }
            }
            if (QTest::currentTestFailed())
                return;
        }

        // Every answer under way has come in (or was given up) and the runners
        // have caught up; then a little longer, so a start that comes late
        // would be seen.
        QTRY_VERIFY_WITH_TIMEOUT(worker.Pending() == 0 && runnersCaughtUp(), 15000);
        QTest::qWait(300);

        QCOMPARE(engine.cliTh() != nullptr, up);
        QCOMPARE(runner->children.size(), starts);
        QCOMPARE(runner->Running(), running);
        QCOMPARE(engine.Host()->Alive().size(), running);
        QCOMPARE(finished, outcomes);
        QCOMPARE(view.panels[1], panel1);
        // The recovery's waits are spread: a row names how its text begins.
        QVERIFY2(view.panels[2].startsWith(panel2), qPrintable(view.panels[2]));
        QCOMPARE(supervisor.Recovery().Waiting(), waiting);
        if (message.isEmpty()) {
            QCOMPARE(view.messages, QStringList());
        } else {
            QCOMPARE(view.messages.size(), 1);
            QVERIFY2(view.messages.front().startsWith(message), qPrintable(view.messages.front()));
        }
    }
};

QTEST_GUILESS_MAIN(TestSupervisorTable)
#include "test_supervisor_table.moc"
