/*
 * Qt Test suite for the main client window, driven through a MainWindowFixture that init() builds
 * fresh for every slot and cleanup() drops. Tests reach the window's parts by object name, set the
 * fixture's clock by hand, queue answers for its prompter and read the messages it records, and
 * read the tray notices it collects as "title|text" strings. Tunnel tests push runner output
 * through a LiveFeed into the window's grid model, so notices follow from parsed lines, not from
 * calls on the window. The checks cover names and layout, the timers that create and show start,
 * hide versus quit, tray restore and notices, status lines and rendered pixels.
 */
#include "app/ClickableLabel.h"
#include "app/MappingTableModel.h"
#include "app/TrayNotices.h"
#include "common/LiveFeed.h"
#include "common/MainWindowFixture.h"
#include "common/MappingFixture.h"
#include "common/TextContrast.h"
#include "dialogs/TfrmLog.h"
#include "service/SessionState.h"
#include "tunnel/RunnerHost.h"
#include "tunnel/TunnelEngine.h"
#include "tunnel/TunnelSupervisor.h"

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSystemTrayIcon>

#include "app/AppIcon.h"
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <thread>
#include <vector>

using namespace quillon;
using namespace quillon::test;

// Qt Test calls init() before and cleanup() after every slot under private Q_SLOTS, and each _data
// slot supplies the rows for the slot of the same name without that suffix.
class TestMainWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    // Dropping the fixture after each slot means the next init starts from a new one, so no
    // window, clock setting, prompter answer or recorded notice carries over between tests or data
    // rows.
    void cleanup() { f.reset(); }

    void componentsCarryTheirNames_data();
    void componentsCarryTheirNames();
    void layoutAndTexts();
    void timersAfterCreateAndShow();
    void showKeepsARunningUpdateCount();
    void titleButtonsStayReadable_data();
    void titleButtonsStayReadable();
    void bodyFollowsThePalette_data();
    void bodyFollowsThePalette();
    void showReadsVersionDate();
    void closeButtonHidesWithoutAsking();
    void quitAsksAndCancelKeepsRunning();
    void quitConfirmedCleansUp();
    void upgradeDoneClosesWithoutQuestion();
    void systemEndRunsTheOrderlyEnd();
    void trayRestore();
    void firstHideTellsWhereTheProgramWent_data();
    void firstHideTellsWhereTheProgramWent();
    void tunnelNoticesOnlyWhenNotLooking_data();
    void tunnelNoticesOnlyWhenNotLooking();
    void tunnelNoticesAtMostOneAMinute();
    void trayWithoutState();
    void tunnelNoticeWaitsForTheTrayIcon_data();
    void tunnelNoticeWaitsForTheTrayIcon();
    void fifthDoubleClickOpensLog();
    void statusTextsReachStatusLines();
    void statusFromManyThreadsWhileWindowGoes();
    void brokenBannerPictureIsReported();
    void grabToPng();

private:
    // Null outside a test slot: set in init(), reset in cleanup().
    std::unique_ptr<MainWindowFixture> f;
    // A window with a system tray and two mappings in its grid, hidden to the
    // tray or shown and active; the notices list starts empty.
    void createWithTunnel(const QString& extraSettings, bool looking);
};

namespace {
// Settings text that turns TrayNotices off; the rows named "switched off" pass it to create.
const QString kOff = QStringLiteral("[QUILLON_C]\r\nTrayNotices=0\r\n");
// Runner output in which the first mapping starts and the second fails; with the grid rows "1" and
// "2" from createWithTunnel it yields kFailureNotice, which names the second mapping and carries
// the runner's error text.
const QString kFailure =
    QStringLiteral("[srv_1] start proxy success\n[srv_2] start error: port already used\n");
// The client's words, then what they mean.
const QString kFailureNotice =
    QStringLiteral("Quillon|映射失败: 映射2 (start error: port already used)\n"
                   "中转服务器上的外网端口已被占用，请稍后重试或联系我司更换端口。");
// Both mappings start; fed after kFailure this ends the trouble and may bring the all-clear
// notice.
const QString kAllUp = QStringLiteral("[srv_1] start proxy success\n[srv_2] start proxy success\n");
} // namespace

void TestMainWindow::createWithTunnel(const QString& extraSettings, bool looking)
{
    // Set before create, as in every test that expects tray notices.
    f->tray = true;
    f->create(extraSettings);
    TfrmMainClient& w = *f->window;
    // Two mappings go into the session and FillNatGrid copies them into the grid, so the LiveFeed
    // has rows whose runner output it can match.
    ClientCoreParts::Session(*f->core).SetMappings(
        tableOf({row("1", "tcp", "6001"), row("2", "http", "6002")}));
    w.FillNatGrid();
    w.show();
    // activateWindow is asynchronous, so QTRY_VERIFY polls until the window manager has made it
    // active.
    if (looking) {
        w.activateWindow();
        QTRY_VERIFY(w.isActiveWindow());
    } else {
        // close() returns false because the close becomes a hide to the tray; this hide also
        // records the first-hide notice, which the clear below drops.
        QVERIFY(!w.close());
        QVERIFY(!w.isVisible());
    }
    // Later comparisons then count only notices caused by tunnel output.
    f->notices.clear();
}

void TestMainWindow::init()
{
    // Each test builds its window later with f->create(), so a slot may still prepare files under
    // the fixture's paths before that.
    f = std::make_unique<MainWindowFixture>();
    // If the fixture's dir is not valid the test fails here, before any window exists.
    QVERIFY(f->dir.isValid());
}

// TrayState=0: the tray keeps the plain icon and the tooltip without state.
void TestMainWindow::trayWithoutState()
{
    // Without TrayState=0 the tooltip gets a second line for the tunnel state (see
    // layoutAndTexts); here a Recovering state must change neither the tooltip nor the icon.
    f->create(QStringLiteral("[QUILLON_C]\r\nTrayState=0\r\n"));
    TfrmMainClient& w = *f->window;
    w.TunnelStateShown({TunnelState::Phase::Recovering});
    QCOMPARE(component<QSystemTrayIcon>(w, "TrayIcon")->toolTip(),
             QStringLiteral("[Quillon] Quillon Client Beta"));
    // QIcon has no equality operator, so both icons are rendered at 32 px and compared pixel by
    // pixel.
    QCOMPARE(component<QSystemTrayIcon>(w, "TrayIcon")->icon().pixmap(32).toImage(),
             AppIcon().pixmap(32).toImage());
}

// Tests reach the window's components by their object names: each carries
// its name, once, on an object of its kind.
void TestMainWindow::componentsCarryTheirNames_data()
{
    // The row tag is the object name; the column holds the class name that object must inherit,
    // namespace included for the project's own classes, because inherits() matches the meta-object
    // name.
    QTest::addColumn<QString>("type");
    QTest::newRow("APTITLE") << "QFrame";
    QTest::newRow("toppanel_right") << "QFrame";
    QTest::newRow("Image1") << "QLabel";
    QTest::newRow("Label1") << "QLabel";
    QTest::newRow("Label2") << "QLabel";
    QTest::newRow("LUSERNAME") << "quillon::ClickableLabel";
    QTest::newRow("LDATE") << "quillon::ClickableLabel";
    QTest::newRow("IUSER") << "quillon::ClickableLabel";
    QTest::newRow("SBTRAY") << "QToolButton";
    QTest::newRow("SBABOUT") << "QToolButton";
    QTest::newRow("SBCLOSE") << "QToolButton";
    QTest::newRow("LUSERHEAD") << "quillon::ClickableLabel";
    QTest::newRow("LTRAY") << "quillon::ClickableLabel";
    QTest::newRow("LSETTING") << "quillon::ClickableLabel";
    QTest::newRow("LABOUT") << "quillon::ClickableLabel";
    QTest::newRow("LCLOSE") << "quillon::ClickableLabel";
    QTest::newRow("LUPDATEQUILLON") << "quillon::ClickableLabel";
    QTest::newRow("IUPDATE") << "quillon::ClickableLabel";
    QTest::newRow("CB_IPV6") << "QCheckBox";
    QTest::newRow("RB_X86") << "QRadioButton";
    QTest::newRow("RB_X64") << "QRadioButton";
    QTest::newRow("PLINE") << "QFrame";
    QTest::newRow("PADV") << "QFrame";
    QTest::newRow("PADVCaption") << "QLabel";
    QTest::newRow("IVDA") << "quillon::ClickableLabel";
    QTest::newRow("agrid") << "quillon::MappingGrid";
    QTest::newRow("TrayIcon") << "QSystemTrayIcon";
    QTest::newRow("pmtray") << "QMenu";
    QTest::newRow("N6") << "QAction";
    QTest::newRow("N1") << "QAction";
    QTest::newRow("pmgrid") << "QMenu";
    QTest::newRow("NCOPYWEBADDRESS") << "QAction";
    QTest::newRow("NCOPYWEBADDRESS_SQL") << "QAction";
    QTest::newRow("NMODIFYMAPINFORMATION") << "QAction";
}

void TestMainWindow::componentsCarryTheirNames()
{
    QFETCH(QString, type);
    f->create();
    // findChildren searches the whole tree under the window by default, and QObject rather than
    // QWidget lets menus, actions and the tray icon be found too; a name used twice anywhere gives
    // a size above one.
    const QList<QObject*> named =
        f->window->findChildren<QObject*>(QString::fromLatin1(QTest::currentDataTag()));
    QCOMPARE(named.size(), 1);
    // inherits() also accepts subclasses; on failure the message is the object's actual class
    // name.
    QVERIFY2(named[0]->inherits(qPrintable(type)), named[0]->metaObject()->className());
}

void TestMainWindow::layoutAndTexts()
{
    f->create();
    TfrmMainClient& w = *f->window;
    w.show();
    // Sizes and grabs are read only once the window is exposed, when it is laid out and painted.
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    QCOMPARE(w.windowTitle(), QStringLiteral("Quillon v2019.623 Beta"));
    // Fixed size, and no maximise button in the window flags.
    QCOMPARE(w.size(), QSize(694, 375));
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(component<QFrame>(w, "APTITLE")->height(), 40);
    QCOMPARE(component<QFrame>(w, "PLINE")->height(), 1);
    QCOMPARE(component<QFrame>(w, "PADV")->height(), 60);
    QCOMPARE(component<QFrame>(w, "toppanel_right")->width(), 350);
    QCOMPARE(component<ClickableLabel>(w, "IUSER")->size(), QSize(32, 32));

    QCOMPARE(component<QLabel>(w, "Label2")->text(), QStringLiteral("Quillon"));
    QCOMPARE(component<ClickableLabel>(w, "LUSERNAME")->text(), QStringLiteral("请登录..."));
    QCOMPARE(component<ClickableLabel>(w, "LUSERNAME")->toolTip(), QStringLiteral("点击登录"));
    // The day the window was created, by its clock.
    QVERIFY2(component<ClickableLabel>(w, "LDATE")->text().startsWith(QStringLiteral("2024年02月29日 ")),
             qPrintable(component<ClickableLabel>(w, "LDATE")->text()));
    QCOMPARE(component<QToolButton>(w, "SBTRAY")->text(), QStringLiteral("托盘"));
    QCOMPARE(component<QToolButton>(w, "SBTRAY")->toolTip(), QStringLiteral("最小化到托盘"));
    QCOMPARE(component<QToolButton>(w, "SBABOUT")->toolTip(), QStringLiteral("关于本软件"));
    QCOMPARE(component<QToolButton>(w, "SBCLOSE")->text(), QStringLiteral("退出"));
    QCOMPARE(component<QToolButton>(w, "SBCLOSE")->toolTip(), QStringLiteral("退出并关闭软件"));
    QCOMPARE(component<ClickableLabel>(w, "IUPDATE")->toolTip(),
             QStringLiteral("有新版本可以升级哦 [点击升级]"));
    QCOMPARE(component<ClickableLabel>(w, "LUPDATEQUILLON")->toolTip(), QStringLiteral("有新版本，点击升级"));
    QCOMPARE(component<QCheckBox>(w, "CB_IPV6")->text(), QStringLiteral("Activted IPV6 Gateway"));
    QVERIFY(!component<QCheckBox>(w, "CB_IPV6")->isChecked());
    QVERIFY(component<QRadioButton>(w, "RB_X86")->isChecked());
    QVERIFY(!component<QRadioButton>(w, "RB_X64")->isChecked());
    // These widgets exist, as componentsCarryTheirNames proves, but stay invisible after show.
    for (const char* hidden : {"Label1", "CB_IPV6", "RB_X86", "RB_X64", "LUSERHEAD", "LTRAY", "LSETTING",
                               "LABOUT", "LCLOSE", "LUPDATEQUILLON", "IUPDATE"})
        QVERIFY2(!component<QWidget>(w, hidden)->isVisible(), hidden);
    QCOMPARE(component<QLabel>(w, "PADVCaption")->text(), QStringLiteral("Quillon内网穿透工具...连你所需"));

    // Panel 2 must equal ContactPanelText exactly; panels 2 and 3 are also checked by their fixed
    // starts.
    QCOMPARE(w.StatusPanelText(1), QStringLiteral("登录状态"));
    QVERIFY(w.StatusPanelText(2).startsWith(QStringLiteral("请联系我司获取映射端口: ")));
    QCOMPARE(w.StatusPanelText(2), TfrmMainClient::ContactPanelText());
    QVERIFY(w.StatusPanelText(3).startsWith(QStringLiteral("Quillon内网穿透工具 - 联系客服试用QQ:")));

    // The tray's tooltip, with the tunnel's state under it.
    QCOMPARE(component<QSystemTrayIcon>(w, "TrayIcon")->toolTip(),
             QStringLiteral("[Quillon] Quillon Client Beta\n隧道未连接"));
    // While the window is shown the tray icon stays hidden.
    QVERIFY(!component<QSystemTrayIcon>(w, "TrayIcon")->isVisible());
    const auto actions = component<QMenu>(w, "pmtray")->actions();
    // The tray menu holds exactly three entries: show, a separator, quit.
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions[0]->text(), QStringLiteral("显示"));
    QVERIFY(actions[1]->isSeparator());
    QCOMPARE(actions[2]->text(), QStringLiteral("退出"));

    // The title panel is drawn dark grey.
    const QImage title = component<QFrame>(w, "APTITLE")->grab().toImage();
    // Pixel (2, 38) lies inside the 40 px title panel near its bottom left corner, away from its
    // buttons and captions.
    QCOMPARE(title.pixelColor(2, 38), QColor(54, 54, 54));
}

void TestMainWindow::timersAfterCreateAndShow()
{
    f->create();
    TfrmMainClient& w = *f->window;
    // One row per timer: its interval in ms and whether it runs after create alone and after show.
    struct Expect
    {
        QTimer* timer;
        int interval;
        bool activeBeforeShow;
        bool activeAfterShow;
    };
    TunnelSupervisor& supervisor = ClientCoreParts::Supervisor(*f->core);
    // The supervisor's process, auto-start and expiry timers run from create on; the window's two
    // timers start only with show; heartbeat and restart stay off after both. 43200000 ms is 12
    // hours.
    const Expect expected[] = {
        {&supervisor.TimerSysProcess, 2000, true, true},
        {&supervisor.TimerAutoStart, 3000, true, true},
        {&w.Timervda, 10000, false, true},
        {&w.TimerCheckUpdate, 120000, false, true},
        {&supervisor.TimerHeartBeatCTRLYUN, 60000, false, false},
        {&supervisor.TimerReStart, 3000, false, false},
        {&supervisor.TimerEXPIRY, 43200000, true, true},
    };
    for (const auto& e : expected) {
        QCOMPARE(e.timer->interval(), e.interval);
        // Every timer in the table must be a PreciseTimer.
        QCOMPARE(e.timer->timerType(), Qt::PreciseTimer);
        QCOMPARE(e.timer->isActive(), e.activeBeforeShow);
    }
    w.show();
    for (const auto& e : expected)
        QCOMPARE(e.timer->isActive(), e.activeAfterShow);
    // Show leaves the session reporting both services reachable.
    QVERIFY(ClientCoreParts::Session(*f->core).NatServiceReachable());
    QVERIFY(ClientCoreParts::Session(*f->core).CtrlServiceReachable());
}

// A show enables the update timer; a count already running goes on.
void TestMainWindow::showKeepsARunningUpdateCount()
{
    f->create();
    TfrmMainClient& w = *f->window;
    w.show();
    QVERIFY(w.TimerCheckUpdate.isActive());
    w.hide();
    // Lets at least 100 ms of the running count pass while the window is hidden.
    QTest::qWait(100);
    component<QAction>(w, "N6")->trigger(); // shown again from the tray menu
    QVERIFY(w.isVisible());
    QVERIFY(w.TimerCheckUpdate.isActive());
    // At least 100 ms of the first count have gone; a restart would be back at
    // the full interval.
    QVERIFY2(w.TimerCheckUpdate.remainingTime() <= 120000 - 100,
             qPrintable(QString::number(w.TimerCheckUpdate.remainingTime())));
}

// The white captions of the title buttons stand out from the button in every
// state, also while the mouse is over them.
void TestMainWindow::titleButtonsStayReadable_data()
{
    // Each row sets all three title buttons into one state before grabbing them.
    QTest::addColumn<QString>("state");
    QTest::newRow("normal") << "normal";
    QTest::newRow("hovered") << "hovered";
    QTest::newRow("pressed") << "pressed";
}

void TestMainWindow::titleButtonsStayReadable()
{
    QFETCH(QString, state);
    f->create();
    TfrmMainClient& w = *f->window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (QToolButton* b : {component<QToolButton>(w, "SBTRAY"), component<QToolButton>(w, "SBABOUT"),
                           component<QToolButton>(w, "SBCLOSE")}) {
        // WA_UnderMouse makes the style paint the hover look without moving the real mouse;
        // setDown paints the pressed look.
        if (state == QLatin1String("hovered"))
            b->setAttribute(Qt::WA_UnderMouse, true);
        if (state == QLatin1String("pressed"))
            b->setDown(true);
        const QImage picture = b->grab().toImage();
        // The inner part, where the caption is; frames at the edge don't count.
        const QRect inner = picture.rect().adjusted(3, 3, -3, -3);
        QVERIFY2(textContrast(picture, inner) >= 100,
                 qPrintable(b->objectName() + QStringLiteral(": ") +
                            QString::number(textContrast(picture, inner))));
        // The caption is the light part: the button stays darker than it.
        QVERIFY2(backgroundOf(picture, inner).lightness() < 128, qPrintable(b->objectName()));
    }
    // Pictures are saved only when QUILLON_TEST_OUTPUT is set and the folder can be made;
    // otherwise the test only checks.
    const QString folder = qEnvironmentVariable("QUILLON_TEST_OUTPUT");
    if (!folder.isEmpty() && QDir().mkpath(folder))
        component<QFrame>(w, "APTITLE")
            ->grab()
            .save(folder + QStringLiteral("/title-panel-") + state + QStringLiteral(".png"));
}

void TestMainWindow::bodyFollowsThePalette_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("default palette") << false;
    QTest::newRow("dark desktop theme") << true;
}

// The body (the banner without its picture, the empty grid) takes the
// palette's base colour: white by default, dark under a dark desktop theme,
// with the banner's caption readable on it either way.
void TestMainWindow::bodyFollowsThePalette()
{
    QFETCH(bool, dark);
    const QPalette before = QApplication::palette();
    // The guard puts the old palette back however the slot ends, also when a failed QCOMPARE
    // returns early, so later tests see the default palette.
    const auto restore = qScopeGuard([&before] { QApplication::setPalette(before); });
    QColor body = Qt::white;
    // A dark palette; the body is expected in its Base colour, not in Window.
    if (dark) {
        QPalette p = before;
        p.setColor(QPalette::Window, QColor(45, 45, 45));
        p.setColor(QPalette::Base, QColor(30, 30, 30));
        p.setColor(QPalette::WindowText, QColor(230, 230, 230));
        p.setColor(QPalette::Text, QColor(230, 230, 230));
        QApplication::setPalette(p);
        body = QColor(30, 30, 30);
    }
    // The window is created after the palette is set, so it is built and styled under it.
    f->create();
    TfrmMainClient& w = *f->window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QImage picture = w.grab().toImage();
    // Maps a part's origin into window coordinates, so its rectangle indexes the grab of the whole
    // window.
    const auto area = [&w](const QWidget* part) {
        return QRect(part->mapTo(&w, QPoint(0, 0)), part->size());
    };
    const QRect banner = area(component<QFrame>(w, "PADV"));
    QCOMPARE(backgroundOf(picture, banner), body);
    QVERIFY2(textContrast(picture, banner) >= 100,
             qPrintable(QString::number(textContrast(picture, banner))));
    // The grid area loses 40 px at the left, top and right and 10 px at the bottom before its
    // background is read, which keeps its edges out of the sample.
    const QRect grid = area(component<QWidget>(w, "agrid")).adjusted(40, 40, -40, -10);
    QCOMPARE(backgroundOf(picture, grid), body);
}

void TestMainWindow::showReadsVersionDate()
{
    f->create(QStringLiteral("[QUILLON_C]\r\nUPDATEDATE=06/05/2019\r\n"));
    // Set before show so the check below proves that show clears it.
    f->window->UpgradeDone = true;
    f->window->show();
    QCOMPARE(f->window->LocalVersionDate, QStringLiteral("06/05/2019"));
    // TodayDate is written month/day/year, taken from the fixture's clock.
    QCOMPARE(f->window->TodayDate, QStringLiteral("02/29/2024"));
    QVERIFY(!f->window->UpgradeDone);
    // Every show reads today's date again.
    f->window->hide();
    // The clock moves one second past midnight into the next day while hidden; the next show must
    // pick it up.
    f->clock->set(QDateTime(QDate(2024, 3, 1), QTime(0, 0, 1)));
    f->window->show();
    QCOMPARE(f->window->TodayDate, QStringLiteral("03/01/2024"));

    // A second fixture alive beside f, built without UPDATEDATE, shows the default
    // LocalVersionDate; it is destroyed at the end of this slot.
    MainWindowFixture g;
    g.create();
    g.window->show();
    QCOMPARE(g.window->LocalVersionDate, QStringLiteral("03/31/2018"));
}

void TestMainWindow::closeButtonHidesWithoutAsking()
{
    f->create();
    TfrmMainClient& w = *f->window;
    w.show();
    // close() returns false: the title-bar close only hides, and no prompt is recorded.
    QVERIFY(!w.close());
    QVERIFY(f->prompter.messages.isEmpty());
    // Headless there is no system tray: hiding to the tray minimises instead,
    // so the window stays reachable.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        QVERIFY(!w.isVisible());
        QVERIFY(component<QSystemTrayIcon>(w, "TrayIcon")->isVisible());
    } else {
        QVERIFY(w.isVisible());
        QTRY_VERIFY(w.isMinimized());
    }
    // The tray button hides as well, still without a question.
    QTest::mouseClick(component<QToolButton>(w, "SBTRAY"), Qt::LeftButton);
    QVERIFY(f->prompter.messages.isEmpty());
}

void TestMainWindow::quitAsksAndCancelKeepsRunning()
{
    f->create();
    TfrmMainClient& w = *f->window;
    w.show();
    // The prompter answers the next question with no.
    f->prompter.answers = {false};
    QTest::mouseClick(component<QToolButton>(w, "SBCLOSE"), Qt::LeftButton);
    QCOMPARE(f->prompter.messages.size(), 1);
    QCOMPARE(f->prompter.messages[0].kind, RecordingPrompter::Kind::Question);
    QCOMPARE(
        f->prompter.messages[0].text,
        QStringLiteral("您确定要退出 [Quillon] 吗？\r\r注意: 关闭本软件后，所有已建立的隧道/映射将失效！"));
    // A cancelled quit leaves QuitRequested at 0 and the window visible.
    QCOMPARE(w.QuitRequested, 0);
    QVERIFY(w.isVisible());
    // The next title-bar close hides again instead of asking.
    QVERIFY(!w.close());
    QCOMPARE(f->prompter.messages.size(), 1);
}

void TestMainWindow::quitConfirmedCleansUp()
{
    f->create();
    TfrmMainClient& w = *f->window;
    w.show();
    // Opening for writing creates each file, empty; each QFile closes as it goes out of scope at
    // the end of the loop body.
    for (const QString& leftover : {f->paths.ClientExeFile(), f->paths.ClientIniFile()}) {
        QFile file(leftover);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The prompter answers yes to the quit question the N1 action asks.
    f->prompter.answers = {true};
    component<QAction>(w, "N1")->trigger();
    QCOMPARE(f->prompter.messages.size(), 1);
    QVERIFY(!w.isVisible());
    // A confirmed quit hides the window and deletes both files.
    QVERIFY(!QFile::exists(f->paths.ClientExeFile()));
    QVERIFY(!QFile::exists(f->paths.ClientIniFile()));
}

void TestMainWindow::upgradeDoneClosesWithoutQuestion()
{
    f->create();
    f->window->show();
    // Set after show, since show clears it (see showReadsVersionDate); close() then returns true,
    // an actual close, and no question is asked.
    f->window->UpgradeDone = true;
    QVERIFY(f->window->close());
    QVERIFY(f->prompter.messages.isEmpty());
}

// The system ends the program's event loop without closing its window (as
// Windows does at log-off): the orderly end still runs, no question asked,
// and nothing starts again.
void TestMainWindow::systemEndRunsTheOrderlyEnd()
{
    f->create();
    f->window->show();
    QVERIFY(ClientCoreParts::Supervisor(*f->core).TimerSysProcess.isActive());
    QFile leftover(f->paths.ClientIniFile());
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    // The zero-time single shot is queued, so exec() starts the event loop and leaves it at once,
    // the way a system end would, without the window being closed.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    // After the loop ends both supervisor timers are stopped, the ini file is gone and nothing was
    // asked.
    QVERIFY(!ClientCoreParts::Supervisor(*f->core).TimerSysProcess.isActive());
    QVERIFY(!ClientCoreParts::Supervisor(*f->core).TimerAutoStart.isActive());
    QVERIFY(!QFile::exists(f->paths.ClientIniFile()));
    QVERIFY(f->prompter.messages.isEmpty());
}

void TestMainWindow::trayRestore()
{
    f->create();
    TfrmMainClient& w = *f->window;
    w.show();
    w.hide();
    // The icon is shown by hand, as a hide to the tray would leave it; stopping the timer and
    // setting UpgradeDone lets the restore prove it resets both.
    component<QSystemTrayIcon>(w, "TrayIcon")->setVisible(true);
    w.TimerCheckUpdate.stop();
    w.UpgradeDone = true;
    component<QAction>(w, "N6")->trigger();
    QVERIFY(w.isVisible());
    // Restoring through the N6 action leaves the icon visible; restoring through TrayIconClick
    // below hides it.
    QVERIFY(component<QSystemTrayIcon>(w, "TrayIcon")->isVisible());
    // Every restore is a new show.
    QVERIFY(w.TimerCheckUpdate.isActive());
    QVERIFY(!w.UpgradeDone);

    w.hide();
    w.TrayIconClick();
    QVERIFY(w.isVisible());
    QVERIFY(!component<QSystemTrayIcon>(w, "TrayIcon")->isVisible());
}

void TestMainWindow::fifthDoubleClickOpensLog()
{
    f->create();
    TfrmMainClient& w = *f->window;
    w.show();
    // One status entry, so the log dialog has known text to show.
    w.DoStatusMethod({StatusEntry::Kind::Status, QStringLiteral("hello")});
    int opened = 0;
    QString shown;
    // The single shot queued here runs inside the log dialog's own modal loop once it opens; it
    // counts the opening, keeps the text and closes the dialog, which lets the double click
    // return.
    auto closeLogWhenOpen = [&] {
        QTimer::singleShot(0, this, [&] {
            if (auto* log = qobject_cast<TfrmLog*>(QApplication::activeModalWidget())) {
                ++opened;
                shown = log->mlog->toPlainText();
                log->close();
            }
        });
    };
    // Two rounds prove the count starts again after the log has opened.
    for (int round = 0; round < 2; ++round) {
        // The first four double clicks open nothing.
        for (int i = 1; i <= 4; ++i) {
            QTest::mouseDClick(component<ClickableLabel>(w, "LDATE"), Qt::LeftButton);
            QCOMPARE(opened, round);
        }
        // Other clicks in between don't reset the count (the user label opens
        // the login dialog, closed again at once).
        QTimer::singleShot(0, this, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        QTest::mouseClick(component<ClickableLabel>(w, "LUSERNAME"), Qt::LeftButton);
        // Armed just before the fifth double click, which must open the log.
        closeLogWhenOpen();
        QTest::mouseDClick(component<ClickableLabel>(w, "LDATE"), Qt::LeftButton);
        QCOMPARE(opened, round + 1);
        // Opening the log sets the click counter back to 0.
        QCOMPARE(w.l_i_showlogflag, 0);
    }
    QCOMPARE(shown, QStringLiteral("hello"));
}

void TestMainWindow::statusTextsReachStatusLines()
{
    f->create();
    // Checked at once, without waiting: a status published on the core's hub reaches the window's
    // status log before PublishStatus returns.
    f->core->Hub().PublishStatus(QStringLiteral("from the hub"));
    QCOMPARE(f->window->StatusLog().Lines(), QStringList{QStringLiteral("from the hub")});
}

void TestMainWindow::statusFromManyThreadsWhileWindowGoes()
{
    // Tunnel output keeps arriving from several runner threads, through
    // their host as a runner's does, while the window is destroyed: the
    // window stops listening first, the hub keeps serving the host, and
    // every publisher ends.
    f->create();
    QObject context;
    // The host publishes into the core's hub, as a runner's host does; context is its parent
    // object for this test.
    const auto host = std::make_shared<RunnerHost>(&context, &f->core->Hub());
    std::atomic<bool> stop{false};
    std::atomic<int> published{0};
    std::atomic<int> ended{0};
    std::vector<std::thread> publishers;
    for (int i = 0; i < 4; ++i) {
        // Four threads publish without pause until stop is set; each counts its publishes and its
        // end.
        publishers.emplace_back([&] {
            while (!stop) {
                host->Publish({QStringLiteral("busy\n"), {OutputLine{QStringLiteral("busy")}}});
                ++published;
            }
            ++ended;
        });
    }
    // At least 200 lines in the window's status log prove the path works before the window goes.
    QTRY_VERIFY(f->window->StatusLog().Size() >= 200);
    // Only the window is destroyed; the core and its hub live on in the fixture.
    f->window.reset();
    const int atDestruction = published.load();
    // Another 200 publishes after the destruction show the host is still served and no publisher
    // is stuck.
    QTRY_VERIFY(published.load() >= atDestruction + 200);
    stop = true;
    // All four threads have left their loops before they are joined and the host is closed.
    QTRY_COMPARE(ended.load(), 4);
    for (auto& t : publishers)
        t.join();
    host->Close();
}

void TestMainWindow::brokenBannerPictureIsReported()
{
    // 600 bytes of 'x' at the banner picture's path, written before create, so loading the picture
    // fails.
    QFile junk(f->paths.AdvImageFile());
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(600, 'x'));
    junk.close();
    f->create();
    f->window->show();
    // Exactly one message is recorded, an error, and the banner falls back to its caption with an
    // empty picture.
    QCOMPARE(f->prompter.messages.size(), 1);
    QCOMPARE(f->prompter.messages[0].kind, RecordingPrompter::Kind::Error);
    QVERIFY(component<ClickableLabel>(*f->window, "IVDA")->pixmap().isNull());
    QVERIFY(component<QLabel>(*f->window, "PADVCaption")->isVisible());
}

void TestMainWindow::grabToPng()
{
    f->create();
    f->window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f->window.get()));
    // Falls back to the system's temporary folder when QUILLON_TEST_OUTPUT is unset.
    const QString folder = qEnvironmentVariable("QUILLON_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/mainwindow.png");
    QVERIFY(f->window->grab().save(file, "PNG"));
    // More than 1000 bytes rules out an empty or near-empty file.
    QVERIFY(QFile(file).size() > 1000);
}

void TestMainWindow::firstHideTellsWhereTheProgramWent_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QStringList>("expected");
    // Each recorded notice is the title, a '|' and the text; with default settings the first hide
    // gives one such entry, switched off none.
    QTest::newRow("notices on") << QString()
                                << QStringList{TrayNotices::Title() + QLatin1Char('|') +
                                               TrayNotices::HiddenText()};
    QTest::newRow("switched off") << kOff << QStringList{};
}

void TestMainWindow::firstHideTellsWhereTheProgramWent()
{
    QFETCH(QString, settings);
    QFETCH(QStringList, expected);
    f->tray = true;
    f->create(settings);
    TfrmMainClient& w = *f->window;
    w.show();
    QVERIFY(f->notices.isEmpty());
    // The first hide to the tray brings the notice while no tunnel is involved.
    QVERIFY(!w.close());
    QVERIFY(!w.isVisible());
    QCOMPARE(f->notices, expected);
    // Once a session: neither the next close nor the tray button says it again.
    component<QAction>(w, "N6")->trigger();
    QVERIFY(w.isVisible());
    QVERIFY(!w.close());
    component<QAction>(w, "N6")->trigger();
    QTest::mouseClick(component<QToolButton>(w, "SBTRAY"), Qt::LeftButton);
    QVERIFY(!w.isVisible());
    QCOMPARE(f->notices, expected);
}

void TestMainWindow::tunnelNoticesOnlyWhenNotLooking_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("looking");
    QTest::addColumn<bool>("told");
    // Rows: notices are told only when the window is hidden in the tray and notices are on.
    QTest::newRow("hidden in the tray") << QString() << false << true;
    QTest::newRow("switched off") << kOff << false << false;
    QTest::newRow("window shown and active") << QString() << true << false;
}

void TestMainWindow::tunnelNoticesOnlyWhenNotLooking()
{
    QFETCH(QString, settings);
    QFETCH(bool, looking);
    QFETCH(bool, told);
    createWithTunnel(settings, looking);
    // The LiveFeed writes runner output into the window's grid model; start with both mappings
    // leaves each waiting, which is no news.
    LiveFeed client{*f->window->GridModel(), {}};
    client.start(ClientCoreParts::Session(*f->core).Mappings().mappings); // both wait: no news
    QVERIFY(f->notices.isEmpty());
    client.feed(kFailure);
    QCOMPARE(f->notices, told ? QStringList{kFailureNotice} : QStringList{});
    // 120 s on, past the one-a-minute limit tested below, so the all-clear is not held back by
    // time.
    f->clock->set(f->clock->Now().addSecs(120));
    client.feed(QStringLiteral("[srv_2] start proxy success\n"));
    // The all-clear follows only a trouble the user was told of.
    const QStringList both{kFailureNotice, QStringLiteral("Quillon|") + TrayNotices::RecoveredText()};
    QCOMPARE(f->notices, told ? both : QStringList{});
}

void TestMainWindow::tunnelNoticesAtMostOneAMinute()
{
    createWithTunnel(QString(), false);
    TfrmMainClient& w = *f->window;
    LiveFeed client{*w.GridModel(), {}};
    // The notice names the wait the recovery scheduled for the restart.
    const QString lost = QStringLiteral("Quillon|隧道客户端意外退出，2 秒后重新连接。");
    const QString recovered = QStringLiteral("Quillon|") + TrayNotices::RecoveredText();
    // All later times are offsets from this moment, when the first notice is given.
    const QDateTime start = f->clock->Now();
    client.start(ClientCoreParts::Session(*f->core).Mappings().mappings);
    client.feed(kFailure);
    QCOMPARE(f->notices, QStringList{kFailureNotice});
    // Still the same trouble: a second failure line is no news.
    client.feed(QStringLiteral("[srv_2] start error: port already used\n"));
    QCOMPARE(f->notices.size(), 1);
    // Recovered 59 s later: within the minute, not told.
    f->clock->set(start.addSecs(59));
    client.feed(kAllUp);
    QCOMPARE(f->notices.size(), 1);
    // The client ends on its own 61 s after the first notice: told.
    f->clock->set(start.addSecs(61));
    // Emitted at 61 s, 2 s past the minute since the notice at 0 s, so this trouble is told.
    Q_EMIT ClientCoreParts::Engine(*f->core)->ClientLost(QStringLiteral("隧道客户端已退出 (退出码 1)"));
    QCOMPARE(f->notices, (QStringList{kFailureNotice, lost}));
    // A new client comes up 10 s later: its all-clear comes within the
    // minute and is dropped, and so is the next trouble.
    f->clock->set(start.addSecs(71));
    client.start(ClientCoreParts::Session(*f->core).Mappings().mappings);
    client.feed(kAllUp);
    client.feed(kFailure);
    QCOMPARE(f->notices.size(), 2);
    // That untold trouble ends without an all-clear; the next one, a minute
    // after the last notice, is told, and so is its end.
    f->clock->set(start.addSecs(130));
    client.feed(kAllUp);
    QCOMPARE(f->notices.size(), 2);
    client.feed(kFailure);
    QCOMPARE(f->notices, (QStringList{kFailureNotice, lost, kFailureNotice}));
    // 70 s after the notice at 130 s, the all-clear for a told trouble is told.
    f->clock->set(start.addSecs(200));
    client.feed(kAllUp);
    QCOMPARE(f->notices, (QStringList{kFailureNotice, lost, kFailureNotice, recovered}));
}

void TestMainWindow::tunnelNoticeWaitsForTheTrayIcon_data()
{
    // Rows: the failure waits and is told once the icon shows, or a recovery before that drops
    // both.
    QTest::addColumn<bool>("recoveredFirst");
    QTest::newRow("told when the window goes to the tray") << false;
    QTest::newRow("a recovery before that drops both") << true;
}

// Minimised, the window has no tray icon, and a notice given to a hidden
// icon is never seen: it is neither sent nor counted until the icon shows.
void TestMainWindow::tunnelNoticeWaitsForTheTrayIcon()
{
    QFETCH(bool, recoveredFirst);
    f->tray = true;
    f->create(QString());
    TfrmMainClient& w = *f->window;
    ClientCoreParts::Session(*f->core).SetMappings(
        tableOf({row("1", "tcp", "6001"), row("2", "http", "6002")}));
    w.FillNatGrid();
    // Shown minimised rather than hidden, so the tray icon stays hidden and notices cannot be
    // seen.
    w.showMinimized();
    QVERIFY(!component<QSystemTrayIcon>(w, "TrayIcon")->isVisible());
    f->notices.clear();
    LiveFeed client{*w.GridModel(), {}};
    client.start(ClientCoreParts::Session(*f->core).Mappings().mappings);
    // The failure is held, not recorded.
    client.feed(kFailure);
    QCOMPARE(f->notices, QStringList{});
    // In the second row the trouble ends while the icon is still hidden.
    if (recoveredFirst)
        client.feed(kAllUp);
    // The held failure comes out first, then the first-hide notice; after a recovery only the hide
    // notice remains.
    QVERIFY(!w.close()); // to the tray: the icon shows
    QVERIFY(component<QSystemTrayIcon>(w, "TrayIcon")->isVisible());
    const QString hidden = QStringLiteral("Quillon|") + TrayNotices::HiddenText();
    const QString recovered = QStringLiteral("Quillon|") + TrayNotices::RecoveredText();
    if (recoveredFirst) {
        QCOMPARE(f->notices, QStringList{hidden});
        return;
    }
    QCOMPARE(f->notices, (QStringList{kFailureNotice, hidden}));
    // 120 s on, past the minute since these notices, so the all-clear is told.
    f->clock->set(f->clock->Now().addSecs(120));
    client.feed(kAllUp);
    QCOMPARE(f->notices, (QStringList{kFailureNotice, hidden, recovered}));
}

// QTEST_MAIN provides main(): it makes the application object and runs every slot of the class.
QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
