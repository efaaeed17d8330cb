// quillond's record of the mappings: the session's table as the grid shows
// it, each with the live mark the client's output gave it.
#include "common/LiveFromOutput.h"
#include "common/MappingFixture.h"
#include "core/DaemonState.h"

#include <QTest>

using namespace quillon;
using namespace quillon::test;

class TestDaemonState : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void mappingsWithTheirMarks()
    {
        MappingRow noId = row("3", "tcp");
        noId.id = QStringLiteral("  ");
        const MappingTable table = tableOf({row("1", "tcp", "6001"), row("2", "http", "80"), noId});
        test::LiveFromOutput live;
        live.Start({QStringLiteral("srv_1"), QStringLiteral("srv_2")});
        live.Feed(QStringLiteral("[srv_1] start proxy success\n[srv_2] start error: port already used\n"));

        const QList<DaemonState::Mapping> rows =
            DaemonState::FromTable(table, QStringLiteral("10.0.0.9"), live);
        QCOMPARE(rows.size(), 2); // the mapping without an id is left out
        QCOMPARE(rows[0].name, QStringLiteral("映射1"));
        QCOMPARE(rows[0].type, QStringLiteral("tcp"));
        QCOMPARE(rows[0].publicAddress, QStringLiteral("10.0.0.9:6001"));
        QCOMPARE(rows[0].local, QStringLiteral("192.168.1.1:801"));
        QCOMPARE(rows[0].live, QStringLiteral("up"));
        // A web mapping by the address a user types, not the relay's port 80.
        QCOMPARE(rows[1].publicAddress, QStringLiteral("http://w2"));
        QCOMPARE(rows[1].live, QStringLiteral("failed"));
        QCOMPARE(rows[1].reason, QStringLiteral("start error: port already used"));
        QVERIFY(DaemonState::FromTable({}, QStringLiteral("10.0.0.9"), live).isEmpty());
    }

    void publicAddresses_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("webAddress");
        QTest::addColumn<QString>("shown");
        QTest::newRow("tcp: the relay and port")
            << QStringLiteral("tcp") << QStringLiteral("http://w") << QStringLiteral("10.0.0.9:6001");
        QTest::newRow("http with a scheme")
            << QStringLiteral("http") << QStringLiteral(" http://www.example.com ")
            << QStringLiteral("http://www.example.com");
        QTest::newRow("http without one") << QStringLiteral("http") << QStringLiteral("www.example.com")
                                          << QStringLiteral("http://www.example.com");
        QTest::newRow("https without one") << QStringLiteral("HTTPS") << QStringLiteral("a.example.com")
                                           << QStringLiteral("https://a.example.com");
        QTest::newRow("http without a web address")
            << QStringLiteral("http") << QString() << QStringLiteral("10.0.0.9:6001");
    }
    void publicAddresses()
    {
        QFETCH(QString, type);
        QFETCH(QString, webAddress);
        QFETCH(QString, shown);
        MappingRow r = row("1", type);
        r.web = webAddress;
        const MappingTable table = tableOf({r});
        QCOMPARE(DaemonState::PublicAddressOf(table.mappings.value(0), QStringLiteral("10.0.0.9")), shown);
    }

    // A damaged table is recorded as the grid shows it: its last row with the
    // values taken before the missing one.
    void damagedTableAsTheGridShowsIt_data()
    {
        QTest::addColumn<int>("shortColumn"); // a MappingField
        for (int f = 1; f < MappingFieldCount; ++f)
            QTest::addRow("column %d", f) << f;
    }
    void damagedTableAsTheGridShowsIt()
    {
        QFETCH(int, shortColumn);
        auto columns = columnListsOf({row("1", "tcp"), row("2", "udp", "6002")});
        columns[std::size_t(shortColumn)].removeLast();
        const MappingTable table = MappingTable::FromColumns(wireColumnsOf(columns));
        QVERIFY(table.damage);
        const Mapping& partial = table.damage->partial;

        const QList<DaemonState::Mapping> rows =
            DaemonState::FromTable(table, "10.0.0.9", MappingLiveState{});
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].name, QStringLiteral("映射1"));
        QCOMPARE(rows[1].name, partial.natNameCs);
        QCOMPARE(rows[1].type, partial.type);
        // The grid writes the public address with the type.
        QCOMPARE(rows[1].publicAddress, table.damage->Took(MappingField::Type)
                                            ? QStringLiteral("10.0.0.9:") + partial.remotePort
                                            : QString());
        // A column cut short is empty in the record.
        QCOMPARE(partial.Field(MappingField(shortColumn)), QString());
    }
};

QTEST_GUILESS_MAIN(TestDaemonState)
#include "test_daemon_state.moc"
