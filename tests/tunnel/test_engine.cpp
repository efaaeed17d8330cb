// The tunnel engine's start and stop with a real relay stand-in and the frp
// client stand-in written as _quillonfc.exe (no window, no back end: the
// session holds what a sign-in would have filled).
#include "common/MappingFixture.h"
#include "common/RelayStandin.h"
#include "core/TunnelTextView.h"
#include "platform/Processes.h"
#include "service/RemoteWorker.h"
#include "service/ServiceSettings.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"
#include "support/AppPaths.h"
#include "support/ProgressPost.h"
#include "support/StatusHub.h"
#include "tunnel/ClientRunner.h"
#include "tunnel/RunnerHost.h"
#include "tunnel/TExecThread.h"
#include "tunnel/TunnelEngine.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillon;
using namespace quillon::test;

namespace {

// The engine through the words the window and quillond show.
class RecordingView : public TunnelTextView
{
public:
    void ShowMessage(const QString& text) override { messages << text; }
    void ShowError(const QString& text) override { messages << text; }
    void ShowNote(const QString& text) override { notes << text; }
    void SetStatusPanel(int index, const QString& text) override { panels[index] = text; }
    void SetUserLabel(const QString& caption, const std::optional<QString>&) override { userLabel = caption; }
    QString ContactText() const override { return QStringLiteral("contact"); }

    QStringList messages;
    QStringList notes;
    QString panels[4];
    QString userLabel;
};

int clientCount()
{
    int n = 0;
    for (const platform::ProcessEntry& p : platform::ListProcesses())
        n += platform::ExeNameMatches(p.exeName, "_quillonfc.exe") ? 1 : 0;
    return n;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestEngine : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_relay;
    std::unique_ptr<StatusHub> m_hub;
    std::unique_ptr<SessionState> m_session;
    std::unique_ptr<SessionOperations> m_operations;
    std::unique_ptr<RemoteWorker> m_worker; // goes before the operations
    int m_shownRows = -1;                   // rows of the table the engine last announced
    std::unique_ptr<ProgressPost> m_post;
    std::unique_ptr<QTimer> m_postTimer;
    std::unique_ptr<RecordingView> m_view;
    std::unique_ptr<TunnelEngine> m_engine;
    AppPaths m_paths;
    QStringList m_lines;
    QByteArray m_client;

    QString statusText() const { return m_lines.join(QString()); }
    void fill(const QList<MappingRow>& rows)
    {
        m_session->SetMappings(tableOf(rows));
        m_engine->FillNatGrid();
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_paths = AppPaths::ForFolder(m_dir->path());
        m_relay = std::make_unique<QProcess>();
        const int relayPort =
            StartRelayStandin(*m_relay, QStringLiteral(RELAY_STANDIN), QStringLiteral("tok"));
        QVERIFY(relayPort > 0);
        const QString port = QString::number(relayPort);

        m_hub = std::make_unique<StatusHub>();
        m_lines.clear();
        m_hub->AddStatusListener(this, [this](const StatusEntry& e) { m_lines << e.text; });
        m_session = std::make_unique<SessionState>();
        m_session->SetRelayName(QStringLiteral("relay"));
        m_session->SetRelayIPv4(QStringLiteral("127.0.0.1"));
        m_session->SetRelayListenPort(port);
        m_session->SetRelayPrivilegeToken(QStringLiteral("tok"));
        m_shownRows = -1;
        m_post = std::make_unique<ProgressPost>();
        m_postTimer = std::make_unique<QTimer>();
        connect(m_postTimer.get(), &QTimer::timeout, this, [this] { m_post->Progress(); });
        m_postTimer->start(100);
        m_view = std::make_unique<RecordingView>();
        m_client = readAll(QStringLiteral(FRPC_STANDIN));
        QVERIFY(!m_client.isEmpty());

        // No service here: the engine's starts and stops make no remote call.
        m_operations = std::make_unique<SessionOperations>(*m_session, ServiceSettings{});
        m_worker = std::make_unique<RemoteWorker>();
        m_engine = std::make_unique<TunnelEngine>(
            m_paths, *m_hub, *m_session, *m_operations, *m_worker, *m_post, *m_view,
            [this](const QString& folder, const QString& item) {
                return folder == QLatin1String("/frp86") && item == QLatin1String("frpc.exe") ? m_client
                                                                                              : QByteArray();
            });
        connect(m_engine.get(), &TunnelEngine::MappingsChanged, this,
                [this](const MappingTable& table, const QString&, const QString&) {
                    m_shownRows = table.RowCount();
                });
    }

    void cleanup()
    {
        m_engine.reset();
        m_worker.reset();
        m_operations.reset();
        QTRY_COMPARE_WITH_TIMEOUT(clientCount(), 0, 5000);
        m_view.reset();
        m_postTimer.reset();
        m_post.reset();
        m_session.reset();
        m_hub.reset();
        m_relay->kill();
        m_relay->waitForFinished(5000);
        m_relay.reset();
        m_dir.reset();
    }

    void startStopAndStartAgain()
    {
        fill({row("1", "tcp", "26001"), row("2", "http", "80")});
        m_engine->Tessel_CLIENT_StartService();
        TExecThread* first = m_engine->cliTh();
        QVERIFY(first);
        QCOMPARE(readAll(m_paths.ClientExeFile()), m_client);
        const QByteArray ini = readAll(m_paths.ClientIniFile());
        QVERIFY(
            ini.startsWith("# client build from Quillon_c Beta\r\n[common]\r\nserver_addr = 127.0.0.1\r\n"));
        QVERIFY(
            ini.contains("\r\n[srv_1]\r\ntype = tcp\r\nlocal_ip = 192.168.1.1\r\nremote_port = 26001\r\n"));
        QVERIFY(ini.contains("\r\n[srv_2]\r\ntype = http\r\nlocal_ip = 192.168.1.2\r\nlocal_port = 802\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(statusText().contains(QStringLiteral("[srv_1] start proxy success")), 10000);
        QCOMPARE(clientCount(), 1);

        // While up, the call stops: runner unlisted, child killed, files gone.
        m_engine->Tessel_CLIENT_StartService();
        QVERIFY(!m_engine->cliTh());
        QVERIFY(!m_engine->Host()->List().Contains(first));
        QVERIFY(!QFile::exists(m_paths.ClientExeFile()));
        QVERIFY(!QFile::exists(m_paths.ClientIniFile()));
        QTRY_COMPARE_WITH_TIMEOUT(clientCount(), 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(m_engine->Host()->Alive().isEmpty(), 5000);

        // While down, it starts a new client with a new configuration.
        fill({row("3", "udp", "26003")});
        m_engine->Tessel_CLIENT_StartService();
        QVERIFY(m_engine->cliTh());
        QTRY_VERIFY_WITH_TIMEOUT(statusText().contains(QStringLiteral("[srv_3] start proxy success")), 10000);
        m_engine->SupervisionTick();
        QCOMPARE(m_view->panels[1], QStringLiteral("已登录"));
        QCOMPARE(m_view->panels[2], QStringLiteral("已成功建立隧道(映射): 1 条"));
    }

    // The client's file is written only when it is missing or not the
    // packed item any more; what another program left there is never run.
    void theClientFileIsThePackedItem_data()
    {
        QTest::addColumn<QByteArray>("before"); // what the file holds before the start
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("intact: kept") << QByteArray("=") << false;
        QTest::newRow("missing: written") << QByteArray() << true;
        QTest::newRow("emptied: written again") << QByteArray("empty") << true;
        QTest::newRow("other bytes, same size: written again") << QByteArray("other") << true;
    }
    void theClientFileIsThePackedItem()
    {
        QFETCH(QByteArray, before);
        QFETCH(bool, rewritten);
        const QString exe = m_paths.ClientExeFile();
        QByteArray planted;
        if (before == "=")
            planted = m_client;
        else if (before == "other")
            planted = QByteArray(m_client.size(), 'x');
        if (!before.isEmpty()) {
            QFile f(exe);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(planted) == planted.size());
            f.close();
            QVERIFY(
                f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        }
        // A second name of the planted file: the file written anew is another
        // file, while one kept is still shared by both names.
        const QString second = exe + QStringLiteral(".seen");
        if (!before.isEmpty())
            QVERIFY(::link(QFile::encodeName(exe).constData(), QFile::encodeName(second).constData()) == 0);
        const auto links = [&exe] {
            struct stat st
            {
            };
            return ::stat(QFile::encodeName(exe).constData(), &st) == 0 ? st.st_nlink : nlink_t(0);
        };
        fill({row("1", "tcp", "26001")});
        m_engine->Tessel_CLIENT_StartService();
        QVERIFY(m_engine->cliTh());
        QCOMPARE(readAll(exe), m_client);
        if (!before.isEmpty())
            QCOMPARE(links() == 1, rewritten);
        QCOMPARE(statusText().contains(QStringLiteral("隧道客户端文件被其他程序改动过，已重新写入: ") + exe),
                 before == "empty" || before == "other");
        QTRY_VERIFY_WITH_TIMEOUT(statusText().contains(QStringLiteral("[srv_1] start proxy success")), 10000);
    }

    // The configuration, which holds the relay token, goes two seconds after
    // its start, but a restart within those two seconds keeps its own (the
    // earlier start's deletion would take the file the new client reads).
    void aRestartsConfigurationOutlivesTheEarlierStartsDeletion()
    {
        fill({row("1", "tcp", "26001")});
        m_engine->Tessel_CLIENT_StartService();
        QTest::qWait(1000);
        m_engine->Tessel_CLIENT_StartService(); // stops
        QTRY_VERIFY_WITH_TIMEOUT(m_engine->Host()->Alive().isEmpty(), 5000);
        m_engine->Tessel_CLIENT_StartService();
        QVERIFY(m_engine->cliTh());
        QVERIFY(QFile::exists(m_paths.ClientIniFile()));
        QTest::qWait(1500); // past the first start's two seconds
        QVERIFY(QFile::exists(m_paths.ClientIniFile()));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(m_paths.ClientIniFile()), 3000);
    }

    // The runner starts the file only as the packed item.
    void theRunnerRefusesOtherBytes()
    {
        QFile f(m_paths.ClientExeFile());
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(m_client) == m_client.size());
        f.close();
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const std::vector<std::string> args{m_paths.ClientExeFile().toStdString(), "-v"};
        std::string error;
        const auto other = MakeProcessChild({ClientFileDigest::Of(m_client + "!")});
        QVERIFY(!other->Start(args, &error));
        QCOMPARE(QString::fromStdString(error), QStringLiteral("隧道客户端文件被其他程序改动过，不能运行"));
        const auto same = MakeProcessChild({ClientFileDigest::Of(m_client)});
        QVERIFY2(same->Start(args, &error), error.c_str());
        char buffer[512];
        while (same->Read(buffer, sizeof buffer) > 0) {
        }
        same->WaitEnded();
        same->Finish();
    }

    // A file taken away while its client ran (an antivirus deletes it and
    // ends the process) is named, with the file and the folder to allow.
    void aFileTakenAwayIsNamedWithItsPath()
    {
        QSignalSpy lost(m_engine.get(), &TunnelEngine::ClientLost);
        fill({row("1", "tcp", "26001")});
        m_engine->Tessel_CLIENT_StartService();
        QTRY_VERIFY_WITH_TIMEOUT(statusText().contains(QStringLiteral("[srv_1] start proxy success")), 10000);
        QVERIFY(QFile::remove(m_paths.ClientExeFile()));
        platform::KillProcessByName("_quillonfc.exe");
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 5000);
        QCOMPARE(m_engine->ClientFileCause(), ClientCause::ClientFileMissing);
        QVERIFY2(statusText().contains(ClientFileCauseText(m_paths.ClientExeFile(), Wording::Source)),
                 qPrintable(statusText()));
    }

    void gridMarksFollowTheCurrentClientOnly()
    {
        using State = MappingLiveState::State;
        const auto mark = [this](int r) {
            return m_engine->LiveState().MarkOf(QStringLiteral("srv_%1").arg(r + 1)).state;
        };
        fill({row("1", "tcp", "26001"), row("2", "http", "80")});
        QCOMPARE(mark(0), State::None);
        m_engine->Tessel_CLIENT_StartService();
        // Nothing heard yet: the client's output reaches this thread only
        // once this test yields to the event loop.
        QCOMPARE(mark(0), State::Waiting);
        QCOMPARE(mark(1), State::Waiting);
        QTRY_VERIFY_WITH_TIMEOUT(mark(0) == State::Up && mark(1) == State::Up, 10000);

        m_engine->Tessel_CLIENT_StartService(); // stops
        QCOMPARE(mark(0), State::None);
        QCOMPARE(mark(1), State::None);
        // Whatever the stopped client still wrote on its way out is not its
        // word on the grid any more.
        QTRY_VERIFY_WITH_TIMEOUT(m_engine->Host()->Alive().isEmpty(), 5000);
        QCOMPARE(mark(0), State::None);

        // The next client starts from waiting again; the teardown of a tick
        // while down clears the marks with the rows.
        m_engine->Tessel_CLIENT_StartService();
        QTRY_VERIFY_WITH_TIMEOUT(mark(0) == State::Up, 10000);
        m_engine->SetCliTh(nullptr);
        m_engine->SupervisionTick();
        QCOMPARE(mark(0), State::None);
        QTRY_COMPARE_WITH_TIMEOUT(clientCount(), 0, 5000);
    }

    // The window tells the user when the tunnel client ends on its own (a
    // tray notice); a client the engine stops is no news.
    void clientLostOnlyWhenItEndsOnItsOwn()
    {
        QSignalSpy lost(m_engine.get(), &TunnelEngine::ClientLost);
        fill({row("1", "tcp", "26001")});
        m_engine->Tessel_CLIENT_StartService();
        QTRY_VERIFY_WITH_TIMEOUT(statusText().contains(QStringLiteral("[srv_1] start proxy success")), 10000);
        m_engine->Tessel_CLIENT_StartService(); // stops
        QTRY_VERIFY_WITH_TIMEOUT(m_engine->Host()->Alive().isEmpty(), 5000);
        QCOMPARE(lost.count(), 0);

        m_engine->Tessel_CLIENT_StartService();
        QVERIFY(m_engine->cliTh());
        QTRY_COMPARE_WITH_TIMEOUT(clientCount(), 1, 10000);
        // Ended from outside while current, as a crash or a killer would.
        m_engine->KillClientsAndDeleteFiles();
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 10000);
        QVERIFY(!m_engine->cliTh());
        QVERIFY2(lost.at(0).at(0).toString().startsWith(QStringLiteral("隧道客户端已退出")),
                 qPrintable(lost.at(0).at(0).toString()));
        QTRY_VERIFY_WITH_TIMEOUT(m_engine->Host()->Alive().isEmpty(), 5000);
        QCOMPARE(lost.count(), 1);
    }

    void stopAllThStopsOnlyListedRunners()
    {
        fill({row("1", "tcp", "26001")});
        m_engine->Tessel_CLIENT_StartService();
        TExecThread* th = m_engine->cliTh();
        QTRY_VERIFY_WITH_TIMEOUT(m_engine->Host()->List().Contains(th), 5000);
        m_engine->StopAllTh(nullptr);
        QVERIFY(m_engine->Host()->List().IsEmpty());
        // The runner ends by itself once its child is gone and clears cliTh.
        QTRY_VERIFY_WITH_TIMEOUT(!m_engine->cliTh(), 5000);
        m_engine->StopAllTh(th); // no longer listed: nothing happens
    }

    void accountWithoutMappingsStartsAClientWithOnlyTheCommonSection()
    {
        fill({});
        m_engine->Tessel_CLIENT_StartService();
        QVERIFY(m_engine->cliTh());
        QCOMPARE(readAll(m_paths.ClientIniFile()),
                 QByteArray("# client build from Quillon_c Beta\r\n[common]\r\nserver_addr = 127.0.0.1\r\n"
                            "server_port = ") +
                     m_session->RelayListenPort().toUtf8() +
                     "\r\nauth_token = tok\r\nprivilege_token = tok\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(statusText().contains(QStringLiteral("login to server success")), 10000);
        m_engine->SupervisionTick();
        QCOMPARE(m_view->panels[2], QStringLiteral("contact"));
    }

    // A value that would inject lines: the start is refused and reported as
    // not started, alone or after a sign-in (no heartbeat, no timers).
    void valueThatWouldInjectLinesRefusesTheStart_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("afterSignIn");
        QTest::newRow("token with LF") << "tok\n[evil]"
                                       << "tcp" << false;
        QTest::newRow("type with CR") << "tok"
                                      << "tcp\r" << false;
        QTest::newRow("token with NUL, after a sign-in") << QStringLiteral("tok") + QChar(0) << "tcp" << true;
    }
    void valueThatWouldInjectLinesRefusesTheStart()
    {
        QFETCH(QString, token);
        QFETCH(QString, type);
        QFETCH(bool, afterSignIn);
        m_session->SetRelayPrivilegeToken(token);
        fill({row("1", type, "26001")});
        if (afterSignIn)
            QVERIFY(!m_engine->StartAfterDialogLogin());
        else
            QVERIFY(!m_engine->Tessel_CLIENT_StartService());
        QVERIFY(!m_engine->cliTh());
        QVERIFY(!QFile::exists(m_paths.ClientIniFile()));
        QCOMPARE(m_lines.size(), 1);
        QVERIFY(m_lines.first().startsWith(QStringLiteral("隧道未启动")));
        QCOMPARE(m_view->messages, QStringList{m_lines.first()});
        QCOMPARE(m_engine->LiveState().MarkOf(QStringLiteral("srv_1")).state, MappingLiveState::State::None);
    }

    // The configuration cannot be written: an error box, and the start ends
    // there, whether the start came alone or after a sign-in (which then
    // sends no heartbeat and tells the window to arm no timers; the engine
    // has no service operations here, so a heartbeat would not get far).
    void unwritableConfigurationStartsNothing_data()
    {
        QTest::addColumn<bool>("afterSignIn");
        QTest::newRow("start alone") << false;
        QTest::newRow("start after a sign-in") << true;
    }
    void unwritableConfigurationStartsNothing()
    {
        QFETCH(bool, afterSignIn);
        fill({row("1", "tcp", "26001")});
        QVERIFY(QDir().mkpath(m_paths.ClientIniFile())); // a folder in its place
        if (afterSignIn)
            QVERIFY(!m_engine->StartAfterDialogLogin());
        else
            QVERIFY(!m_engine->Tessel_CLIENT_StartService());
        QVERIFY(!m_engine->cliTh());
        QCOMPARE(m_view->messages,
                 QStringList{QStringLiteral("Unable to write to ") + m_paths.ClientIniFile()});
        QCOMPARE(m_lines.size(), 1);
        QVERIFY(m_lines.first().startsWith(QStringLiteral("Unable to write to ")));
        // The tick while down removes what it can and reports the down state.
        m_engine->SupervisionTick();
        QCOMPARE(m_view->panels[1], QStringLiteral("未登录"));
        QCOMPARE(m_view->panels[2], QStringLiteral("请点击右上角登录..."));
        QCOMPARE(m_view->userLabel, QStringLiteral("请登录..."));
        QCOMPARE(m_shownRows, 0);
        QVERIFY(!QFile::exists(m_paths.ClientExeFile()));
    }
};

QTEST_GUILESS_MAIN(TestEngine)
#include "test_engine.moc"
