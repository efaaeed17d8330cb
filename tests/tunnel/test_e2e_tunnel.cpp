// End to end: the main window (offscreen) against a real quillon-backend and a
// real relay stand-in on 127.0.0.1, with the frp client stand-in carried in the
// embedded package, started, supervised and torn down as a real process.
#include "app/ClickableLabel.h"
#include "app/MappingTableModel.h"
#include "app/TfrmMainClient.h"
#include "common/BackendProcess.h"
#include "common/LoopbackListener.h"
#include "common/MainWindowFixture.h"
#include "common/RecordingPrompter.h"
#include "common/RelayStandin.h"
#include "common/TunnelClients.h"
#include "core/ClientCore.h"
#include "platform/Processes.h"
#include "service/ServiceSettings.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"
#include "support/IniFile.h"
#include "support/SettingCodec.h"
#include "support/StatusHub.h"
#include "tunnel/TunnelEngine.h"
#include "tunnel/TunnelSupervisor.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QProcess>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

using namespace quillon;
using namespace quillon::test;

namespace {

// The back end's relay record always carries this token, while the relay process accepts
// `Options::relayToken`, so a test that changes `relayToken` gets a client whose login the relay
// refuses.
const QString Token = QStringLiteral("e2e-relay-token");
const QString Account = QStringLiteral("alice");
const QString Password = QStringLiteral("alice-pw");
// Used as the file name of the leftover process in another folder, so that process is listed under
// the same executable name as the tunnel client.
const std::string ClientName = "_quillonfc.exe";

// Each test changes only the fields it needs; the defaults give a working back end, a matching
// token, the right remembered password and automatic sign-in set to "1".
struct Options
{
    QString relayToken = Token; // what the relay stand-in accepts
    // When set, the value is written as `cbautologin`; an empty optional leaves the key out of
    // setting.ini altogether, which the "missing" data row relies on.
    std::optional<QString> autoLogin = QStringLiteral("1");
    bool natServiceIsCounter = false; // NAT data service: a socket that only counts connections
    // Stored through `EncodeSetting` as `edPASSWORD`, so a wrong value makes the automatic sign-in
    // fail at the back end.
    QString rememberedPassword = Password;
    bool recovery = true;     // false: "Recovery=0", the tunnel that went down stays down
    bool backendDown = false; // the back end is stopped before the window starts
};

} // namespace

// Each test builds its own folder, relay process, back end, core and window through `start()`, and
// `cleanup()` tears them all down and then checks that no tunnel client process survived the test.
class TestE2ETunnel : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<BackendProcess> m_backend;
    std::unique_ptr<QProcess> m_relay;
    std::unique_ptr<LoopbackListener> m_counter;
    std::unique_ptr<RecordingPrompter> m_prompter;
    // The window holds a reference to this core, so the core must outlive the window; `cleanup()`
    // resets the window first for that reason.
    std::unique_ptr<ClientCore> m_core;
    std::unique_ptr<TfrmMainClient> m_window;
    AppPaths m_paths;

    // Starts the servers, writes setting.ini and creates the window.
    bool start(const Options& o = {})
    {
        // A fresh temporary folder per test keeps the client and settings files of one test from
        // being seen by the next.
        m_dir = std::make_unique<QTemporaryDir>();
        if (!m_dir->isValid())
            return false;
        m_paths = AppPaths::ForFolder(m_dir->path());

        m_relay = std::make_unique<QProcess>();
        // The helper returns the listening port, or 0 when the relay could not be started, which
        // ends setup with failure.
        const int relayPort = StartRelayStandin(*m_relay, QStringLiteral(RELAY_STANDIN), o.relayToken);
        if (relayPort == 0)
            return false;

        m_backend = std::make_unique<BackendProcess>(QStringLiteral(QUILLON_BACKEND));
        // The account is tied to relay "1", and an empty id from `addAccount` counts as failure,
        // like a false from `addRelay`.
        if (!m_backend->addRelay(QStringLiteral("1"), QStringLiteral("测试线路"), QStringLiteral("127.0.0.1"),
                                 relayPort, Token) ||
            m_backend->addAccount(Account, Password, QStringLiteral("1")).isEmpty())
            return false;
        BackendProcess::Mapping tcp;
        tcp.account = Account;
        tcp.nameSrv = QStringLiteral("alice_ssh");
        tcp.nameCs = QStringLiteral("远程登录");
        tcp.remotePort = 26001;
        tcp.localPort = 22;
        BackendProcess::Mapping web = tcp;
        web.nameSrv = QStringLiteral("alice_web");
        web.nameCs = QStringLiteral("网站");
        web.type = QStringLiteral("http");
        web.remotePort = 80;
        web.localPort = 8080;
        web.subdomain = QStringLiteral("alice");
        if (m_backend->addMapping(tcp).isEmpty() || m_backend->addMapping(web).isEmpty() ||
            !m_backend->start())
            return false;

        const QString ini = m_paths.SettingsFile();
        // The service sections come first; the `IniWriteString` calls below then add to or
        // override keys in the same setting.ini that the window reads.
        m_backend->writeServiceSettings(ini);
        // With this option the NatData service points at a loopback listener that only counts
        // connections, so a test can prove that no service call was made.
        if (o.natServiceIsCounter) {
            m_counter = std::make_unique<LoopbackListener>();
            if (m_counter->port() == 0)
                return false;
            IniWriteString(ini, QStringLiteral("QUILLON_SERVICES"), QStringLiteral("NatData"),
                           QStringLiteral("CommunicationProtocol=http;HostName=127.0.0.1;Port=%1")
                               .arg(m_counter->port()));
        }
        IniWriteString(ini, QStringLiteral("QUILLON_C"), QStringLiteral("edUSERNAME"),
                       EncodeSetting(Account));
        IniWriteString(ini, QStringLiteral("QUILLON_C"), QStringLiteral("edPASSWORD"),
                       EncodeSetting(o.rememberedPassword));
        if (o.autoLogin)
            IniWriteString(ini, QStringLiteral("QUILLON_C"), QStringLiteral("cbautologin"), *o.autoLogin);
        if (!o.recovery)
            IniWriteString(ini, QStringLiteral("QUILLON_C"), QStringLiteral("Recovery"), QStringLiteral("0"));

        // Stopped only after its address was written, so the window has a service configured but
        // nothing answers it.
        if (o.backendDown)
            m_backend->stop();
        m_prompter = std::make_unique<RecordingPrompter>();
        // Settings are loaded only after every ini write above; loading earlier would miss the
        // account, password and option keys.
        m_core = std::make_unique<ClientCore>(m_paths, ServiceSettings::Load(ini), nullptr);
        MainWindowOptions options;
        options.prompter = m_prompter.get();
        m_window = std::make_unique<TfrmMainClient>(*m_core, options);
        // Showing marks the services reachable, as at every start.
        m_window->show();
        return true;
    }

    // The tunnel counts as up while the engine has a current runner.
    bool up() const { return ClientCoreParts::Engine(*m_core)->cliTh() != nullptr; }
    bool waitUp()
    {
        // Fifteen seconds covers the roughly three-second automatic sign-in delay plus the
        // client's start and relay login.
        const bool ok = QTest::qWaitFor([this] { return up(); }, 15000);
        if (!ok)
            qWarning() << "not up; messages" << m_prompter->texts() << "status"
                       << m_window->StatusLog().Lines();
        return ok;
    }
    QString panel(int i) const { return m_window->StatusPanelText(i); }
    MappingTableModel& grid() const { return *m_window->GridModel(); }
    // Both the client executable and its configuration must be absent.
    bool filesGone() const
    {
        return !QFile::exists(m_paths.ClientExeFile()) && !QFile::exists(m_paths.ClientIniFile());
    }
    // The down state as the supervision tick leaves it.
    void verifyDown()
    {
        // Each check waits up to 4 s because the down state is reached on a supervision tick
        // rather than at once; the grid keeps one row with an empty id cell and no client process
        // may remain.
        QTRY_COMPARE_WITH_TIMEOUT(panel(1), QStringLiteral("未登录"), 4000);
        QTRY_VERIFY_WITH_TIMEOUT(filesGone(), 4000);
        QCOMPARE(panel(2), QStringLiteral("请点击右上角登录..."));
        QCOMPARE(component<ClickableLabel>(*m_window, "LUSERNAME")->text(), QStringLiteral("请登录..."));
        QCOMPARE(grid().rowCount(), 1);
        QCOMPARE(grid().Cell(0, MappingTableModel::ColId), QString());
        QVERIFY(!up());
        QTRY_VERIFY_WITH_TIMEOUT(TunnelClientPids().isEmpty(), 4000);
    }
    QString statusText() const { return m_window->StatusLog().Lines().join(QString()); }

private Q_SLOTS:
    // The window and core go before the relay, back end and folder, and the relay is killed and
    // given up to 5 s to end; the final check makes a client left running fail the test that
    // leaked it.
    void cleanup()
    {
        if (QTest::currentTestFailed() && m_window)
            qWarning() << "status lines" << m_window->StatusLog().Lines() << "messages"
                       << m_prompter->texts();
        m_window.reset();
        m_core.reset();
        m_prompter.reset();
        m_counter.reset();
        if (m_relay) {
            m_relay->kill();
            m_relay->waitForFinished(5000);
            m_relay.reset();
        }
        m_backend.reset();
        m_dir.reset();
        QVERIFY(TunnelClientPids().isEmpty());
    }

    void autoSignInStartsTheClientAndShowsTheMappings()
    {
        QElapsedTimer sinceCreation;
        sinceCreation.start();
        QVERIFY(start());
        QVERIFY(waitUp());
        // Both files are there while the client starts.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_paths.ClientIniFile()) && up(), 15000);
        QVERIFY2(sinceCreation.elapsed() >= 2500, "the automatic sign-in waits about three seconds");
        QVERIFY(QFile::exists(m_paths.ClientExeFile()));
        // Masking with 0x0777 keeps the user, group and other bits and drops Qt's owner bits; the
        // executable must be rwx for the user only and the ini rw for the user only, with no group
        // or other access.
        QCOMPARE(QFileInfo(m_paths.ClientExeFile()).permissions() & 0x0777,
                 QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
        QCOMPARE(QFileInfo(m_paths.ClientIniFile()).permissions() & 0x0777,
                 QFileDevice::ReadUser | QFileDevice::WriteUser);
        QTRY_COMPARE_WITH_TIMEOUT(TunnelClientPids().size(), 1, 3000);
        QVERIFY(m_prompter->messages.isEmpty());

        QCOMPARE(grid().rowCount(), 2);
        QCOMPARE(grid().Cell(0, MappingTableModel::ColNatNameCs), QStringLiteral("远程登录"));
        QCOMPARE(grid().Cell(0, MappingTableModel::ColPublicAddress), QStringLiteral("127.0.0.1:26001"));
        QCOMPARE(grid().Cell(1, MappingTableModel::ColNatNameCs), QStringLiteral("网站"));
        QCOMPARE(grid().Cell(1, MappingTableModel::ColRelayName), QStringLiteral("测试线路"));
        QCOMPARE(component<QTableView>(*m_window, "agrid")->model(),
                 static_cast<QAbstractItemModel*>(&grid()));

        QTRY_COMPARE_WITH_TIMEOUT(panel(1), QStringLiteral("已登录"), 4000);
        QCOMPARE(panel(2), QStringLiteral("已成功建立隧道(映射): 2 条"));
        QCOMPARE(component<ClickableLabel>(*m_window, "LUSERNAME")->text(), QStringLiteral("用户: alice"));
        QVERIFY(ClientCoreParts::Supervisor(*m_core).TimerReStart.isActive());
        // 3612345 ms is a little over an hour; the heartbeat interval of 1740000 ms is 29 minutes.
        QCOMPARE(ClientCoreParts::Supervisor(*m_core).TimerReStart.interval(), 3612345);
        QVERIFY(ClientCoreParts::Supervisor(*m_core).TimerHeartBeatCTRLYUN.isActive());
        QCOMPARE(ClientCoreParts::Supervisor(*m_core).TimerHeartBeatCTRLYUN.interval(), 1740000);

        // The window with a running tunnel, for a person to look at.
        const QString folder = qEnvironmentVariable("QUILLON_TEST_OUTPUT", QDir::tempPath());
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(m_window->grab().save(QDir(folder).filePath(QStringLiteral("tunnel_up.png"))));
    }

    void configurationIsDeletedAboutTwoSecondsAfterTheStart()
    {
        QVERIFY(start());
        QVERIFY(waitUp());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_paths.ClientIniFile()) && up(), 15000);
        // Counted from when the file was written, not from when this test got
        // to look at it.
        const QDateTime written = QFileInfo(m_paths.ClientIniFile()).lastModified();
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(m_paths.ClientIniFile()), 5000);
        const qint64 lived = written.msecsTo(QDateTime::currentDateTime());
        // The accepted window of 1.8 s up to 4 s allows for timer and polling slack around the
        // two-second deletion.
        QVERIFY2(lived >= 1800 && lived < 4000, qPrintable(QString::number(lived)));
        // The tunnel keeps running without it.
        QVERIFY(up());
        QVERIFY(QFile::exists(m_paths.ClientExeFile()));
    }

    void clientOutputReachesStatusLines()
    {
        QVERIFY(start());
        QVERIFY(waitUp());
        // The client comes out of the embedded package whole.
        QFile packed(QStringLiteral(FRPC_STANDIN));
        QVERIFY(packed.open(QIODevice::ReadOnly));
        QFile written(m_paths.ClientExeFile());
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.readAll() == packed.readAll());
        // These lines come from the client's own output, so their presence shows that its output
        // is forwarded to the status log.
        QTRY_VERIFY_WITH_TIMEOUT(statusText().contains(QStringLiteral("login to server success")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(statusText().contains(QStringLiteral("[alice_ssh] start proxy success")) &&
                                     statusText().contains(QStringLiteral("[alice_web] start proxy success")),
                                 10000);
    }

    void clientKilledFromOutsideTearsDownWithoutRecovery()
    {
        Options o;
        // With recovery off, a lost client leads straight to the down state and is not restarted.
        o.recovery = false;
        QVERIFY(start(o));
        QVERIFY(waitUp());
        QTRY_COMPARE_WITH_TIMEOUT(panel(1), QStringLiteral("已登录"), 4000);
        const QList<qint64> pids = TunnelClientPids();
        QCOMPARE(pids.size(), 1);
        // The client is killed from outside the engine; the down state must follow in under 3.5 s
        // with no message box.
        QVERIFY(platform::KillProcess(pids.first()));
        QElapsedTimer sinceKill;
        sinceKill.start();
        verifyDown();
        QVERIFY2(sinceKill.elapsed() < 3500, qPrintable(QString::number(sinceKill.elapsed())));
        QVERIFY(m_prompter->messages.isEmpty());
    }

    void wrongRelayTokenEndsTheClientAndTearsDownWithoutRecovery()
    {
        Options o;
        o.recovery = false;
        // The back end still hands out `Token`, so the client presents a token that the relay does
        // not accept.
        o.relayToken = QStringLiteral("another-token");
        QVERIFY(start(o));
        // The start happens, the client is refused and exits at once.
        QTRY_VERIFY_WITH_TIMEOUT(
            statusText().contains(QStringLiteral(
                "login to server failed: token in login doesn't match token from configuration")),
            15000);
        verifyDown();
    }

    void wrongRelayTokenIsRestartedWithALongerWaitEachTime()
    {
        Options o;
        o.relayToken = QStringLiteral("another-token");
        QVERIFY(start(o));
        // The status says why and when; the mappings stay in the grid.
        QTRY_VERIFY_WITH_TIMEOUT(panel(2).startsWith(QStringLiteral("隧道客户端已退出，2 秒后")), 15000);
        QCOMPARE(grid().Cell(0, MappingTableModel::ColId).isEmpty(), false);
        QVERIFY(statusText().contains(QStringLiteral("token in login doesn't match")));
        // The next refusal waits twice as long, and there is never a second
        // client beside the first.
        QDeadlineTimer deadline(20000);
        while (!panel(2).startsWith(QStringLiteral("隧道客户端已退出，4 秒后")) && !deadline.hasExpired()) {
            QVERIFY(TunnelClientPids().size() <= 1);
            QTest::qWait(50);
        }
        QVERIFY2(!deadline.hasExpired(), qPrintable(panel(2)));
        QVERIFY(m_prompter->messages.isEmpty());
    }

    void backEndDownAtStartIsTriedAgainAndTheMessageCloses()
    {
        Options o;
        o.backendDown = true;
        QVERIFY(start(o));
        // The automatic login's one message; the status tells of the next try.
        QTRY_COMPARE_WITH_TIMEOUT(m_prompter->messages.size(), 1, 10000);
        QVERIFY(m_prompter->lastText().startsWith(QStringLiteral("无法获取NAT数据！")));
        QTRY_VERIFY_WITH_TIMEOUT(panel(2).startsWith(QStringLiteral("网络不可用或服务器无响应，")), 4000);
        // Recovery signs in again once the back end answers; no second box may appear, and the
        // first one must be closed.
        QVERIFY(m_backend->restart());
        QVERIFY(waitUp());
        QTRY_COMPARE_WITH_TIMEOUT(panel(2), QStringLiteral("已成功建立隧道(映射): 2 条"), 4000);
        // No box of the recovery's own, and the one that was shown is closed.
        QCOMPARE(m_prompter->messages.size(), 1);
        // The closed box is matched by its full text, which ends with a carriage return.
        QVERIFY(m_prompter->closed.contains(QStringLiteral("无法获取NAT数据！\r")));
    }

    void clientKilledFromOutsideIsStartedAgainWithoutASignIn()
    {
        QVERIFY(start());
        QVERIFY(waitUp());
        QTRY_COMPARE_WITH_TIMEOUT(TunnelClientPids().size(), 1, 4000);
        const QList<qint64> pids = TunnelClientPids();
        QVERIFY(platform::KillProcess(pids.first()));
        // Reported as what it was, not as an exit.
        QTRY_VERIFY_WITH_TIMEOUT(statusText().contains(QStringLiteral("被信号 9 终止")), 5000);
        // A different pid shows that a new client was started rather than the old one being
        // counted.
        QTRY_VERIFY_WITH_TIMEOUT(up() && TunnelClientPids().size() == 1 && TunnelClientPids() != pids, 10000);
        // The panel follows on a supervision tick (2 s) once the new client
        // reports its mappings up, which took 4.75 s under ThreadSanitizer
        // beside another stage's build.
        QTRY_COMPARE_WITH_TIMEOUT(panel(2), QStringLiteral("已成功建立隧道(映射): 2 条"), 10000);
        QCOMPARE(grid().Cell(0, MappingTableModel::ColId).isEmpty(), false);
        QVERIFY(m_prompter->messages.isEmpty());
    }

    void unavailableAccountTearsDown()
    {
        QVERIFY(start());
        QVERIFY(waitUp());
        // The expiry check is driven by calling the timer slot directly, and the spy waits for
        // each account check to finish.
        QSignalSpy checked(ClientCoreParts::Engine(*m_core), &TunnelEngine::AccountChecked);
        ClientCoreParts::Supervisor(*m_core).TimerEXPIRYTimer();
        QVERIFY(checked.wait(10000));
        QVERIFY(up()); // still available
        // Only after the account is disabled does the next check take the tunnel down.
        QVERIFY(m_backend->disableAccount(Account));
        ClientCoreParts::Supervisor(*m_core).TimerEXPIRYTimer();
        QVERIFY(checked.wait(10000));
        QVERIFY(!up());
        verifyDown();
    }

    // Only the value "1" enables automatic sign-in; "0", "true" and an absent key must all leave
    // the service untouched.
    void autoLoginOtherThanOneContactsNoService_data()
    {
        QTest::addColumn<std::optional<QString>>("value");
        QTest::newRow("0") << std::optional<QString>(QStringLiteral("0"));
        QTest::newRow("true") << std::optional<QString>(QStringLiteral("true"));
        QTest::newRow("missing") << std::optional<QString>();
    }
    void autoLoginOtherThanOneContactsNoService()
    {
        QFETCH(std::optional<QString>, value);
        Options o;
        o.autoLogin = value;
        o.natServiceIsCounter = true;
        QVERIFY(start(o));
        // The automatic sign-in ran and a supervision tick followed it.
        QTRY_VERIFY_WITH_TIMEOUT(!ClientCoreParts::Supervisor(*m_core).TimerAutoStart.isActive(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(panel(2), QStringLiteral("请点击右上角登录..."), 4000);
        // Pending events are processed so that any connection attempt would be accepted and
        // counted before the count is checked for zero.
        QCoreApplication::processEvents();
        QCOMPARE(m_counter->countConnections(), 0);
        QVERIFY(m_prompter->messages.isEmpty());
        QVERIFY(!up());
    }

    void wrongRememberedPasswordShowsTheLoginMessageOnce()
    {
        Options o;
        o.rememberedPassword = QStringLiteral("wrong");
        QVERIFY(start(o));
        // The failed automatic sign-in shows exactly one message and arms neither the auto-start
        // nor the restart timer.
        QTRY_COMPARE_WITH_TIMEOUT(m_prompter->messages.size(), 1, 15000);
        QVERIFY(m_prompter->lastText().startsWith(QStringLiteral("无法获取NAT数据！\r")));
        QVERIFY(!up());
        // No further automatic attempt: the re-sign-in timer is armed only by
        // a successful sign-in.
        QVERIFY(!ClientCoreParts::Supervisor(*m_core).TimerAutoStart.isActive());
        QVERIFY(!ClientCoreParts::Supervisor(*m_core).TimerReStart.isActive());
        QTRY_COMPARE_WITH_TIMEOUT(panel(2), QStringLiteral("请点击右上角登录..."), 4000);
        QCOMPARE(m_prompter->messages.size(), 1);
        QVERIFY(filesGone());
    }

    void leftoverClientsAreKilledAtStartAndOnEveryTickWhileDown()
    {
        // A process named like the client, from another folder, as another
        // copy of the program would leave it.
        QTemporaryDir other;
        // The copy is made readable and executable for the owner only, and lives outside the
        // window's folder.
        const QString leftover = other.filePath(QString::fromStdString(ClientName));
        QVERIFY(QFile::copy(QStringLiteral(RUNNER_CHILD), leftover));
        QVERIFY(QFile::setPermissions(leftover, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QProcess first;
        first.start(leftover, {QStringLiteral("sleep")});
        QVERIFY(first.waitForStarted());
        // Waiting for its first output ensures the leftover process is running before the window
        // starts.
        QVERIFY(first.waitForReadyRead(5000));

        Options o;
        o.autoLogin = QStringLiteral("0");
        QVERIFY(start(o));
        // Killed while the window was created, before any tick.
        QVERIFY(first.waitForFinished(2000));
        // A crash exit means the process was ended by a signal rather than exiting by itself.
        QCOMPARE(first.exitStatus(), QProcess::CrashExit);

        QProcess second;
        second.start(leftover, {QStringLiteral("sleep")});
        QVERIFY(second.waitForStarted());
        // Four seconds covers one two-second tick while the tunnel is down.
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 4000); // within one two-second tick
        QCOMPARE(second.exitStatus(), QProcess::CrashExit);
    }

    void closingLeavesNoChildAndNoFile()
    {
        QVERIFY(start());
        QVERIFY(waitUp());
        QTRY_COMPARE_WITH_TIMEOUT(TunnelClientPids().size(), 1, 3000);
        // The queued answer `true` confirms the close prompt, and `QuitRequested` makes closing
        // quit rather than hide the window.
        m_prompter->answers = {true};
        m_window->QuitRequested = 1;
        QVERIFY(m_window->close());
        // Both files are already removed when `close()` returns, before the window is destroyed.
        QVERIFY(filesGone());
        m_window.reset();
        QTRY_VERIFY_WITH_TIMEOUT(TunnelClientPids().isEmpty(), 3000);
        QVERIFY(filesGone());
    }

    void destroyingTheWindowWithARunningTunnelIsClean()
    {
        // No close command: the window goes away while its runner still
        // waits on its child (as at the end of the program).
        QVERIFY(start());
        QVERIFY(waitUp());
        // The window is destroyed without a close; the client must still be gone within 3 s.
        m_window.reset();
        QTRY_VERIFY_WITH_TIMEOUT(TunnelClientPids().isEmpty(), 3000);
    }
};

// `QTEST_MAIN` provides the application object that the offscreen window's widgets need.
QTEST_MAIN(TestE2ETunnel)
#include "test_e2e_tunnel.moc"
