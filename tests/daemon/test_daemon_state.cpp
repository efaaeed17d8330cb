// quillond's record of the mappings: the session's table as the grid shows
// it, each with the live mark the client's output gave it.
#include "common/MappingFixture.h"
#include "daemon/DaemonState.h"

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
        MappingLiveState live;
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
        QCOMPARE(rows[1].publicAddress, QStringLiteral("10.0.0.9:80"));
        QCOMPARE(rows[1].live, QStringLiteral("failed"));
        QCOMPARE(rows[1].reason, QStringLiteral("start error: port already used"));
        QVERIFY(DaemonState::FromTable({}, QStringLiteral("10.0.0.9"), live).isEmpty());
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
