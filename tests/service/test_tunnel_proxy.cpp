// The tunnel's proxy: where it comes from (the setting, the service's own
// proxy, the environment), how it is written for the frp client, and the
// relay check through a real HTTP proxy (tinyproxy on 127.0.0.1) that lets
// CONNECT through, asks for a login, or refuses.
#include "common/FakeCredentialStore.h"
#include "common/LoopbackListener.h"
#include "common/TinyProxy.h"
#include "service/ServiceSettings.h"
#include "service/TunnelProxy.h"
#include "support/IniFile.h"

#include <QTemporaryDir>
#include <QTest>

using namespace quillon;
using namespace quillon::test;

class TestTunnelProxy : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void resolve_data()
    {
        QTest::addColumn<QString>("settings"); // lines of [QUILLON_C]
        QTest::addColumn<QString>("natData");  // the NAT data service's parameters
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<QString>("secret"); // what the secret store holds for proxy:alice@10.4.4.4:8080
        QTest::addColumn<QString>("url");    // empty: no proxy
        const QString plain = QStringLiteral("CommunicationProtocol=http;HostName=127.0.0.1;Port=1");
        const QString withProxy = plain + QStringLiteral(";DSProxyHost=10.1.1.1;DSProxyPort=3128");
        const QStringList noEnv;
        const QStringList env{QStringLiteral("https_proxy=http://u%40x:p%3Aw@10.2.2.2:8888")};
        QTest::newRow("nothing anywhere") << QString() << plain << noEnv << QString() << QString();
        QTest::newRow("the service's own proxy first")
            << QString() << withProxy << env << QString() << QStringLiteral("http://10.1.1.1:3128");
        QTest::newRow("else the system's, with its login")
            << QString() << plain << env << QString() << QStringLiteral("http://u%40x:p%3Aw@10.2.2.2:8888");
        QTest::newRow("http_proxy when https_proxy is not set")
            << QString() << plain << QStringList{QStringLiteral("HTTP_PROXY=10.3.3.3:81")} << QString()
            << QStringLiteral("http://10.3.3.3:81");
        QTest::newRow("no_proxy names the relay's domain")
            << QString() << plain << (env + QStringList{QStringLiteral("no_proxy=localhost,.example.com")})
            << QString() << QString();
        QTest::newRow("none") << QStringLiteral("ProxyMode=none") << withProxy << env << QString()
                              << QString();
        QTest::newRow("system skips the service's proxy")
            << QStringLiteral("ProxyMode=system") << withProxy << env << QString()
            << QStringLiteral("http://u%40x:p%3Aw@10.2.2.2:8888");
        QTest::newRow("manual") << QStringLiteral("ProxyMode=manual\nProxyHost=10.4.4.4\nProxyPort=8080")
                                << withProxy << env << QString() << QStringLiteral("http://10.4.4.4:8080");
        QTest::newRow("manual without a port: none") << QStringLiteral("ProxyMode=manual\nProxyHost=10.4.4.4")
                                                     << plain << env << QString() << QString();
        const QString manualLogin =
            QStringLiteral("ProxyMode=manual\nProxyHost=10.4.4.4\nProxyPort=8080\nProxyUser=alice");
        QTest::newRow("manual with a login: the password from the secret store")
            << manualLogin << plain << noEnv << QStringLiteral("p@ss:w")
            << QStringLiteral("http://alice:p%40ss%3Aw@10.4.4.4:8080");
        QTest::newRow("manual with a login but no password kept")
            << manualLogin << plain << noEnv << QString() << QStringLiteral("http://alice@10.4.4.4:8080");
        QTest::newRow("a password kept for another user is not used")
            << QStringLiteral("ProxyMode=manual\nProxyHost=10.4.4.4\nProxyPort=8080\nProxyUser=bob") << plain
            << noEnv << QStringLiteral("p") << QStringLiteral("http://bob@10.4.4.4:8080");
    }
    void resolve()
    {
        QFETCH(QString, settings);
        QFETCH(QString, natData);
        QFETCH(QStringList, env);
        QFETCH(QString, secret);
        QFETCH(QString, url);
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("setting.ini"));
        IniWriteString(ini, QStringLiteral("QUILLON_SERVICES"), QStringLiteral("NatData"), natData);
        for (const QString& line : settings.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            IniWriteString(ini, QStringLiteral("QUILLON_C"), line.section(QLatin1Char('='), 0, 0),
                           line.section(QLatin1Char('='), 1));
        QProcessEnvironment environment;
        for (const QString& e : env)
            environment.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
        test::FakeCredentialStore store;
        if (!secret.isEmpty())
            store.secrets.insert(QStringLiteral("proxy:alice@10.4.4.4:8080"), secret);
        ServiceSettings services = ServiceSettings::Load(ini);
        services.tunnelProxy.ReadPassword(&store);
        // Asked only when a manual proxy with a user is chosen.
        QCOMPARE(store.reads > 0, services.tunnelProxy.mode == TunnelProxyChoice::Mode::Manual &&
                                      settings.contains(QStringLiteral("ProxyUser")));
        const TunnelProxy proxy =
            ResolveTunnelProxy(services, QStringLiteral("relay.example.com"), environment);
        QCOMPARE(proxy.IsSet() ? proxy.Url() : QString(), url);
    }

    // The system's proxy settings as Windows gives them (fixed list or a
    // proxy script's answer) and its bypass list.
    void systemSetting_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("bypass");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("url"); // empty: direct
        const QString relay = QStringLiteral("relay.example.com");
        QTest::newRow("one proxy for all") << QStringLiteral("10.0.0.1:3128") << QString() << relay
                                           << QStringLiteral("http://10.0.0.1:3128");
        QTest::newRow("per scheme: https first")
            << QStringLiteral("http=10.0.0.1:80;https=10.0.0.2:443;socks=10.0.0.3:1080") << QString() << relay
            << QStringLiteral("http://10.0.0.2:443");
        QTest::newRow("per scheme: http when no https")
            << QStringLiteral("ftp=10.0.0.4:21;http=10.0.0.1:8080") << QString() << relay
            << QStringLiteral("http://10.0.0.1:8080");
        QTest::newRow("socks only: direct")
            << QStringLiteral("socks=10.0.0.3:1080") << QString() << relay << QString();
        QTest::newRow("a script's list: the first")
            << QStringLiteral("proxy1.lan:8080; proxy2.lan:8080") << QString() << relay
            << QStringLiteral("http://proxy1.lan:8080");
        QTest::newRow("no port: 80") << QStringLiteral("proxy.lan") << QString() << relay
                                     << QStringLiteral("http://proxy.lan:80");
        QTest::newRow("with a scheme") << QStringLiteral("http://proxy.lan:81") << QString() << relay
                                       << QStringLiteral("http://proxy.lan:81");
        QTest::newRow("bypass wildcard")
            << QStringLiteral("10.0.0.1:3128") << QStringLiteral("*.lan;*.EXAMPLE.com") << relay << QString();
        QTest::newRow("bypass <local> for a name without a dot")
            << QStringLiteral("10.0.0.1:3128") << QStringLiteral("<local>") << QStringLiteral("relay")
            << QString();
        QTest::newRow("<local> keeps a dotted name")
            << QStringLiteral("10.0.0.1:3128") << QStringLiteral("<local>") << relay
            << QStringLiteral("http://10.0.0.1:3128");
        QTest::newRow("bypass an address") << QStringLiteral("10.0.0.1:3128") << QStringLiteral("192.168.*")
                                           << QStringLiteral("192.168.1.9") << QString();
    }
    void systemSetting()
    {
        QFETCH(QString, list);
        QFETCH(QString, bypass);
        QFETCH(QString, host);
        QFETCH(QString, url);
        const TunnelProxy proxy =
            ProxyFromSystemSetting({true, list.toStdString(), bypass.toStdString()}, host);
        QCOMPARE(proxy.IsSet() ? proxy.Url() : QString(), url);
    }

    void relayCheck_data()
    {
        QTest::addColumn<bool>("allowed");     // the proxy lets CONNECT reach the relay's port
        QTest::addColumn<bool>("login");       // it asks for a login
        QTest::addColumn<QString>("password"); // what the client presents
        QTest::addColumn<int>("reach");
        QTest::newRow("through") << true << false << QString() << int(RelayReach::Reached);
        QTest::newRow("with its login")
            << true << true << QStringLiteral("s3cret") << int(RelayReach::Reached);
        QTest::newRow("login missing") << true << true << QString() << int(RelayReach::ProxyRefused);
        QTest::newRow("login wrong") << true << true << QStringLiteral("nope")
                                     << int(RelayReach::ProxyRefused);
        QTest::newRow("port not allowed") << false << false << QString() << int(RelayReach::ProxyRefused);
    }
    void relayCheck()
    {
        QFETCH(bool, allowed);
        QFETCH(bool, login);
        QFETCH(QString, password);
        QFETCH(int, reach);
        LoopbackListener relay;
        QVERIFY(relay.listening());
        TinyProxy proxy;
        QVERIFY2(proxy.start({quint16(allowed ? relay.port() : relay.port() + 1)},
                             login ? QStringLiteral("alice") : QString(), QStringLiteral("s3cret")),
                 "tinyproxy did not start");
        TunnelProxy via{QStringLiteral("127.0.0.1"), proxy.port(),
                        password.isEmpty() ? QString() : QStringLiteral("alice"), password};
        QCOMPARE(int(CheckRelayReachable(QStringLiteral("127.0.0.1"), relay.port(), via)), reach);
        // It went through the proxy, not around it.
        QCOMPARE(proxy.connectsTo(relay.port()), 1);
        QCOMPARE(relay.countConnections(), reach == int(RelayReach::Reached) ? 1 : 0);
    }

    void relayCheckWithoutAProxyConnectsDirectly()
    {
        LoopbackListener relay;
        QVERIFY(relay.listening());
        QCOMPARE(CheckRelayReachable(QStringLiteral("127.0.0.1"), relay.port(), {}), RelayReach::Reached);
        const quint16 port = relay.port();
        relay.close();
        QCOMPARE(CheckRelayReachable(QStringLiteral("127.0.0.1"), port, {}), RelayReach::Unreachable);
    }
};

QTEST_GUILESS_MAIN(TestTunnelProxy)
#include "test_tunnel_proxy.moc"
