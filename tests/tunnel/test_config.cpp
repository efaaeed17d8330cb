// The tunnel client's configuration lines.
#include "common/MappingFixture.h"
#include "tunnel/FRPClientConfig.h"

#include <QTest>

using namespace quillon;
using namespace quillon::test;

namespace {

// The header every built configuration starts with: a comment line, then m_relay's address, port
// and token, with the token under both key names.
const QStringList Common = {"# client build from Quillon_c Beta",
                            "[common]",
                            "server_addr = 10.0.0.9",
                            "server_port = 7000",
                            "auth_token = s3cret",
                            "privilege_token = s3cret"};

// Expected lines for one mapping: an empty separator, the bracketed name, then keys in fixed
// order. remote_port is left out when withRemote is false, and the last three lines are the same
// for every mapping.
QStringList section(const QString& name, const QString& type, const QString& localIp,
                    const QString& remotePort, bool withRemote, const QString& localPort,
                    const QString& subdomain)
{
    QStringList s{"", "[" + name + "]", "type = " + type, "local_ip = " + localIp};
    if (withRemote)
        s << "remote_port = " + remotePort;
    s << "local_port = " + localPort << "subdomain = " + subdomain << "authentication_timeout=0"
      << "use_compression = true"
      << "use_encryption = true";
    return s;
}

} // namespace

// Checks BuildFRPClientCfg's lines for m_relay and fixture rows, the CR LF file bytes, and the
// refusal of values that would break a line. The relay's first field, "r", appears nowhere in the
// expected lines.
class TestConfig : public QObject
{
    Q_OBJECT

    const RelayDetails m_relay{QStringLiteral("r"), QStringLiteral("10.0.0.9"), QStringLiteral("7000"),
                               QStringLiteral("s3cret")};

private Q_SLOTS:
    void noMappingGivesOnlyTheCommonSection()
    {
        // The builder replaces the list's contents, so "stale" must be gone. With no mappings,
        // only the common section remains.
        QStringList ns{"stale"};
        QVERIFY(BuildFRPClientCfg(ns, m_relay, {}, false));
        QCOMPARE(ns, Common);
    }

    // Behind a proxy the common section names it last; without one nothing
    // differs (the test above).
    void proxyGoesIntoTheCommonSection()
    {
        QStringList ns;
        QVERIFY(BuildFRPClientCfg(ns, m_relay, tableOf({row("1", "tcp")}).mappings, false, nullptr,
                                  QStringLiteral("http://u:p@127.0.0.1:3128")));
        // The proxy line follows the common header directly, then comes the blank separator, then
        // the section srv_1 named from the row's id.
        QCOMPARE(ns.mid(0, Common.size()), Common);
        QCOMPARE(ns.value(Common.size()), QStringLiteral("http_proxy = http://u:p@127.0.0.1:3128"));
        QCOMPARE(ns.value(Common.size() + 2), QStringLiteral("[srv_1]"));
    }

    // Type decides remote_port: tcp, udp and an empty type keep it, while http and https in any
    // letter case drop it. Port and subdomain text are written exactly as given, including blanks,
    // '=' and empty values.
    void oneSectionPerMapping_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("ipv6");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("subdomain");
        QTest::addColumn<bool>("withRemote");
        QTest::newRow("tcp") << "tcp" << false << "6001"
                             << "sub1" << true;
        QTest::newRow("udp") << "udp" << false << "6001"
                             << "sub1" << true;
        QTest::newRow("empty type") << "" << false << "6001"
                                    << "sub1" << true;
        QTest::newRow("http") << "http" << false << "80"
                              << "sub1" << false;
        QTest::newRow("Https") << "Https" << false << "443"
                               << "sub1" << false;
        QTest::newRow("HTTPS") << "HTTPS" << false << "443"
                               << "sub1" << false;
        // With ipv6 the expected local_ip is each row's IPv6 address in brackets instead of its
        // IPv4 one.
        QTest::newRow("ipv6") << "tcp" << true << "6001"
                              << "sub1" << true;
        QTest::newRow("empty subdomain and port") << "tcp" << false << ""
                                                  << "" << true;
        QTest::newRow("blanks and = unchanged") << "tcp" << false << " 6 = 1"
                                                << "a b=c" << true;
    }
    void oneSectionPerMapping()
    {
        QFETCH(QString, type);
        QFETCH(bool, ipv6);
        QFETCH(QString, port);
        QFETCH(QString, subdomain);
        QFETCH(bool, withRemote);
        // The expected local ports 801 and 802 and the subdomain "sub2" come from the fixture's
        // row(). Only the first row's subdomain is overwritten.
        MappingRow a = row("1", type, port);
        a.subdomain = subdomain;
        QStringList ns;
        // The second row is a plain tcp mapping, so its section must come out the same whatever
        // the first row holds.
        QVERIFY(BuildFRPClientCfg(ns, m_relay, tableOf({a, row("2", "tcp", "6002")}).mappings, ipv6));
        QStringList expected = Common;
        expected << section("srv_1", type, ipv6 ? "[fe80::1]" : "192.168.1.1", port, withRemote, "801",
                            subdomain)
                 << section("srv_2", "tcp", ipv6 ? "[fe80::2]" : "192.168.1.2", "6002", true, "802", "sub2");
        QCOMPARE(ns, expected);
    }

    void fileBytesEndEveryLineWithCrLf()
    {
        // Every line, including the empty one and the last, gets CR LF. The non-ASCII line is
        // expected as its UTF-8 bytes.
        QCOMPARE(FRPClientCfgBytes({"[common]", "", "x = 1"}), QByteArray("[common]\r\n\r\nx = 1\r\n"));
        QCOMPARE(FRPClientCfgBytes({"映射"}), QByteArray("映射\r\n"));
    }

    void valueThatWouldInjectLinesRefusesTheConfiguration_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("bad");
        // Each place a value is written gets a CR, an LF followed by a section header, and a NUL.
        // addRow formats the row name from where.
        for (const char* where : {"server_addr", "token", "type", "local_ip", "subdomain", "http_proxy"}) {
            QTest::addRow("%s CR", where) << where << "x\ry";
            QTest::addRow("%s LF", where) << where << "x\n[evil]";
            QTest::addRow("%s NUL", where) << where << QString("x") + QChar(0);
        }
    }
    void valueThatWouldInjectLinesRefusesTheConfiguration()
    {
        QFETCH(QString, where);
        QFETCH(QString, bad);
        RelayDetails relay = m_relay;
        MappingRow a = row("1", "tcp");
        // Only the chosen field is spoiled. http_proxy is reached through the proxy argument
        // instead of the relay or the row.
        if (where == "server_addr")
            relay.ipv4 = bad;
        else if (where == "token")
            relay.token = bad;
        else if (where == "type")
            a.type = bad;
        else if (where == "local_ip")
            a.ipv4 = bad;
        else if (where == "subdomain")
            a.subdomain = bad;
        const QString proxy = where == "http_proxy" ? QStringLiteral("http://") + bad : QString();
        QStringList ns;
        QString refusal;
        // On refusal the builder returns false, leaves the list empty and fills the refusal text.
        QVERIFY(!BuildFRPClientCfg(ns, relay, tableOf({a}).mappings, false, &refusal, proxy));
        QVERIFY(ns.isEmpty());
        QVERIFY(!refusal.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestConfig)
#include "test_config.moc"
