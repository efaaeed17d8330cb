// End to end with real frp: the main window (offscreen) against a real
// quillon-backend, a real frps and the client package the program carries (frp
// built from third_party/frp), all on 127.0.0.1 with ports picked at run time;
// a small web server on loopback is the local service the mappings publish.
// The stand-in tests cover what real frp cannot be made to do on cue.
#include "MiniHttpServer.h"
#include "app/MappingTableModel.h"
#include "app/TfrmMainClient.h"
#include "common/BackendProcess.h"
#include "common/FakeCredentialStore.h"
#include "common/FrpServer.h"
#include "common/LoopbackListener.h"
#include "common/RecordingPrompter.h"
#include "common/TinyProxy.h"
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
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <unistd.h>

using namespace quillon;
using namespace quillon::test;
using State = MappingLiveState::State;

namespace {

const QString Token = QStringLiteral("realfrp-token");
const QString Account = QStringLiteral("alice");
const QString Password = QStringLiteral("alice-pw");
const QByteArray Page = "<html><body>Quillon through real frp</body></html>\n";
const std::string ClientName = "_quillonfc.exe";
const int TcpRow = 0; // alice_tcp
const int WebRow = 1; // alice_web

struct Options
{
    QString relayToken = Token; // what the back end hands the client
    bool takeTcpPort = false;   // the TCP mapping's remote port is in use
    bool recovery = true;       // false: "Recovery=0"
    enum class Proxy { None, Allows, AllowsWithLogin, Refuses };
    Proxy proxy = Proxy::None; // the tunnel goes through tinyproxy
    // ProxyMode=none while the environment's http_proxy names a proxy that
    // refuses the relay.
    bool proxyOnlyInEnvironment = false;
};

} // namespace

class TestE2ERealFrp : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FrpServer> m_frps;
    std::unique_ptr<MiniHttpServer> m_web;
    std::unique_ptr<BackendProcess> m_backend;
    std::unique_ptr<LoopbackListener> m_squatter;
    std::unique_ptr<TinyProxy> m_proxy;
    // The secret store, with the manual proxy's password when it asks for one.
    FakeCredentialStore m_store;
    static inline const QString ProxyPassword = QStringLiteral("pr0xy-pw");
    std::unique_ptr<RecordingPrompter> m_prompter;
    std::unique_ptr<ClientCore> m_core;
    std::unique_ptr<TfrmMainClient> m_window;
    std::unique_ptr<QProcess> m_program;
    AppPaths m_paths;
    quint16 m_tcpRemotePort = 0;

    // The servers and the account; the program folder with setting.ini.
    bool startServers(const Options& o)
    {
        m_dir = std::make_unique<QTemporaryDir>();
        if (!m_dir->isValid())
            return false;
        m_paths = AppPaths::ForFolder(m_dir->path());
        m_web = std::make_unique<MiniHttpServer>(
            [](const MiniHttpServer::Request&) { return MiniHttpServer::answer(200, Page, "text/html"); });
        m_frps = std::make_unique<FrpServer>(Token);
        if (!m_frps->start()) {
            qWarning() << "frps did not start:" << m_frps->output();
            return false;
        }
        m_tcpRemotePort = MiniHttpServer::closedPort();
        if (o.takeTcpPort) {
            m_squatter = std::make_unique<LoopbackListener>(m_tcpRemotePort);
            if (!m_squatter->listening())
                return false;
        }

        m_backend = std::make_unique<BackendProcess>(QStringLiteral(QUILLON_BACKEND));
        if (!m_backend->addRelay(QStringLiteral("1"), QStringLiteral("本机线路"), QStringLiteral("127.0.0.1"),
                                 m_frps->bindPort(), o.relayToken) ||
            m_backend->addAccount(Account, Password, QStringLiteral("1")).isEmpty())
            return false;
        BackendProcess::Mapping tcp;
        tcp.account = Account;
        tcp.nameSrv = QStringLiteral("alice_tcp");
        tcp.nameCs = QStringLiteral("网站(TCP)");
        tcp.remotePort = m_tcpRemotePort;
        tcp.localPort = m_web->port();
        BackendProcess::Mapping web = tcp;
        web.nameSrv = QStringLiteral("alice_web");
        web.nameCs = QStringLiteral("网站(HTTP)");
        web.type = QStringLiteral("http");
        web.remotePort = 80;
        web.subdomain = QStringLiteral("www");
        if (m_backend->addMapping(tcp).isEmpty() || m_backend->addMapping(web).isEmpty() ||
            !m_backend->start())
            return false;

        const QString ini = m_paths.SettingsFile();
        m_backend->writeServiceSettings(ini);
        IniWriteString(ini, QStringLiteral("QUILLON_C"), QStringLiteral("edUSERNAME"),
                       EncodeSetting(Account));
        IniWriteString(ini, QStringLiteral("QUILLON_C"), QStringLiteral("edPASSWORD"),
                       EncodeSetting(Password));
        IniWriteString(ini, QStringLiteral("QUILLON_C"), QStringLiteral("cbautologin"), QStringLiteral("1"));
        if (!o.recovery)
            IniWriteString(ini, QStringLiteral("QUILLON_C"), QStringLiteral("Recovery"), QStringLiteral("0"));
        if (o.proxy != Options::Proxy::None) {
            m_proxy = std::make_unique<TinyProxy>();
            const quint16 allowed =
                o.proxy == Options::Proxy::Refuses ? m_frps->bindPort() + 1 : m_frps->bindPort();
            const bool login = o.proxy == Options::Proxy::AllowsWithLogin;
            if (!m_proxy->start({allowed}, login ? QStringLiteral("alice") : QString(), ProxyPassword))
                return false;
            if (login) {
                IniWriteString(ini, QStringLiteral("QUILLON_C"), QStringLiteral("ProxyUser"),
                               QStringLiteral("alice"));
                m_store.secrets.insert(QStringLiteral("proxy:alice@127.0.0.1:%1").arg(m_proxy->port()),
                                       ProxyPassword);
            }
            if (o.proxyOnlyInEnvironment) {
                IniWriteString(ini, QStringLiteral("QUILLON_C"), QStringLiteral("ProxyMode"),
                               QStringLiteral("none"));
                qputenv("http_proxy", QStringLiteral("http://127.0.0.1:%1").arg(m_proxy->port()).toUtf8());
                return true;
            }
            IniWriteString(ini, QStringLiteral("QUILLON_C"), QStringLiteral("ProxyMode"),
                           QStringLiteral("manual"));
            IniWriteString(ini, QStringLiteral("QUILLON_C"), QStringLiteral("ProxyHost"),
                           QStringLiteral("127.0.0.1"));
            IniWriteString(ini, QStringLiteral("QUILLON_C"), QStringLiteral("ProxyPort"),
                           QString::number(m_proxy->port()));
        }
        return true;
    }

    // Servers, then the window, which signs in by itself.
    bool start(const Options& o = {})
    {
        if (!startServers(o))
            return false;
        m_prompter = std::make_unique<RecordingPrompter>();
        m_core = std::make_unique<ClientCore>(m_paths, ServiceSettings::Load(m_paths.SettingsFile()),
                                              &m_store, QStringLiteral(QUILLON_CLIENT_PACKAGE));
        MainWindowOptions options;
        options.prompter = m_prompter.get();
        m_window = std::make_unique<TfrmMainClient>(*m_core, options);
        m_window->show();
        return true;
    }

    bool up() const { return ClientCoreParts::Engine(*m_core)->cliTh() != nullptr; }
    MappingTableModel& grid() const { return *m_window->GridModel(); }
    State mark(int row) const
    {
        return State(
            grid()
                .data(grid().index(row, MappingTableModel::ColRowNumber), MappingTableModel::LiveStateRole)
                .toInt());
    }
    QString reason(int row) const
    {
        return grid()
            .data(grid().index(row, MappingTableModel::ColRowNumber), MappingTableModel::LiveReasonRole)
            .toString();
    }
    QString statusText() const { return m_window->StatusLog().Lines().join(QString()); }
    QString panel(int i) const { return m_window->StatusPanelText(i); }
    QByteArray fetchTcp() const { return HttpGetBody(m_tcpRemotePort, "tcp.example"); }
    QByteArray fetchWeb() const
    {
        return HttpGetBody(m_frps->vhostHttpPort(), "www." + m_frps->subdomainHost().toUtf8());
    }
    bool bothUp() const
    {
        return grid().rowCount() == 2 && mark(TcpRow) == State::Up && mark(WebRow) == State::Up;
    }
    // No terminal control reached the log: only TAB, LF and CR below blank.
    bool logIsClean() const
    {
        for (const QString& line : m_window->StatusLog().Lines())
            for (const QChar c : line)
                if (c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
                    return false;
        return true;
    }
    void saveScreenshot(const QString& name)
    {
        const QString folder = qEnvironmentVariable("QUILLON_TEST_OUTPUT", QDir::tempPath());
        QDir().mkpath(folder);
        m_window->grab().save(QDir(folder).filePath(name));
    }

private Q_SLOTS:
    void cleanup()
    {
        if (!m_dir)
            return; // nothing was started
        if (QTest::currentTestFailed()) {
            if (m_window)
                qWarning() << "status lines" << m_window->StatusLog().Lines() << "messages"
                           << m_prompter->texts();
            if (m_frps)
                qWarning().noquote() << "frps:" << m_frps->output();
            if (m_program)
                qWarning().noquote() << "program:" << m_program->readAll();
        }
        if (m_program) {
            m_program->kill();
            m_program->waitForFinished(5000);
            m_program.reset();
        }
        m_window.reset();
        m_core.reset();
        m_prompter.reset();
        // A client the killed program left behind goes the way the program
        // would send it.
        platform::KillProcessByName(ClientName);
        m_squatter.reset();
        m_proxy.reset();
        qunsetenv("http_proxy");
        m_store.secrets.clear();
        m_backend.reset();
        m_frps.reset();
        m_web.reset();
        m_dir.reset();
        QTRY_VERIFY_WITH_TIMEOUT(TunnelClientPids().isEmpty(), 5000);
    }

    void tcpAndHttpMappingsCarryTheLocalPage()
    {
        QVERIFY(start());
        QTRY_VERIFY_WITH_TIMEOUT(up(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(bothUp(), 15000);
        QCOMPARE(reason(TcpRow), QStringLiteral("start proxy success"));
        QTRY_COMPARE_WITH_TIMEOUT(fetchTcp(), Page, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(fetchWeb(), Page, 20000);
        // The client's own lines, readable: the colour codes are gone.
        QVERIFY(statusText().contains(QStringLiteral("login to server success")));
        QVERIFY(statusText().contains(QStringLiteral("[alice_web] start proxy success")));
        QVERIFY(logIsClean());
        QTRY_COMPARE_WITH_TIMEOUT(panel(1), QStringLiteral("已登录"), 4000);
        QCOMPARE(panel(2), QStringLiteral("已成功建立隧道(映射): 2 条"));
        QCOMPARE(TunnelClientPids().size(), 1);
        saveScreenshot(QStringLiteral("realfrp_up.png"));
    }

    void refusedTokenMarksEveryRowAndStopsWithoutRestarting()
    {
        Options o;
        o.recovery = false;
        o.relayToken = QStringLiteral("not-the-servers-token");
        QVERIFY(start(o));
        // Every row is marked failed with the server's refusal, for as long
        // as the grid still shows the rows.
        QTRY_VERIFY_WITH_TIMEOUT(
            grid().rowCount() == 2 && mark(TcpRow) == State::Failed && mark(WebRow) == State::Failed, 15000);
        QVERIFY2(reason(WebRow).startsWith(QStringLiteral("login to server failed: ")),
                 qPrintable(reason(WebRow)));
        QVERIFY(statusText().contains(QStringLiteral("login to server failed: ")));
        QVERIFY(logIsClean());
        // The client ended; the next supervision tick tears down (the grid
        // is emptied, the marks go) and the window stays down.
        QTRY_VERIFY_WITH_TIMEOUT(!up(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(grid().Cell(0, MappingTableModel::ColId), QString(), 5000);
        QCOMPARE(mark(0), State::None);
        QCOMPARE(panel(1), QStringLiteral("未登录"));
        QTRY_VERIFY_WITH_TIMEOUT(TunnelClientPids().isEmpty(), 4000);
        const int refusals = int(statusText().count(QStringLiteral("login to server failed")));
        // Three supervision ticks later: no new client, no new attempt.
        QTest::qWait(6500);
        QVERIFY(TunnelClientPids().isEmpty());
        QVERIFY(!up());
        QCOMPARE(int(statusText().count(QStringLiteral("login to server failed"))), refusals);
        QVERIFY(!QFile::exists(m_paths.ClientIniFile()));
    }

    void killedClientIsStartedAgainAndCarriesThePageAgain()
    {
        QVERIFY(start());
        QTRY_VERIFY_WITH_TIMEOUT(bothUp(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(fetchTcp(), Page, 20000);
        const QList<qint64> pids = TunnelClientPids();
        QCOMPARE(pids.size(), 1);
        // As an antivirus would: no word, no clean-up.
        QVERIFY(::kill(pid_t(pids.first()), SIGKILL) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(fetchTcp().isEmpty(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(fetchTcp(), Page, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(fetchWeb(), Page, 10000);
        QCOMPARE(TunnelClientPids().size(), 1);
        QVERIFY(TunnelClientPids() != pids);
        QVERIFY(statusText().contains(QStringLiteral("被信号 9 终止")));
        // Back without a new sign-in, so without a message either.
        QVERIFY(m_prompter->messages.isEmpty());
    }

    // Where only an HTTP proxy reaches out: the relay check and the frp
    // client both go through it with CONNECT, and the page comes through.
    void behindAProxyTheTunnelCarriesThePage_data()
    {
        QTest::addColumn<int>("proxy");
        QTest::newRow("open proxy") << int(Options::Proxy::Allows);
        // The login's password from the secret store, in the relay check and
        // in the client's configuration alike.
        QTest::newRow("proxy with a login") << int(Options::Proxy::AllowsWithLogin);
    }
    void behindAProxyTheTunnelCarriesThePage()
    {
        QFETCH(int, proxy);
        Options o;
        o.proxy = Options::Proxy(proxy);
        QVERIFY(start(o));
        QTRY_VERIFY_WITH_TIMEOUT(bothUp(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(fetchTcp(), Page, 20000);
        // The sign-in's relay check and the client's connection (its work
        // connections ride on it).
        QVERIFY2(m_proxy->connectsTo(m_frps->bindPort()) >= 2, qPrintable(m_proxy->log()));
        QVERIFY(m_prompter->messages.isEmpty());
    }

    // With no proxy chosen the client goes direct, as the relay check did,
    // though the environment names a proxy (which the frp client would take
    // by itself).
    void noProxyChosenLeavesTheEnvironmentsAlone()
    {
        Options o;
        o.proxy = Options::Proxy::Refuses;
        o.proxyOnlyInEnvironment = true;
        QVERIFY(start(o));
        QTRY_VERIFY_WITH_TIMEOUT(bothUp(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(fetchTcp(), Page, 20000);
        QCOMPARE(m_proxy->connectsTo(m_frps->bindPort()), 0);
    }

    // A proxy that will not connect to the relay is named as the cause, and
    // the recovery tries again.
    void aRefusingProxyIsSaidInPlainWords()
    {
        Options o;
        o.proxy = Options::Proxy::Refuses;
        QVERIFY(start(o));
        QTRY_VERIFY_WITH_TIMEOUT(panel(2).startsWith(QStringLiteral("代理服务器拒绝连接中转服务器，")),
                                 20000);
        QCOMPARE(m_prompter->messages.size(), 1);
        QVERIFY(m_prompter->lastText().startsWith(QStringLiteral("无法连接NAT服务！")));
        QVERIFY(!up());
        QVERIFY(m_proxy->connectsTo(m_frps->bindPort()) >= 1);
    }

    void remotePortInUseFailsThatMappingOnly()
    {
        Options o;
        o.takeTcpPort = true;
        QVERIFY(start(o));
        QTRY_VERIFY_WITH_TIMEOUT(
            grid().rowCount() == 2 && mark(TcpRow) == State::Failed && mark(WebRow) == State::Up, 15000);
        QVERIFY2(reason(TcpRow).startsWith(QStringLiteral("start error: ")), qPrintable(reason(TcpRow)));
        QVERIFY(statusText().contains(QStringLiteral("[alice_tcp] start error: ")));
        // The first page through a fresh client has taken over 20 s on a
        // loaded machine (the sanitizer stage beside other tests).
        QTRY_COMPARE_WITH_TIMEOUT(fetchWeb(), Page, 45000);
        QVERIFY(up());
        QVERIFY(logIsClean());
    }

    void serverStopsAndComesBack()
    {
        QVERIFY(start());
        QTRY_VERIFY_WITH_TIMEOUT(bothUp(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(fetchWeb(), Page, 20000);

        m_frps->stop();
        // The client keeps trying; the window keeps its tunnel and shows the
        // rows failed with the client's reason.
        QTRY_VERIFY_WITH_TIMEOUT(mark(TcpRow) == State::Failed && mark(WebRow) == State::Failed, 15000);
        QVERIFY2(reason(TcpRow).startsWith(QStringLiteral("reconnect to server error: ")),
                 qPrintable(reason(TcpRow)));
        QVERIFY(up());
        QTRY_COMPARE_WITH_TIMEOUT(panel(1), QStringLiteral("已登录"), 4000);
        QCOMPARE(panel(2), QStringLiteral("已成功建立隧道(映射): 2 条"));
        QCOMPARE(TunnelClientPids().size(), 1);
        QVERIFY(fetchWeb().isEmpty());

        QVERIFY(m_frps->start());
        // The client's back-off is 1 s doubling up to 20 s.
        QTRY_VERIFY_WITH_TIMEOUT(bothUp(), 45000);
        // A proxy that is up still needs a work connection from the client
        // for its first request; on a loaded machine (the sanitizer stages,
        // other builds beside the suite) that has taken over 20 s.
        QTRY_COMPARE_WITH_TIMEOUT(fetchWeb(), Page, 45000);
        QTRY_COMPARE_WITH_TIMEOUT(fetchTcp(), Page, 45000);
        QCOMPARE(TunnelClientPids().size(), 1);
        QVERIFY(logIsClean());
    }

    void programKilledWithSigkillLeavesOneClientAtTheNextStart()
    {
        QVERIFY(startServers({}));
        // The program runs from its own folder, where it keeps its files.
        const QString copy = m_dir->filePath(QStringLiteral("quillon"));
        QVERIFY(QFile::copy(QStringLiteral(QUILLON_PROGRAM), copy));
        QVERIFY(QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner));
        const auto launch = [&] {
            m_program = std::make_unique<QProcess>();
            m_program->setProcessChannelMode(QProcess::MergedChannels);
            m_program->setWorkingDirectory(m_dir->path());
            m_program->start(copy, {});
            return m_program->waitForStarted(10000);
        };

        QVERIFY(launch());
        QTRY_COMPARE_WITH_TIMEOUT(TunnelClientPids().size(), 1, 20000);
        // The server registered both mappings of the first client.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_frps->output().contains(QStringLiteral("new proxy [alice_web] success")) &&
                m_frps->output().contains(QStringLiteral("new proxy [alice_tcp] success")),
            20000);
        const qint64 first = TunnelClientPids().first();

        ::kill(pid_t(m_program->processId()), SIGKILL);
        QVERIFY(m_program->waitForFinished(5000));
        // Nobody stopped the client: it still runs, orphaned.
        QCOMPARE(TunnelClientPids(), QList<qint64>{first});

        const auto registrations = [this] {
            return int(m_frps->output().count(QStringLiteral("new proxy [alice_web] success")));
        };
        const int registeredBefore = registrations();
        QVERIFY(launch());
        // The new start kills the orphan and starts exactly one new client.
        QTRY_VERIFY_WITH_TIMEOUT(!TunnelClientPids().contains(first), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(TunnelClientPids().size(), 1, 20000);
        // Waited for by what it means: frps registered the new client's web
        // mapping. When the new client logs in before frps has dropped the
        // killed one's proxies, frps refuses them as "already in use" and frpc
        // asks again only on its 60 s proxy check (a loaded machine meets
        // this), so the bound is two of those checks.
        QDeadlineTimer registered(150000);
        while (registrations() == registeredBefore && !registered.hasExpired())
            QTest::qWait(200);
        QVERIFY2(registrations() > registeredBefore, qPrintable(m_frps->output()));
        QTRY_COMPARE_WITH_TIMEOUT(fetchWeb(), Page, 20000);
        QCOMPARE(TunnelClientPids().size(), 1);
        // The configuration (it holds the relay token) went about two seconds
        // after the start; only the program's own files remain.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(m_paths.ClientIniFile()), 5000);
        QStringList files = QDir(m_dir->path()).entryList(QDir::Files);
        files.sort();
        QCOMPARE(files, (QStringList{QStringLiteral("_quillonfc.exe"), QStringLiteral("quillon"),
                                     QStringLiteral("setting.ini")}));
    }
};

QTEST_MAIN(TestE2ERealFrp)
#include "test_e2e_realfrp.moc"
