// The tunnel's proxy: where it comes from (the setting, the service's own
// proxy, the environment), how it is written for the frp client, and the
// relay check through a real HTTP proxy (tinyproxy on 127.0.0.1) that lets
// CONNECT through, asks for a login, or refuses.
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
        QTest::addColumn<QString>("url"); // empty: no proxy
        const QString plain = QStringLiteral("CommunicationProtocol=http;HostName=127.0.0.1;Port=1");
        const QString withProxy = plain + QStringLiteral(";DSProxyHost=10.1.1.1;DSProxyPort=3128");
        const QStringList noEnv;
        const QStringList env{QStringLiteral("https_proxy=http://u%40x:p%3Aw@10.2.2.2:8888")};
        QTest::newRow("nothing anywhere") << QString() << plain << noEnv << QString();
        QTest::newRow("the service's own proxy first")
            << QString() << withProxy << env << QStringLiteral("http://10.1.1.1:3128");
        QTest::newRow("else the system's, with its login")
            << QString() << plain << env << QStringLiteral("http://u%40x:p%3Aw@10.2.2.2:8888");
        QTest::newRow("http_proxy when https_proxy is not set")
            << QString() << plain << QStringList{QStringLiteral("HTTP_PROXY=10.3.3.3:81")}
            << QStringLiteral("http://10.3.3.3:81");
        QTest::newRow("no_proxy names the relay's domain")
            << QString() << plain << (env + QStringList{QStringLiteral("no_proxy=localhost,.example.com")})
            << QString();
        QTest::newRow("none") << QStringLiteral("ProxyMode=none") << withProxy << env << QString();
        QTest::newRow("system skips the service's proxy")
            << QStringLiteral("ProxyMode=system") << withProxy << env
            << QStringLiteral("http://u%40x:p%3Aw@10.2.2.2:8888");
        QTest::newRow("manual") << QStringLiteral("ProxyMode=manual\nProxyHost=10.4.4.4\nProxyPort=8080")
                                << withProxy << env << QStringLiteral("http://10.4.4.4:8080");
        QTest::newRow("manual without a port: none")
            << QStringLiteral("ProxyMode=manual\nProxyHost=10.4.4.4") << plain << env << QString();
    }
    void resolve()
    {
        QFETCH(QString, settings);
        QFETCH(QString, natData);
        QFETCH(QStringList, env);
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
        const TunnelProxy proxy =
            ResolveTunnelProxy(ServiceSettings::Load(ini), QStringLiteral("relay.example.com"), environment);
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
