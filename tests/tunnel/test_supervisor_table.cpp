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
#include "service/RemoteWorker.h"
#include "service/ServiceSettings.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"
#include "support/RememberedLogin.h"
#include "support/StatusHub.h"
#include "tunnel/ClientRunner.h"
#include "tunnel/RunnerHost.h"
#include "tunnel/TExecThread.h"
#include "tunnel/TunnelSupervisor.h"
#include "tunnel/TunnelView.h"

#include <QDeadlineTimer>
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
    TExecThread* Start(const std::vector<std::string>& arguments,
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
    void SetStatusPanel(int index, const QString& text) override { panels[index] = text; }
    void SetUserLabel(const QString&, const std::optional<QString>&) override {}
    bool Ipv6Checked() const override { return false; }
    bool X64Checked() const override { return false; }

    QStringList messages;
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
    DisableAccount,   // the back end disables the account
    Stop,             // StopTimers
    StopWhileSigning, // the automatic login, stopped once its sign-in probed the relay
    Shutdown,         // Shutdown; the stopped runners' last steps are awaited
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

} // namespace

Q_DECLARE_METATYPE(Steps)

class TestSupervisorTable : public QObject
{
    Q_OBJECT

    std::unique_ptr<LoopbackListener> m_relay; // accepts: the sign-in only probes it
    std::unique_ptr<BackendProcess> m_backend;
    int m_accounts = 0;

private Q_SLOTS:
    void initTestCase()
    {
        m_relay = std::make_unique<LoopbackListener>();
        QVERIFY(m_relay->listening());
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

        const auto outcomes = [](std::initializer_list<Outcome> list) {
            QList<int> l;
            for (const Outcome o : list)
                l << int(o);
            return l;
        };
        const int off = int(LoginOff), on = int(LoginOn), wrong = int(WrongPassword);
        const Outcome in = Outcome::SignedIn, failed = Outcome::SignInFailed, stopped = Outcome::Stopped;

        QTest::newRow("tick before any sign-in")
            << on << Steps{Tick} << false << 0 << 0 << QList<int>{} << Down << PleaseSignIn << QString();
        QTest::newRow("automatic login off") << off << Steps{AutoStart, Tick} << false << 0 << 0
                                             << outcomes({Outcome::Off}) << Down << PleaseSignIn << QString();
        QTest::newRow("remembered password wrong") << wrong << Steps{AutoStart, Tick} << false << 0 << 0
                                                   << outcomes({failed}) << Down << PleaseSignIn << NoNatData;
        QTest::newRow("automatic login brings the tunnel up")
            << on << Steps{AutoStart, ClientUp, Tick} << true << 1 << 1 << outcomes({in}) << Up << TwoMappings
            << QString();
        QTest::newRow("heartbeat, re-sign-in and a passed account check leave it up")
            << on << Steps{AutoStart, Heartbeat, ReSignIn, AccountCheck, Tick} << true << 1 << 1
            << outcomes({in}) << Up << TwoMappings << QString();
        QTest::newRow("client exits on its own: the tick shows the tunnel down")
            << on << Steps{AutoStart, ClientExits, Tick} << false << 1 << 0 << outcomes({in}) << Down
            << PleaseSignIn << QString();
        QTest::newRow("client exits, the re-sign-in starts a new one")
            << on << Steps{AutoStart, ClientExits, Tick, ReSignIn, Tick} << true << 2 << 1
            << outcomes({in, in}) << Up << TwoMappings << QString();
        QTest::newRow("account disabled: the check drops the client, the tick ends it, the re-sign-in fails")
            << on << Steps{AutoStart, DisableAccount, AccountCheck, Tick, ReSignIn} << false << 1 << 0
            << outcomes({in, failed}) << Down << SigningIn << NoNatData;
        QTest::newRow("stop before the sign-in") << on << Steps{Tick, Stop, AutoStart} << false << 0 << 0
                                                 << outcomes({stopped}) << Down << SigningIn << QString();
        QTest::newRow("stop during the sign-in") << on << Steps{Tick, StopWhileSigning} << false << 0 << 0
                                                 << QList<int>{} << Down << SigningIn << QString();
        QTest::newRow("stop while up, then shut down; a late re-sign-in starts nothing")
            << on << Steps{AutoStart, Tick, Stop, Shutdown, ReSignIn} << false << 1 << 0
            << outcomes({in, stopped}) << Up << SigningIn << QString();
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
        QCOMPARE(view.panels[2], panel2);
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
