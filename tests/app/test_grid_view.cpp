// The mapping grid in the main window: layout, hidden columns, moved columns,
// the popup menu and the copy commands.
#include "app/MappingGrid.h"
#include "app/MappingStateMark.h"
#include "app/MappingTableModel.h"
#include "app/TfrmMainClient.h"
#include "common/LiveFeed.h"
#include "common/MainWindowFixture.h"
#include "common/MappingFixture.h"
#include "common/RecordingPrompter.h"
#include "common/TextContrast.h"
#include "core/ClientCore.h"
#include "dialogs/Screenshot.h"
#include "dialogs/TfrmModifyLocal.h"
#include "service/ServiceSettings.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"
#include "support/IniFile.h"
#include "support/StatusHub.h"
#include "tunnel/TunnelSupervisor.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace quillon;
using namespace quillon::test;
using M = MappingTableModel;

class TestGridView : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RecordingPrompter> m_prompter;
    std::unique_ptr<ClientCore> m_core;
    SessionState* m_session = nullptr;
    std::unique_ptr<TfrmMainClient> m_window;

    QHeaderView* header() const { return grid()->horizontalHeader(); }
    void fill(const QString& relayAddress)
    {
        m_session->SetRelayName(QStringLiteral("线路A"));
        m_session->SetRelayIPv4(relayAddress);
        m_session->SetMappings(tableOf({row("1", "tcp", "6001"), row("2", "http", "6002")}));
        m_window->FillNatGrid();
    }
    void selectRow(int r) { grid()->setCurrentIndex(grid()->model()->index(r, M::ColNatNameCs)); }
    MappingGrid* grid() const { return component<MappingGrid>(*m_window, "agrid"); }
    void showWindow()
    {
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void moveMouseTo(const QPoint& pos)
    {
        QMouseEvent move(QEvent::MouseMove, pos, grid()->viewport()->mapToGlobal(pos), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(grid()->viewport(), &move);
    }
    // A cell's area in a picture of the viewport, without its grid lines.
    QRect inner(int r, int c) const
    {
        return grid()->visualRect(grid()->model()->index(r, c)).adjusted(1, 1, -2, -2);
    }
    static constexpr int VisibleColumns[] = {8, 9, 10, 11, 12, 13, 15};

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        const AppPaths paths = AppPaths::ForFolder(m_dir->path());
        // Every service address points at a closed loopback port: nothing
        // here may leave the machine.
        const QString nowhere = QStringLiteral("CommunicationProtocol=http;HostName=127.0.0.1;Port=1");
        for (const char* key : {"NatData", "Control", "Platform"})
            IniWriteString(paths.SettingsFile(), "QUILLON_SERVICES", key, nowhere);
        IniWriteString(paths.SettingsFile(), "QUILLON_SERVICES", "PublicIpUrl", "http://127.0.0.1:1/");
        IniWriteString(paths.SettingsFile(), "QUILLON_SERVICES", "ConnectivityUrl", "http://127.0.0.1:1/");
        m_prompter = std::make_unique<RecordingPrompter>();
        m_core = std::make_unique<ClientCore>(paths, nullptr);
        m_session = &ClientCoreParts::Session(*m_core);
        MainWindowOptions options;
        options.prompter = m_prompter.get();
        m_window = std::make_unique<TfrmMainClient>(*m_core, options);
        ClientCoreParts::Supervisor(*m_core).TimerAutoStart.stop();
    }
    void cleanup()
    {
        m_window.reset();
        m_core.reset();
        m_prompter.reset();
        m_dir.reset();
    }

    void layoutOfTheGrid()
    {
        QTableView* grid = component<QTableView>(*m_window, "agrid");
        QCOMPARE(grid->model(), static_cast<QAbstractItemModel*>(m_window->GridModel()));
        const int widths[16] = {25, 0, 0, 0, 0, 0, 0, 0, 99, 58, 117, 150, 98, 64, 0, 64};
        // Column 0 is the fixed column, shown by the vertical header.
        QVERIFY(header()->isSectionHidden(0));
        QVERIFY(!grid->verticalHeader()->isHidden());
        QCOMPARE(grid->verticalHeader()->width(), widths[0]);
        for (int c = 1; c < 16; ++c) {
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
        QCOMPARE(grid->model()->data(grid->model()->index(0, 0), Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignCenter));
        // The fixed column shows the model's column 0, centred.
        QCOMPARE(grid->model()->headerData(1, Qt::Vertical).toString(), QStringLiteral("2"));
        QCOMPARE(grid->model()->headerData(1, Qt::Vertical, Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignCenter));
        // After a fill the first data row is current.
        QCOMPARE(grid->currentIndex().row(), 0);
    }

    void hiddenColumnsCannotBeWidened()
    {
        for (int c : {1, 2, 3, 6, 14}) {
            header()->resizeSection(c, 40);
            QVERIFY(header()->isSectionHidden(c));
            QCOMPARE(grid()->columnWidth(c), 0);
            // Also when something shows it first: a width puts it back.
            header()->showSection(c);
            header()->resizeSection(c, 40);
            QVERIFY(header()->isSectionHidden(c));
        }
        header()->resizeSection(8, 120);
        QCOMPARE(grid()->columnWidth(8), 120);
        // Their content is still there for the configuration and commands.
        fill(QStringLiteral("10.0.0.9"));
        QCOMPARE(m_window->GridModel()->Cell(0, M::ColId), QStringLiteral("1"));
        QVERIFY(m_window->GridModel()->IsChecked(0));
    }

    void liveStateMarkIsDrawnInTheNumberColumn()
    {
        fill(QStringLiteral("10.0.0.9"));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        M* model = m_window->GridModel();
        QHeaderView* rows = grid()->verticalHeader();
        const auto markPixel = [&](int r) {
            const int y = rows->sectionViewportPosition(r) + rows->sectionSize(r) / 2;
            return rows->viewport()->grab().toImage().pixelColor(2, y);
        };
        const QColor unmarked = markPixel(1);
        LiveFeed client{*model, {}};
        client.start(m_session->Mappings().mappings);
        QCOMPARE(markPixel(1), QColor(240, 173, 0));
        client.feed(QStringLiteral("[srv_1] start proxy success\n[srv_2] start error: port already used\n"));
        QCOMPARE(markPixel(0), QColor(40, 167, 69));
        QCOMPARE(markPixel(1), QColor(220, 53, 69));
        // The client's words, then what they mean for the user.
        QCOMPARE(MappingStateHint(model->index(1, M::ColMemo)),
                 QStringLiteral("映射失败: start error: port already "
                                "used\n中转服务器上的外网端口已被占用，请稍后重试或联系我司更换端口。"));
        QCOMPARE(MappingStateHint(model->index(0, M::ColRowNumber)),
                 QStringLiteral("中转服务器已接受此映射（不表示本地服务可以访问）\nstart proxy success"));
        // The row numbers and the other columns keep their texts.
        QCOMPARE(model->data(model->index(1, M::ColRowNumber)).toString(), QStringLiteral("2"));
        client.clear();
        QCOMPARE(markPixel(1), unmarked);
        QCOMPARE(MappingStateHint(model->index(1, M::ColRowNumber)), QString());
    }

    void popupMenuOfTheGrid()
    {
        QStringList items;
        for (QAction* a : component<QMenu>(*m_window, "pmgrid")->actions())
            items << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(items, (QStringList{"复制外网地址", "复制外网地址（MS SQL SERVER）", "-", "修改内网映射"}));
    }

    void copyCommandsCopyThePublicAddressOfTheSelectedRow()
    {
        fill(QStringLiteral("fe80::9"));
        selectRow(1);
        component<QAction>(*m_window, "NCOPYWEBADDRESS")->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("fe80::9:6002"));
        component<QAction>(*m_window, "NCOPYWEBADDRESS_SQL")->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("fe80,,9,6002"));

        // A moved column keeps its content: commands address it by number.
        header()->moveSection(header()->visualIndex(M::ColPublicAddress), 1);
        selectRow(0);
        component<QAction>(*m_window, "NCOPYWEBADDRESS")->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("fe80::9:6001"));
    }

    // The row under the mouse is highlighted across every cell; the selected
    // row keeps its selection colours and readable text, hovered or not.
    void hoverHighlightsTheWholeRow()
    {
        m_session->SetRelayName(QStringLiteral("线路A"));
        m_session->SetRelayIPv4(QStringLiteral("10.0.0.9"));
        m_session->SetMappings(
            tableOf({row("1", "tcp", "6001"), row("2", "http", "6002"), row("3", "tcp", "6003")}));
        m_window->FillNatGrid();
        showWindow();
        grid()->setFocus();
        QCOMPARE(grid()->SelectedRow(), 0);

        moveMouseTo(grid()->visualRect(grid()->model()->index(1, M::ColPublicAddress)).center());
        QCOMPARE(grid()->HoveredRow(), 1);
        QImage picture = grid()->viewport()->grab().toImage();
        saveScreenshot(*m_window, QStringLiteral("grid-hover"));
        const QColor base = backgroundOf(picture, inner(2, 8));
        for (int c : VisibleColumns) {
            QCOMPARE(backgroundOf(picture, inner(1, c)), MappingGrid::HoverColor(grid()->palette()));
            QCOMPARE(backgroundOf(picture, inner(2, c)), base);
            QVERIFY(backgroundOf(picture, inner(0, c)) != MappingGrid::HoverColor(grid()->palette()));
        }
        QVERIFY(base != MappingGrid::HoverColor(grid()->palette()));
        QVERIFY2(textContrast(picture, inner(0, M::ColPublicAddress)) >= 100, "selected row");
        QVERIFY2(textContrast(picture, inner(1, M::ColPublicAddress)) >= 100, "hovered row");

        // Hovering the selected row: still the selection colours.
        const QColor selected = backgroundOf(picture, inner(0, 9));
        moveMouseTo(grid()->visualRect(grid()->model()->index(0, 9)).center());
        QCOMPARE(grid()->HoveredRow(), 0);
        picture = grid()->viewport()->grab().toImage();
        QCOMPARE(backgroundOf(picture, inner(0, 9)), selected);
        QVERIFY(textContrast(picture, inner(0, M::ColPublicAddress)) >= 100);
        saveScreenshot(*m_window, QStringLiteral("grid-hover-selected"));

        // The selection does not turn pale when the grid loses the focus.
        const QPalette p = grid()->palette();
        QCOMPARE(p.color(QPalette::Inactive, QPalette::Highlight),
                 p.color(QPalette::Active, QPalette::Highlight));
        QCOMPARE(p.color(QPalette::Inactive, QPalette::HighlightedText),
                 p.color(QPalette::Active, QPalette::HighlightedText));

        // Leaving the grid ends the highlight; so does a refill.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(grid()->viewport(), &leave);
        QCOMPARE(grid()->HoveredRow(), -1);
        moveMouseTo(grid()->visualRect(grid()->model()->index(2, 9)).center());
        QCOMPARE(grid()->HoveredRow(), 2);
        m_window->FillNatGrid();
        QCOMPARE(grid()->HoveredRow(), -1);
    }

    // A hint appears only for text that does not fit, unless the model gives
    // the cell a hint of its own (the row-number column's state), which is
    // always shown.
    void hintRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("ownHint");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text fits") << "abc"
                                   << "" << 200 << "";
        QTest::newRow("text too wide") << "很长的映射名称"
                                       << "" << 20 << "很长的映射名称";
        QTest::newRow("empty cell") << ""
                                    << "" << 0 << "";
        QTest::newRow("own hint, text fits") << "1"
                                             << "连接失败" << 200 << "连接失败";
        QTest::newRow("own hint, text too wide") << "1000"
                                                 << "已连接" << 1 << "已连接";
    }
    void hintRule()
    {
        QFETCH(QString, text);
        QFETCH(QString, ownHint);
        QFETCH(int, width);
        QFETCH(QString, expected);
        QStandardItemModel model(1, 1);
        model.setData(model.index(0, 0), text);
        if (!ownHint.isEmpty())
            model.setData(model.index(0, 0), ownHint, Qt::ToolTipRole);
        QCOMPARE(MappingGrid::HintFor(model.index(0, 0), QFontMetrics(QFont()), width), expected);
    }
    void hintOfTheGridCells()
    {
        MappingRow wide = row("2", "tcp", "6002");
        wide.nameCs = QStringLiteral("一个名字很长很长很长很长很长很长的映射");
        m_session->SetRelayName(QStringLiteral("线路A"));
        m_session->SetRelayIPv4(QStringLiteral("10.0.0.9"));
        m_session->SetMappings(tableOf({row("1", "tcp", "6001"), wide}));
        m_window->FillNatGrid();
        showWindow();
        const QAbstractItemModel* model = grid()->model();
        QCOMPARE(grid()->CellHint(model->index(0, M::ColNatNameCs)), QString());
        QCOMPARE(grid()->CellHint(model->index(1, M::ColNatNameCs)), wide.nameCs);
        QCOMPARE(grid()->CellHint(model->index(0, M::ColType)), QString());
        QCOMPARE(model->data(model->index(1, M::ColNatNameCs), Qt::ToolTipRole), QVariant());
    }

    // Column 0 stays in place when the grid scrolls sideways, drawn like the
    // header; the strip right of the last header is drawn like a header too.
    void fixedColumnAndHeaderStrip()
    {
        fill(QStringLiteral("10.0.0.9"));
        showWindow();
        QHeaderView* rows = grid()->verticalHeader();
        const QImage before = grid()->grab().toImage();
        saveScreenshot(*m_window, QStringLiteral("grid"));

        // The strip right of the last section looks like a section.
        QHeaderView* columns = header();
        const int end = columns->length() - columns->offset();
        QVERIFY2(end < columns->viewport()->width() - 4, "no strip right of the last header");
        const QImage head = columns->viewport()->grab().toImage();
        const int sectionX = columns->sectionViewportPosition(M::ColType) + 4;
        for (int y : {2, 3}) // above the captions
            QCOMPARE(head.pixelColor(end + 4, y), head.pixelColor(sectionX, y));

        // The row numbers are drawn like the header, not like the cells.
        const QRect numberArea(rows->x() + 2, rows->y() + rows->sectionViewportPosition(0) + 2,
                               rows->width() - 5, 4);
        const QColor numberBackground = backgroundOf(before, numberArea);
        QVERIFY(numberBackground != backgroundOf(grid()->viewport()->grab().toImage(), inner(1, M::ColType)));

        // Wide enough to scroll sideways: the fixed column does not move.
        columns->resizeSection(M::ColPublicAddress, 900);
        QTRY_VERIFY(grid()->horizontalScrollBar()->maximum() > 0);
        const QRect place = rows->geometry();
        grid()->horizontalScrollBar()->setValue(grid()->horizontalScrollBar()->maximum());
        QVERIFY(columns->offset() > 0);
        QCOMPARE(rows->geometry(), place);
        QVERIFY(rows->isVisible());
        const QImage after = grid()->grab().toImage();
        QCOMPARE(backgroundOf(after, numberArea), numberBackground);
        saveScreenshot(*m_window, QStringLiteral("grid-scrolled"));
    }

    // The row number is a cell like any other: a double click on it opens
    // the edit of that row's mapping.
    void doubleClickOnTheRowNumberEditsTheMapping()
    {
        fill(QStringLiteral("10.0.0.9"));
        showWindow();
        selectRow(0);
        QHeaderView* rows = grid()->verticalHeader();
        QString openedFor;
        QTimer closer;
        closer.setInterval(20);
        connect(&closer, &QTimer::timeout, this, [&] {
            if (auto* dialog = qobject_cast<TfrmModifyLocal*>(QApplication::activeModalWidget())) {
                openedFor = dialog->l_in_id;
                dialog->reject();
            }
        });
        closer.start();
        const QPoint at(rows->width() / 2, rows->sectionViewportPosition(1) + rows->sectionSize(1) / 2);
        QTest::mouseDClick(rows->viewport(), Qt::LeftButton, {}, at);
        QTRY_COMPARE(openedFor, QStringLiteral("2"));
        QCOMPARE(grid()->SelectedRow(), 1);
    }

    void commandsDoNothingOnTheEmptyRow()
    {
        QApplication::clipboard()->setText(QStringLiteral("before"));
        m_window->FillNatGrid(); // no mapping: one empty row
        selectRow(0);
        component<QAction>(*m_window, "NCOPYWEBADDRESS")->trigger();
        component<QAction>(*m_window, "NCOPYWEBADDRESS_SQL")->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
        // A double click edits the mapping: on the empty row no dialog opens
        // (a modal dialog would never return here).
        QTableView* grid = component<QTableView>(*m_window, "agrid");
        const QRect cell = grid->visualRect(grid->model()->index(0, M::ColNatNameCs));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QVERIFY(m_prompter->messages.isEmpty());
    }
};

QTEST_MAIN(TestGridView)
#include "test_grid_view.moc"
