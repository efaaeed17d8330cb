// The mapping-column loader, the machine identity's formatting and choice, and
// the relay reachability probe.
#include "MiniHttpServer.h"
#include "platform/MachineIdentity.h"
#include "service/DelimitedText.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace quillon;

class TestServiceUnits : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loader_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("empty") << QString() << QStringList{};
        QTest::newRow("blanks only") << QStringLiteral("  \t ") << QStringList{};
        QTest::newRow("a,,b") << QStringLiteral("a,,b") << QStringList{"a", "", "b"};
        QTest::newRow("a,") << QStringLiteral("a,") << QStringList{"a", ""};
        QTest::newRow(",a") << QStringLiteral(",a") << QStringList{"", "a"};
        QTest::newRow("blank ends entry") << QStringLiteral("my pc") << QStringList{"my", "pc"};
        QTest::newRow("quoted blank") << QStringLiteral("\"my pc\",x") << QStringList{"my pc", "x"};
        QTest::newRow("doubled quotes")
            << QStringLiteral("\"say \"\"hi\"\"\",b") << QStringList{"say \"hi\"", "b"};
        QTest::newRow("quoted comma") << QStringLiteral("\"a,b\",c") << QStringList{"a,b", "c"};
        QTest::newRow("quoted empty") << QStringLiteral("\"\"") << QStringList{QString()};
        QTest::newRow("leading and trailing blanks") << QStringLiteral("  a , b ") << QStringList{"a", "b"};
        QTest::newRow("comma then blanks adds nothing") << QStringLiteral("a,  ") << QStringList{"a"};
        QTest::newRow("blank after comma skipped") << QStringLiteral("a, ,b") << QStringList{"a", "", "b"};
        QTest::newRow("control char ends entry") << QStringLiteral("a\tb,c") << QStringList{"a", "b", "c"};
        QTest::newRow("unclosed quote runs to end") << QStringLiteral("\"a,b") << QStringList{"a,b"};
        QTest::newRow("chinese") << QStringLiteral("远程桌面,网站") << QStringList{"远程桌面", "网站"};
    }
    void loader()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, entries);
        QCOMPARE(LoadDelimitedText(text), entries);
    }

    void mappingListsLoadIndependently()
    {
        MappingLists lists;
        lists.OUT_SIDS = {QStringLiteral("old")};
        QStringList columns;
        for (int i = 0; i < 11; ++i)
            columns << QStringLiteral("1,2");
        columns[10] = QStringLiteral("my pc,\"my pc\"");
        ReplaceMappingLists(lists, columns);
        QCOMPARE(lists.OUT_SIDS, (QStringList{"1", "2"}));
        QCOMPARE(lists.OUT_Subdomain, (QStringList{"1", "2"}));
        // Nothing evens out the lengths.
        QCOMPARE(lists.OUT_MEMO, (QStringList{"my", "pc", "my pc"}));
    }

    void volumeSerialIsSigned_data()
    {
        QTest::addColumn<quint32>("serial");
        QTest::addColumn<QString>("text");
        QTest::newRow("FFFFFFFF") << quint32(0xFFFFFFFFu) << QStringLiteral("-1");
        QTest::newRow("7FFFFFFF") << quint32(0x7FFFFFFFu) << QStringLiteral("2147483647");
        QTest::newRow("80000000") << quint32(0x80000000u) << QStringLiteral("-2147483648");
        QTest::newRow("0") << quint32(0) << QStringLiteral("0");
    }
    void volumeSerialIsSigned()
    {
        QFETCH(quint32, serial);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(platform::FormatVolumeSerial(serial)), text);
    }

    void adapterChoice()
    {
        using platform::NetworkAdapter;
        const NetworkAdapter lo{1, true, {0, 0, 0, 0, 0, 0}};
        const NetworkAdapter zero{2, false, {0, 0, 0, 0, 0, 0}};
        const NetworkAdapter tun{3, false, {}};
        const NetworkAdapter eth1{5, false, {0xAA, 0x0B, 0xCC, 0xDD, 0xEE, 0x01}};
        const NetworkAdapter eth0{4, false, {0x0a, 0xbb, 0x0c, 0xdd, 0xee, 0xff}};
        const NetworkAdapter loWithMac{0, true, {1, 2, 3, 4, 5, 6}};
        QCOMPARE(platform::SelectAdapterMac({eth1, lo, zero, tun, eth0, loWithMac}),
                 std::string("0A-BB-0C-DD-EE-FF"));
        QCOMPARE(platform::SelectAdapterMac({lo, tun, zero}), std::string());
        QCOMPARE(platform::SelectAdapterMac({}), std::string());
    }

    void machineIdentityOfThisMachine()
    {
        SessionState session;
        SessionOperations ops(session, ServiceSettings{});
        ops.InitMachineIdentity();
        const QString mac = session.MachineMAC();
        QVERIFY2(
            mac.isEmpty() ||
                QRegularExpression(QStringLiteral("^([0-9A-F]{2}-){5}[0-9A-F]{2}$")).match(mac).hasMatch(),
            qPrintable(mac));
        bool ok = false;
        session.MachineDriveSerial().toInt(&ok);
        QVERIFY(ok);
        QVERIFY(session.MachineComputerName().size() <= 15);
        QVERIFY(!session.MachineComputerName().isEmpty());
    }

    void tcpProbe()
    {
        test::MiniHttpServer listener(
            [](const test::MiniHttpServer::Request&) { return test::MiniHttpServer::Reply{}; });
        QVERIFY(CheckTcpReachable(QStringLiteral("127.0.0.1"), listener.port()));
        QVERIFY(CheckTcpReachable(QStringLiteral("localhost"), listener.port()));
        QTRY_COMPARE(listener.connections(), 2);

        QElapsedTimer t;
        t.start();
        QVERIFY(!CheckTcpReachable(QStringLiteral("127.0.0.1"), test::MiniHttpServer::closedPort()));
        QVERIFY(t.elapsed() < 600);
        QVERIFY(!CheckTcpReachable(QStringLiteral("no-such-host.invalid"), 80));
        QVERIFY(!CheckTcpReachable(QString(), 80));
        QVERIFY(!CheckTcpReachable(QStringLiteral("127.0.0.1"), 0));
        QVERIFY(!CheckTcpReachable(QStringLiteral("127.0.0.1"), 70000));
    }

    void probeGivesUpAfterItsLimit()
    {
        // A listener whose backlog is full leaves further connects pending: the
        // probe must give up after about 500 ms.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        QCOMPARE(::listen(fd, 0), 0);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        const int port = ntohs(a.sin_port);
        // Fill the backlog with connections that are never accepted.
        std::vector<int> fillers;
        QElapsedTimer t;
        bool pending = false;
        for (int i = 0; i < 64 && !pending; ++i) {
            t.restart();
            pending = !CheckTcpReachable(QStringLiteral("127.0.0.1"), port);
            if (!pending) {
                const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
                ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
                fillers.push_back(c);
            }
        }
        const qint64 elapsed = t.elapsed();
        for (int c : fillers)
            ::close(c);
        ::close(fd);
        if (!pending)
            QSKIP("the kernel accepted every connect; no pending connect to time out");
        QVERIFY2(elapsed >= 400 && elapsed < 1500, qPrintable(QString::number(elapsed)));
    }
};

QTEST_GUILESS_MAIN(TestServiceUnits)
#include "test_service_units.moc"
