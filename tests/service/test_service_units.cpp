// The mapping-column loader, the machine identity's formatting and choice, and
// the relay reachability probe.
#include "MiniHttpServer.h"
#include "model/DelimitedText.h"
#include "model/Mapping.h"
#include "platform/MachineIdentity.h"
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
    // Each row pairs input text with the entries the loader must return. Together the rows fix the
    // rules: commas, unquoted blanks and control characters end an entry; double quotes group
    // text; and a doubled quote inside quotes yields one quote character.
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
        // A quoted empty entry still counts as one empty string, while empty text without quotes
        // gives no entries at all.
        QTest::newRow("quoted empty") << QStringLiteral("\"\"") << QStringList{QString()};
        // Blanks around entries are dropped, so "  a , b " yields just a and b.
        QTest::newRow("leading and trailing blanks") << QStringLiteral("  a , b ") << QStringList{"a", "b"};
        // A trailing comma followed only by blanks adds no entry, unlike "a," which adds an empty
        // one.
        QTest::newRow("comma then blanks adds nothing") << QStringLiteral("a,  ") << QStringList{"a"};
        // The blank between the two commas is skipped, leaving one empty entry in the middle.
        QTest::newRow("blank after comma skipped") << QStringLiteral("a, ,b") << QStringList{"a", "", "b"};
        QTest::newRow("control char ends entry") << QStringLiteral("a\tb,c") << QStringList{"a", "b", "c"};
        // With no closing quote, the rest of the text, comma included, becomes a single entry.
        QTest::newRow("unclosed quote runs to end") << QStringLiteral("\"a,b") << QStringList{"a,b"};
        QTest::newRow("chinese") << QStringLiteral("远程桌面,网站") << QStringList{"远程桌面", "网站"};
    }
    void loader()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, entries);
        QCOMPARE(LoadDelimitedText(text), entries);
    }

    void mappingColumnsLoadIndependently()
    {
        QStringList columns;
        // Eleven columns, one per mapping field. Column i holds "ia,ib", so every value names its
        // own column and row.
        for (int i = 0; i < 11; ++i)
            columns << QStringLiteral("%1a,%1b").arg(i);
        // The last column is the memo. The unquoted blank splits "my pc" into two entries, and the
        // quoted "my pc" adds a third.
        columns[10] = QStringLiteral("my pc,\"my pc\"");
        const MappingTable table = MappingTable::FromColumns(columns);
        // Entries beyond the id count are not treated as damage.
        QVERIFY(!table.damage);
        QCOMPARE(table.ListedCount(), 2);
        QCOMPARE(table.mappings.size(), 2);
        const Mapping& first = table.mappings.at(0);
        // Each column lands in its own field.
        QCOMPARE((QStringList{first.id, first.natNameSrv, first.natNameCs, first.remotePort, first.type,
                              first.localIPv4, first.localIPv6, first.localPort, first.webAddress,
                              first.subdomain}),
                 (QStringList{"0a", "1a", "2a", "3a", "4a", "5a", "6a", "7a", "8a", "9a"}));
        // Row 1 takes the second entry of every column, from id "0b" to subdomain "9b".
        QCOMPARE(table.mappings.at(1).id, QStringLiteral("0b"));
        QCOMPARE(table.mappings.at(1).subdomain, QStringLiteral("9b"));
        // Nothing evens out the lengths: the memo column splits into three
        // entries, of which the ids use the first two.
        QCOMPARE(first.memo, QStringLiteral("my"));
        QCOMPARE(table.mappings.at(1).memo, QStringLiteral("pc"));
    }

    // A column shorter than the ids: the whole mappings before the first id
    // it lacks, that row's values in row order up to the missing one, and
    // every id still counted.
    void damagedMappingColumns()
    {
        // Four ids means four rows are expected, but two columns are then cut short.
        QStringList columns;
        for (int i = 0; i < 11; ++i)
            columns << QStringLiteral("a,b,c,d");
        // LocalIPv4 still covers rows 0 and 1, and Memo covers only row 0. So row 1 is the first
        // row missing a value, and what it misses is Memo; LocalIPv4 would only run out at row 2.
        columns[int(MappingField::LocalIPv4)] = QStringLiteral("a,b");
        columns[int(MappingField::Memo)] = QStringLiteral("a");
        const MappingTable table = MappingTable::FromColumns(columns);
        // Only row 0 is whole. Row 1 is kept as the partial row inside the damage record.
        QCOMPARE(table.mappings.size(), 1);
        // ListedCount still counts all four ids, including the rows never built.
        QCOMPARE(table.ListedCount(), 4);
        QVERIFY(!table.IsEmpty());
        QVERIFY(table.damage);
        QCOMPARE(table.damage->index, 1);
        QCOMPARE(int(table.damage->missing), int(MappingField::Memo));
        // Took tells which fields the partial row received: LocalIPv4 did, Memo did not.
        QVERIFY(table.damage->Took(MappingField::LocalIPv4));
        QVERIFY(!table.damage->Took(MappingField::Memo));
        // Row(1) points at the partial row rather than into mappings. Row(2) is null because no
        // row after the damaged one is built.
        QCOMPARE(table.Row(1), &table.damage->partial);
        QCOMPARE(table.Row(1)->subdomain, QStringLiteral("b"));
        QCOMPARE(table.Row(1)->memo, QString());
        QVERIFY(!table.Row(2));
        // No columns at all means no ids.
        QCOMPARE(MappingTable::FromColumns({}).ListedCount(), 0);
    }

    // The serial is printed as a signed 32-bit number: 0xFFFFFFFF wraps to -1 and 0x80000000 to
    // -2147483648, while 0x7FFFFFFF and 0 print unchanged.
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
        // Each adapter gets a number, a flag set only on the two lo adapters, and a MAC. zero has
        // an all-zero MAC and tun has none.
        const NetworkAdapter lo{1, true, {0, 0, 0, 0, 0, 0}};
        const NetworkAdapter zero{2, false, {0, 0, 0, 0, 0, 0}};
        const NetworkAdapter tun{3, false, {}};
        const NetworkAdapter eth1{5, false, {0xAA, 0x0B, 0xCC, 0xDD, 0xEE, 0x01}};
        const NetworkAdapter eth0{4, false, {0x0a, 0xbb, 0x0c, 0xdd, 0xee, 0xff}};
        const NetworkAdapter loWithMac{0, true, {1, 2, 3, 4, 5, 6}};
        // Of the six, only eth1 and eth0 remain candidates, and eth0's MAC is expected. It is
        // written as upper-case hex pairs joined by dashes, so 0x0a becomes "0A". loWithMac is
        // passed over despite its non-zero MAC.
        QCOMPARE(platform::SelectAdapterMac({eth1, lo, zero, tun, eth0, loWithMac}),
                 std::string("0A-BB-0C-DD-EE-FF"));
        // When no adapter qualifies, or the list is empty, the result is an empty string.
        QCOMPARE(platform::SelectAdapterMac({lo, tun, zero}), std::string());
        QCOMPARE(platform::SelectAdapterMac({}), std::string());
    }

    // Reads the real machine's identity, so the checks allow for any host. The MAC may be empty,
    // the drive serial must parse as an integer, and the computer name must be 1 to 15 characters
    // long.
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
        // The reply does not matter: the probe only opens a TCP connection.
        test::MiniHttpServer listener(
            [](const test::MiniHttpServer::Request&) { return test::MiniHttpServer::Reply{}; });
        QVERIFY(CheckTcpReachable(QStringLiteral("127.0.0.1"), listener.port()));
        QVERIFY(CheckTcpReachable(QStringLiteral("localhost"), listener.port()));
        // The server counts connections on its own side, so the count is polled until both probes
        // show up.
        QTRY_COMPARE(listener.connections(), 2);

        QElapsedTimer t;
        t.start();
        // A port with no listener must be refused quickly, well under the probe's time limit.
        QVERIFY(!CheckTcpReachable(QStringLiteral("127.0.0.1"), test::MiniHttpServer::closedPort()));
        QVERIFY(t.elapsed() < 600);
        // An unresolvable name, an empty host, port 0 and a port above 65535 all report
        // unreachable.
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
        // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // A backlog of 0 asks for the smallest queue of unaccepted connections the kernel allows.
        QCOMPARE(::listen(fd, 0), 0);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        const int port = ntohs(a.sin_port);
        // Fill the backlog with connections that are never accepted.
        std::vector<int> fillers;
        QElapsedTimer t;
        bool pending = false;
        // Each round probes once. While the probe still succeeds, one more non-blocking connect is
        // left in the backlog. The loop stops when a probe fails or after 64 rounds.
        for (int i = 0; i < 64 && !pending; ++i) {
            // Restarted every round, so the elapsed time covers only the last probe, the one that
            // had to give up.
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
        // Some kernels keep taking connects into the backlog. Then no probe ever waits, and there
        // is nothing to time.
        if (!pending)
            QSKIP("the kernel accepted every connect; no pending connect to time out");
        // About 500 ms is expected; the range leaves room for scheduling delay.
        QVERIFY2(elapsed >= 400 && elapsed < 1500, qPrintable(QString::number(elapsed)));
    }
};

QTEST_GUILESS_MAIN(TestServiceUnits)
#include "test_service_units.moc"
