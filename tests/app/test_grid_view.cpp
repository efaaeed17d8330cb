// The mapping grid in the main window: layout, hidden columns, moved columns,
// the popup menu and the copy commands.
#include "app/MappingGrid.h"
#include "app/TfrmMainClient.h"
#include "common/RecordingPrompter.h"
#include "service/ServiceSettings.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"
#include "support/IniFile.h"
#include "support/StatusHub.h"
#include "tunnel/MappingTableModel.h"
#include "common/MappingFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace quillon;
using namespace quillon::test;
using M = MappingTableModel;

class TestGridView : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<StatusHub> m_hub;
    std::unique_ptr<RecordingPrompter> m_prompter;
    std::unique_ptr<SessionState> m_session;
    std::unique_ptr<SessionOperations> m_operations;
    std::unique_ptr<TfrmMainClient> m_window;

    QHeaderView* header() const { return m_window->agrid->horizontalHeader(); }
    void fill(const QString& relayAddress)
    {
        m_session->setRelayName(QStringLiteral("线路A"));
        m_session->setRelayIPv4(relayAddress);
        m_session->mappings() = listsOf({row("1", "tcp", "6001"), row("2", "http", "6002")});
        m_window->FillNatGrid();
    }
    void selectRow(int r)
    {
        m_window->agrid->setCurrentIndex(m_window->agrid->model()->index(r, M::ColNatNameCs));
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        const AppPaths paths = AppPaths::forFolder(m_dir->path());
        // Every service address points at a closed loopback port: nothing
        // here may leave the machine.
        const QString nowhere = QStringLiteral("CommunicationProtocol=http;HostName=127.0.0.1;Port=1");
        for (const char* key : {"NatData", "Control", "Platform"})
            IniWriteString(paths.SettingsFile(), "QUILLON_SERVICES", key, nowhere);
        IniWriteString(paths.SettingsFile(), "QUILLON_SERVICES", "PublicIpUrl", "http://127.0.0.1:1/");
        IniWriteString(paths.SettingsFile(), "QUILLON_SERVICES", "ConnectivityUrl", "http://127.0.0.1:1/");
        m_hub = std::make_unique<StatusHub>();
        m_prompter = std::make_unique<RecordingPrompter>();
        m_session = std::make_unique<SessionState>();
        m_operations = std::make_unique<SessionOperations>(*m_session, ServiceSettings::load(paths.SettingsFile()));
        MainClientDeps deps;
        deps.paths = paths;
        deps.hub = m_hub.get();
        deps.prompter = m_prompter.get();
        deps.session = m_session.get();
        deps.operations = m_operations.get();
        m_window = std::make_unique<TfrmMainClient>(deps);
        m_window->TimerAutoStart.stop();
    }
    void cleanup()
    {
        m_window.reset();
        m_operations.reset();
        m_session.reset();
        m_prompter.reset();
        m_hub.reset();
        m_dir.reset();
    }

    void layoutOfTheGrid()
    {
        QTableView* grid = m_window->agrid;
        QCOMPARE(grid->model(), static_cast<QAbstractItemModel*>(m_window->gridModel()));
        const int widths[16] = {25, 0, 0, 0, 0, 0, 0, 0, 99, 58, 117, 150, 98, 64, 0, 64};
        for (int c = 0; c < 16; ++c) {
            QCOMPARE(header()->isSectionHidden(c), widths[c] == 0);
            if (widths[c] > 0)
                QCOMPARE(grid->columnWidth(c), widths[c]);
        }
        QCOMPARE(grid->selectionBehavior(), QAbstractItemView::SelectRows);
        QVERIFY(header()->sectionsMovable());
        fill(QStringLiteral("10.0.0.9"));
        QCOMPARE(grid->rowHeight(0), 21);
        QCOMPARE(grid->rowHeight(1), 21);
        QCOMPARE(header()->defaultAlignment(), Qt::AlignCenter);
        QCOMPARE(grid->model()->data(grid->model()->index(0, 0), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
        // After a fill the first data row is current.
        QCOMPARE(grid->currentIndex().row(), 0);
    }

    void hiddenColumnsCannotBeWidened()
    {
        for (int c : {1, 2, 3, 6, 14}) {
            header()->resizeSection(c, 40);
            QVERIFY(header()->isSectionHidden(c));
            QCOMPARE(m_window->agrid->columnWidth(c), 0);
            // Also when something shows it first: a width puts it back.
            header()->showSection(c);
            header()->resizeSection(c, 40);
            QVERIFY(header()->isSectionHidden(c));
        }
        header()->resizeSection(8, 120);
        QCOMPARE(m_window->agrid->columnWidth(8), 120);
        // Their content is still there for the configuration and commands.
        fill(QStringLiteral("10.0.0.9"));
        QCOMPARE(m_window->gridModel()->cell(0, M::ColId), QStringLiteral("1"));
        QVERIFY(m_window->gridModel()->isChecked(0));
    }

    void popupMenuOfTheGrid()
    {
        QStringList items;
        for (QAction* a : m_window->pmgrid->actions())
            items << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(items, (QStringList{"复制外网地址", "复制外网地址（MS SQL SERVER）", "-", "修改内网映射"}));
    }

    void copyCommandsCopyThePublicAddressOfTheSelectedRow()
    {
        fill(QStringLiteral("fe80::9"));
        selectRow(1);
        m_window->NCOPYWEBADDRESS->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("fe80::9:6002"));
        m_window->NCOPYWEBADDRESS_SQL->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("fe80,,9,6002"));

        // A moved column keeps its content: commands address it by number.
        header()->moveSection(header()->visualIndex(M::ColPublicAddress), 1);
        selectRow(0);
        m_window->NCOPYWEBADDRESS->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("fe80::9:6001"));
    }

    void commandsDoNothingOnTheEmptyRow()
    {
        QApplication::clipboard()->setText(QStringLiteral("before"));
        m_window->FillNatGrid(); // no mapping: one empty row
        selectRow(0);
        m_window->NCOPYWEBADDRESS->trigger();
        m_window->NCOPYWEBADDRESS_SQL->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
        // A double click edits the mapping: on the empty row no dialog opens
        // (a modal dialog would never return here).
        QTableView* grid = m_window->agrid;
        const QRect cell = grid->visualRect(grid->model()->index(0, M::ColNatNameCs));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QVERIFY(m_prompter->messages.isEmpty());
    }
};

QTEST_MAIN(TestGridView)
#include "test_grid_view.moc"
