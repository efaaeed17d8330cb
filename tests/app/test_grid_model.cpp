// The mapping table model: filling from the session's mapping table.
#include "app/MappingTableModel.h"
#include "common/LiveFeed.h"
#include "common/MappingFixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace quillon;
using namespace quillon::test;
using M = MappingTableModel;

class TestGridModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void headersOfTheSixteenColumns()
    {
        M m;
        QCOMPARE(m.columnCount(), 16);
        QStringList headers;
        for (int c = 0; c < 16; ++c)
            headers << m.headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headers, (QStringList{"", "", "SELECT", "FID", "FNatName_SRV", "FNatPort", "FCSLocalIPv6",
                                       "FWebAddress", "映射名称", "类型", "线路", "外网地址", "内网地址",
                                       "内网端口", "二级域名", "备注"}));
    }

    void fillWritesEveryColumnOfEveryRow()
    {
        M m;
        m.Fill(tableOf({row("1", "tcp", "6001"), row("2", "http", "80")}), QStringLiteral("上海线路"),
               QStringLiteral("10.0.0.9"));
        QCOMPARE(m.rowCount(), 2);
        for (int r = 0; r < 2; ++r) {
            const QString id = QString::number(r + 1);
            QCOMPARE(m.Cell(r, M::ColRowNumber), id);
            QVERIFY(m.IsChecked(r));
            QCOMPARE(m.data(m.index(r, M::ColSelect), Qt::CheckStateRole).toInt(), int(Qt::Checked));
            QCOMPARE(m.Cell(r, M::ColSpare), QString());
            QCOMPARE(m.Cell(r, M::ColId), id);
            QCOMPARE(m.Cell(r, M::ColNatNameSrv), "srv_" + id);
            QCOMPARE(m.Cell(r, M::ColLocalIPv6), "fe80::" + id);
            QCOMPARE(m.Cell(r, M::ColWebAddress), "http://w" + id);
            QCOMPARE(m.Cell(r, M::ColNatNameCs), "映射" + id);
            QCOMPARE(m.Cell(r, M::ColRelayName), QStringLiteral("上海线路"));
            QCOMPARE(m.Cell(r, M::ColLocalIPv4), "192.168.1." + id);
            QCOMPARE(m.Cell(r, M::ColLocalPort), "80" + id);
            QCOMPARE(m.Cell(r, M::ColSubdomain), "sub" + id);
            QCOMPARE(m.Cell(r, M::ColMemo), "memo " + id);
        }
        QCOMPARE(m.Cell(0, M::ColType), QStringLiteral("tcp"));
        QCOMPARE(m.Cell(0, M::ColNatPort), QStringLiteral("6001"));
        // The public address is relay:port also for HTTP mappings.
        QCOMPARE(m.Cell(0, M::ColPublicAddress), QStringLiteral("10.0.0.9:6001"));
        QCOMPARE(m.Cell(1, M::ColPublicAddress), QStringLiteral("10.0.0.9:80"));
    }

    void refillWithFewerOrNoMappingsLeavesNothingStale()
    {
        M m;
        QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
        m.Fill(tableOf({row("1", "tcp"), row("2", "tcp"), row("3", "udp")}), "r", "1.1.1.1");
        m.Fill(tableOf({row("7", "tcp")}), "r", "1.1.1.1");
        QCOMPARE(m.rowCount(), 1);
        QCOMPARE(m.Cell(0, M::ColId), QStringLiteral("7"));
        QCOMPARE(m.Cell(1, M::ColId), QString());

        m.Fill(MappingTable{}, "r", "1.1.1.1");
        // One empty row without a check box.
        QCOMPARE(m.rowCount(), 1);
        QVERIFY(!m.IsChecked(0));
        QVERIFY(!m.data(m.index(0, M::ColSelect), Qt::CheckStateRole).isValid());
        for (int c = 0; c < 16; ++c)
            QCOMPARE(m.Cell(0, c), QString());
        QCOMPARE(resets.count(), 3);
    }

    void shorterListStopsTheFillAtTheMissingValue_data()
    {
        QTest::addColumn<QList<int>>("lists"); // MappingFields: the columns that fall short
        QTest::addColumn<QString>("lastWrittenColumnText");
        QTest::addColumn<QString>("secondRow"); // its 16 cells joined by '|'
        // Row 2 (index 1) lacks an entry of the list; the columns written
        // before it in fill order stay.
        QTest::newRow("remote port") << QList<int>{int(MappingField::RemotePort)} << "srv_2"
                                     << "2|||2|srv_2|||||||||||";
        QTest::newRow("memo")
            << QList<int>{int(MappingField::Memo)} << "sub2"
            << "2|||2|srv_2|6001|fe80::2|http://w2|映射2|tcp|r|1.1.1.1:6001|192.168.1.2|802|sub2|";
        // The fill order, not the order of the columns, decides where it stops.
        QTest::newRow("cs name") << QList<int>{int(MappingField::NatNameCs)} << "http://w2"
                                 << "2|||2|srv_2|6001|fe80::2|http://w2||tcp|r|1.1.1.1:6001||||";
        QTest::newRow("cs name and remote port")
            << QList<int>{int(MappingField::NatNameCs), int(MappingField::RemotePort)} << "srv_2"
            << "2|||2|srv_2|||||||||||";
    }
    void shorterListStopsTheFillAtTheMissingValue()
    {
        QFETCH(QList<int>, lists);
        QFETCH(QString, lastWrittenColumnText);
        QFETCH(QString, secondRow);
        auto columns = columnListsOf({row("1", "tcp"), row("2", "tcp"), row("3", "tcp")});
        for (const int list : lists) {
            columns[std::size_t(list)].removeLast();
            columns[std::size_t(list)].removeLast();
        }
        const MappingTable table = MappingTable::FromColumns(wireColumnsOf(columns));
        QCOMPARE(table.ListedCount(), 3);
        M m;
        QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
        m.Fill(table, "r", "1.1.1.1");
        QCOMPARE(table.damage->index, 1);
        QCOMPARE(resets.count(), 1);
        QCOMPARE(m.rowCount(), 2);
        QCOMPARE(m.Cell(0, M::ColMemo), QStringLiteral("memo 1"));
        QCOMPARE(m.Cell(1, M::ColRowNumber), QStringLiteral("2"));
        const QString shown = [&] {
            QStringList cells;
            for (int c = 0; c < 16; ++c)
                cells << m.Cell(1, c);
            return cells.join(QLatin1Char('|'));
        }();
        QVERIFY2(shown.contains(lastWrittenColumnText), qPrintable(shown));
        QCOMPARE(m.Cell(1, M::ColMemo), QString());
        QCOMPARE(shown, secondRow);
    }

    void liveStateOfEachRowOnColumnZero()
    {
        using State = MappingLiveState::State;
        M m;
        m.Fill(tableOf({row("1", "tcp"), row("2", "http")}), "r", "1.1.1.1");
        const auto state = [&m](int r) {
            return State(m.data(m.index(r, M::ColRowNumber), M::LiveStateRole).toInt());
        };
        const auto reason = [&m](int r) {
            return m.data(m.index(r, M::ColRowNumber), M::LiveReasonRole).toString();
        };
        QSignalSpy changes(&m, &QAbstractItemModel::dataChanged);
        LiveFeed client{m, {}};

        QCOMPARE(state(0), State::None); // no client yet
        client.start(tableOf({row("1", "tcp"), row("2", "http")}).mappings);
        QCOMPARE(state(0), State::Waiting);
        QCOMPARE(state(1), State::Waiting);
        client.feed(QStringLiteral("[x] [srv_2] start error: port already used\n[srv_1] start proxy "));
        QCOMPARE(state(1), State::Failed);
        QCOMPARE(reason(1), QStringLiteral("start error: port already used"));
        QCOMPARE(state(0), State::Waiting);
        client.feed(QStringLiteral("success\n"));
        QCOMPARE(state(0), State::Up);
        // Only the live-state roles of column 0 are announced, and only when
        // a mark changed.
        QCOMPARE(changes.size(), 3);
        for (const QList<QVariant>& change : changes) {
            QCOMPARE(change[0].toModelIndex(), m.index(0, M::ColRowNumber));
            QCOMPARE(change[1].toModelIndex(), m.index(1, M::ColRowNumber));
            QCOMPARE(change[2].value<QList<int>>(),
                     (QList<int>{M::LiveStateRole, M::LiveReasonRole, M::LiveCauseRole}));
        }
        client.feed(QStringLiteral("[srv_9] start proxy success\nunrelated\n"));
        QCOMPARE(changes.size(), 3);
        // The 16 columns and their texts are untouched.
        QCOMPARE(m.columnCount(), 16);
        QCOMPARE(m.data(m.index(0, M::ColRowNumber)).toString(), QStringLiteral("1"));
        // Other columns carry no state.
        QVERIFY(!m.data(m.index(0, M::ColNatNameCs), M::LiveStateRole).isValid());

        // A refill keeps the marks of the mappings still there.
        m.Fill(tableOf({row("1", "tcp")}), "r", "1.1.1.1");
        QCOMPARE(state(0), State::Up);
        client.clear();
        QCOMPARE(state(0), State::None);
        QCOMPARE(reason(0), QString());

        // The empty row of an empty table never has a mark.
        m.Fill(MappingTable{}, "r", "1.1.1.1");
        client.start({Mapping{}}); // even a mapping named ""
        QCOMPARE(state(0), State::None);
    }
};

QTEST_MAIN(TestGridModel)
#include "test_grid_model.moc"
