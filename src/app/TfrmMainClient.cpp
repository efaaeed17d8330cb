#include "app/TfrmMainClient.h"

#include "QuillonConfig.h"
#include "app/AppIcon.h"
#include "app/ClickableLabel.h"
#include "app/MappingTableModel.h"
#include "app/TrayNotices.h"
#include "core/ClientCore.h"
#include "core/TunnelTextView.h"
#include "dialogs/Prompter.h"
#include "dialogs/TfrmLog.h"
#include "model/TunnelView.h"
#include "support/IniFile.h"
#include "support/StatusHub.h"
#include "update/UpdateFlow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace quillon {

namespace {

QLabel* MakeLabel(QWidget* parent, const QString& caption, const QString& objectName)
{
    auto* l = new QLabel(caption, parent);
    l->setObjectName(objectName);
    return l;
}

ClickableLabel* MakeClickable(QWidget* parent, const QString& caption, const QString& objectName,
                              const QString& hint = {})
{
    auto* l = new ClickableLabel(caption, parent);
    l->setObjectName(objectName);
    l->setCursor(Qt::PointingHandCursor);
    if (!hint.isEmpty())
        l->setToolTip(hint);
    return l;
}

QToolButton* MakeSpeedButton(QWidget* parent, const QString& caption, const QString& hint,
                             const QString& objectName)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setText(caption);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    // The style's own hover panel is light and would hide the white caption:
    // the button darkens or lightens a little on the dark title panel instead.
    b->setStyleSheet(QStringLiteral(
        "QToolButton { color: white; background: transparent; border: none; padding: 2px 4px; }"
        "QToolButton:hover { background: rgb(84, 84, 84); }"
        "QToolButton:pressed { background: rgb(34, 34, 34); }"));
    return b;
}

} // namespace

TfrmMainClient::TfrmMainClient(ClientCore& core, MainWindowOptions options, QWidget* parent)
    : QMainWindow(parent), m_core(core), m_options(std::move(options))
{
    BuildLayout();
    CreateUpdateFlow();
    FormCreate();
    // The system may end the program without closing its window (log-off,
    // shutdown on Windows): the same orderly end as "退出" then, within the
    // time the system gives (the sign-out waits at most 0.8 s).
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (!m_ended)
            FormClose();
    });
    // The system's end request reaches the program as a Quit event, which
    // then asks every window to close: this one must not hide to the tray
    // or ask a question then.
    qApp->installEventFilter(this);
}

bool TfrmMainClient::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && event->type() == QEvent::Quit)
        m_endRequested = true;
    return QMainWindow::eventFilter(watched, event);
}

TfrmMainClient::~TfrmMainClient()
{
    FormDestroy();
}

const AppPaths& TfrmMainClient::Paths() const
{
    return m_core.Paths();
}

QString TfrmMainClient::ContactPanelText()
{
    return TunnelTextView::OperatorContactText();
}

QString TfrmMainClient::AdvertPanelDesignText()
{
    return tr("Quillon内网穿透工具 - 联系客服试用QQ:") + QString::fromUtf8(config::OperatorQQ);
}

void TfrmMainClient::BuildLayout()
{
    setObjectName(QStringLiteral("frmMainClient"));
    setWindowIcon(AppIcon());
    // Single border, system menu and minimise button, no maximise.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(694, 375);
    CentreOnScreen();
    // The body takes the palette's base colour: white on a light desktop, dark
    // with light text on a dark one. The title bar keeps its own dark design.
    setStyleSheet(QStringLiteral("QMainWindow { background: palette(base); }"));

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("central"));
    central->setStyleSheet(QStringLiteral("#central { background: palette(base); }"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Title panel.
    m_ui.APTITLE = new QFrame(central);
    m_ui.APTITLE->setObjectName(QStringLiteral("APTITLE"));
    m_ui.APTITLE->setFixedHeight(40);
    m_ui.APTITLE->setStyleSheet(
        QStringLiteral("#APTITLE { background: rgb(54, 54, 54); } QLabel { color: white; }"));
    auto* title = new QHBoxLayout(m_ui.APTITLE);
    title->setContentsMargins(0, 0, 4, 0);
    title->setSpacing(4);
    m_ui.Image1 = MakeLabel(m_ui.APTITLE, {}, QStringLiteral("Image1"));
    m_ui.Image1->setFixedWidth(43);
    m_ui.Image1->setAlignment(Qt::AlignCenter);
    m_ui.Image1->setPixmap(AppIcon().pixmap(28, 28));
    m_ui.Label2 = MakeLabel(m_ui.APTITLE, QStringLiteral("Quillon"), QStringLiteral("Label2"));
    QFont titleFont = m_ui.Label2->font();
    titleFont.setPointSize(titleFont.pointSize() + 4);
    titleFont.setBold(true);
    m_ui.Label2->setFont(titleFont);
    m_ui.Label1 = MakeLabel(m_ui.APTITLE, QStringLiteral("Gateway architecture"), QStringLiteral("Label1"));
    m_ui.Label1->setVisible(false);
    m_ui.CB_IPV6 = new QCheckBox(QStringLiteral("Activted IPV6 Gateway"), m_ui.APTITLE);
    m_ui.CB_IPV6->setObjectName(QStringLiteral("CB_IPV6"));
    m_ui.CB_IPV6->setVisible(false);
    m_ui.RB_X86 = new QRadioButton(QStringLiteral("X86"), m_ui.APTITLE);
    m_ui.RB_X86->setObjectName(QStringLiteral("RB_X86"));
    m_ui.RB_X86->setVisible(false);
    m_ui.RB_X64 = new QRadioButton(QStringLiteral("X64"), m_ui.APTITLE);
    m_ui.RB_X64->setObjectName(QStringLiteral("RB_X64"));
    m_ui.RB_X64->setVisible(false);
    title->addWidget(m_ui.Image1);
    title->addWidget(m_ui.Label2);
    title->addWidget(m_ui.Label1);
    title->addWidget(m_ui.CB_IPV6);
    title->addWidget(m_ui.RB_X86);
    title->addWidget(m_ui.RB_X64);
    title->addStretch(1);

    m_ui.toppanel_right = new QFrame(m_ui.APTITLE);
    m_ui.toppanel_right->setObjectName(QStringLiteral("toppanel_right"));
    m_ui.toppanel_right->setFixedWidth(350);
    auto* right = new QHBoxLayout(m_ui.toppanel_right);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(4);
    auto* userColumn = new QVBoxLayout;
    userColumn->setSpacing(0);
    m_ui.LUSERNAME = MakeClickable(m_ui.toppanel_right, tr("请登录..."), QStringLiteral("LUSERNAME"));
    m_ui.LDATE = MakeClickable(m_ui.toppanel_right, {}, QStringLiteral("LDATE"));
    m_ui.LDATE->setCursor(Qt::ArrowCursor);
    userColumn->addWidget(m_ui.LUSERNAME, 0, Qt::AlignRight);
    userColumn->addWidget(m_ui.LDATE, 0, Qt::AlignRight);
    m_ui.IUSER = MakeClickable(m_ui.toppanel_right, {}, QStringLiteral("IUSER"));
    m_ui.IUSER->setFixedSize(32, 32);
    m_ui.IUSER->setCursor(Qt::ArrowCursor);
    m_ui.IUSER->setPixmap(UserPicture().pixmap(32, 32));
    m_ui.LUPDATEQUILLON = MakeClickable(m_ui.toppanel_right, tr("升级"), QStringLiteral("LUPDATEQUILLON"),
                                        tr("有新版本，点击升级"));
    m_ui.LUPDATEQUILLON->setStyleSheet(QStringLiteral("color: red;"));
    m_ui.LUPDATEQUILLON->setVisible(false);
    m_ui.IUPDATE = MakeClickable(m_ui.toppanel_right, {}, QStringLiteral("IUPDATE"),
                                 tr("有新版本可以升级哦 [点击升级]"));
    m_ui.IUPDATE->setFixedSize(16, 16);
    m_ui.IUPDATE->setPixmap(UpdatePicture().pixmap(16, 16));
    m_ui.IUPDATE->setVisible(false);
    m_ui.LUSERHEAD = MakeClickable(m_ui.toppanel_right, tr("头像"), QStringLiteral("LUSERHEAD"));
    m_ui.LTRAY = MakeClickable(m_ui.toppanel_right, tr("托盘"), QStringLiteral("LTRAY"));
    m_ui.LSETTING = MakeClickable(m_ui.toppanel_right, tr("设置"), QStringLiteral("LSETTING"));
    m_ui.LABOUT = MakeClickable(m_ui.toppanel_right, tr("关于"), QStringLiteral("LABOUT"));
    m_ui.LCLOSE = MakeClickable(m_ui.toppanel_right, tr("退出"), QStringLiteral("LCLOSE"));
    for (ClickableLabel* hidden : {m_ui.LUSERHEAD, m_ui.LTRAY, m_ui.LSETTING, m_ui.LABOUT, m_ui.LCLOSE})
        hidden->setVisible(false);
    auto* Bevel2 = new QFrame(m_ui.toppanel_right);
    Bevel2->setObjectName(QStringLiteral("Bevel2"));
    Bevel2->setFrameShape(QFrame::VLine);
    Bevel2->setStyleSheet(QStringLiteral("color: rgb(90, 90, 90);"));
    m_ui.SBTRAY =
        MakeSpeedButton(m_ui.toppanel_right, tr("托盘"), tr("最小化到托盘"), QStringLiteral("SBTRAY"));
    m_ui.SBABOUT =
        MakeSpeedButton(m_ui.toppanel_right, tr("关于"), tr("关于本软件"), QStringLiteral("SBABOUT"));
    m_ui.SBCLOSE =
        MakeSpeedButton(m_ui.toppanel_right, tr("退出"), tr("退出并关闭软件"), QStringLiteral("SBCLOSE"));
    right->addStretch(1);
    right->addWidget(m_ui.IUPDATE);
    right->addWidget(m_ui.LUPDATEQUILLON);
    right->addLayout(userColumn);
    right->addWidget(m_ui.IUSER);
    right->addWidget(Bevel2);
    right->addWidget(m_ui.SBTRAY);
    right->addWidget(m_ui.SBABOUT);
    right->addWidget(m_ui.SBCLOSE);
    title->addWidget(m_ui.toppanel_right);
    column->addWidget(m_ui.APTITLE);

    m_ui.PLINE = new QFrame(central);
    m_ui.PLINE->setObjectName(QStringLiteral("PLINE"));
    m_ui.PLINE->setFixedHeight(1);
    m_ui.PLINE->setFrameShape(QFrame::NoFrame);
    m_ui.PLINE->setStyleSheet(QStringLiteral("#PLINE { background: silver; }"));
    column->addWidget(m_ui.PLINE);

    // Banner panel: the caption shows wherever the picture is empty.
    m_ui.PADV = new QFrame(central);
    m_ui.PADV->setObjectName(QStringLiteral("PADV"));
    m_ui.PADV->setFixedHeight(60);
    m_ui.PADV->setStyleSheet(QStringLiteral("#PADV { background: palette(base); }"));
    m_ui.PADVCaption =
        MakeLabel(m_ui.PADV, tr("Quillon内网穿透工具...连你所需"), QStringLiteral("PADVCaption"));
    m_ui.PADVCaption->setAlignment(Qt::AlignCenter);
    m_ui.PADVCaption->setGeometry(0, 0, 694, 60);
    m_ui.IVDA = MakeClickable(m_ui.PADV, {}, QStringLiteral("IVDA"));
    m_ui.IVDA->setScaledContents(true);
    m_ui.IVDA->setGeometry(0, 0, 694, 60);
    column->addWidget(m_ui.PADV);

    BuildMappingGrid(central);
    column->addWidget(m_ui.agrid, 1);
    setCentralWidget(central);

    // Status bar: four centred panels. Panel 0, the picture panel, has width 0
    // and so shows nothing; the last panel takes the rest of the bar.
    auto* SB = statusBar();
    SB->setObjectName(QStringLiteral("SB"));
    SB->setSizeGripEnabled(false);
    const int widths[3] = {0, 100, 250};
    const QString texts[4] = {QString(), tr("登录状态"), ContactPanelText(), AdvertPanelDesignText()};
    for (int i = 0; i < 4; ++i) {
        m_panels[i] = MakeLabel(SB, texts[i], QStringLiteral("SBPanel%1").arg(i));
        m_panels[i]->setAlignment(Qt::AlignCenter);
        if (i < 3)
            m_panels[i]->setFixedWidth(widths[i]);
        SB->addWidget(m_panels[i], i == 3 ? 1 : 0);
    }
    m_panels[0]->setPixmap(AppIcon().pixmap(16, 16));
    m_panels[0]->hide();

    // Tray icon and its menu.
    m_ui.TrayIcon = new QSystemTrayIcon(AppIcon(), this);
    m_ui.TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    m_ui.TrayIcon->setToolTip(QStringLiteral("[Quillon] Quillon Client Beta"));
    m_ui.pmtray = new QMenu(this);
    m_ui.pmtray->setObjectName(QStringLiteral("pmtray"));
    m_ui.N6 = m_ui.pmtray->addAction(tr("显示"));
    m_ui.N6->setObjectName(QStringLiteral("N6"));
    m_ui.pmtray->addSeparator()->setObjectName(QStringLiteral("N5"));
    m_ui.N1 = m_ui.pmtray->addAction(tr("退出"));
    m_ui.N1->setObjectName(QStringLiteral("N1"));
    m_ui.TrayIcon->setContextMenu(m_ui.pmtray);

    connect(m_ui.TrayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    TrayIconClick();
            });
    connect(m_ui.N6, &QAction::triggered, this, &TfrmMainClient::N6Click);
    connect(m_ui.N1, &QAction::triggered, this, &TfrmMainClient::N1Click);
    connect(m_ui.SBCLOSE, &QToolButton::clicked, this, &TfrmMainClient::SBCLOSEClick);
    connect(m_ui.LCLOSE, &ClickableLabel::Clicked, this, &TfrmMainClient::LCLOSEClick);
    connect(m_ui.SBTRAY, &QToolButton::clicked, this, &TfrmMainClient::SBTRAYClick);
    connect(m_ui.LTRAY, &ClickableLabel::Clicked, this, &TfrmMainClient::LTRAYClick);
    connect(m_ui.SBABOUT, &QToolButton::clicked, this, &TfrmMainClient::SBABOUTClick);
    connect(m_ui.LABOUT, &ClickableLabel::Clicked, this, &TfrmMainClient::LABOUTClick);
    connect(m_ui.LSETTING, &ClickableLabel::Clicked, this, &TfrmMainClient::LSETTINGClick);
    connect(m_ui.LUSERNAME, &ClickableLabel::Clicked, this, &TfrmMainClient::LUSERNAMEClick);
    connect(m_ui.LDATE, &ClickableLabel::DoubleClicked, this, &TfrmMainClient::LDATEDblClick);
    connect(m_ui.IUSER, &ClickableLabel::DoubleClicked, this, &TfrmMainClient::IUSERDblClick);
    connect(m_ui.LUSERHEAD, &ClickableLabel::DoubleClicked, this, &TfrmMainClient::LUSERHEADDblClick);
    connect(m_ui.LUPDATEQUILLON, &ClickableLabel::Clicked, this, &TfrmMainClient::LUPDATEQUILLONClick);
    connect(m_ui.IUPDATE, &ClickableLabel::Clicked, this, &TfrmMainClient::IUPDATEClick);
    connect(m_ui.IVDA, &ClickableLabel::Clicked, this, &TfrmMainClient::IVDAClick);

    // The window's own two timers, disabled, with the intervals stored with the
    // window; the tunnel's five belong to the supervisor.
    struct TimerSetup
    {
        QTimer* timer;
        int interval;
        void (TfrmMainClient::*tick)();
    };
    const TimerSetup timers[] = {
        {&Timervda, 10000, &TfrmMainClient::TimervdaTimer},
        {&TimerCheckUpdate, 120000, &TfrmMainClient::TimerCheckUpdateTimer},
    };
    for (const auto& t : timers) {
        // Coarse timers (Qt's default) round intervals of 20 s and more to whole
        // seconds; the restart and heartbeat intervals are meant to the millisecond.
        t.timer->setTimerType(Qt::PreciseTimer);
        t.timer->setInterval(t.interval);
        connect(t.timer, &QTimer::timeout, this, t.tick);
    }
}

void TfrmMainClient::CentreOnScreen()
{
    // The client area is placed; the frame, added by the system, stays
    // around it.
    if (const QScreen* screen = this->screen())
        setGeometry(
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
}

QString TfrmMainClient::StatusPanelText(int index) const
{
    return (index >= 0 && index < 4) ? m_panels[index]->text() : QString();
}

void TfrmMainClient::SetStatusPanelText(int index, const QString& text)
{
    if (index >= 0 && index < 4)
        m_panels[index]->setText(text);
}

void TfrmMainClient::SetUserLabel(const QString& caption, const std::optional<QString>& hint)
{
    m_ui.LUSERNAME->setText(caption);
    if (hint)
        m_ui.LUSERNAME->setToolTip(*hint);
}

void TfrmMainClient::DoStatusMethod(const StatusEntry& entry)
{
    if (entry.kind != StatusEntry::Kind::ClientLine)
        m_statusLines.Append(entry.text);
}

void TfrmMainClient::FormCreate()
{
    // StatusLines and the mapping table exist from here on (members).
    m_core.ForgetMappings();
    l_i_showlogflag = 0;
    l_i_showsystempdir = 0;
    RefreshUserLabels();
    if (ServiceView()) {
        StartServiceView();
        return;
    }
    InitTunnelEngine();
    m_core.ArmStart();
}

void TfrmMainClient::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A restore from the minimised state is spontaneous; only a real change to
    // visible (start, restore from the tray) counts as a show.
    if (!event->spontaneous())
        FormShow();
}

void TfrmMainClient::FormShow()
{
    LoadBannerPicture();
    setWindowTitle(QStringLiteral("Quillon v") + ClientCore::ClientVersion() + QStringLiteral(" Beta"));
    TodayDate = m_options.clock->Now().date().toString(QStringLiteral("MM/dd/yyyy"));
    UpgradeDone = false;
    LocalVersionDate = IniReadString(m_core.Paths().SettingsFile(), QStringLiteral("QUILLON_C"),
                                     QStringLiteral("UPDATEDATE"), QStringLiteral("03/31/2018"));
    m_core.MarkServicesReachable();
    NAT_ADV_GETADVTISEINFORMATEION(m_core.UserName());
    Timervda.stop();
    Timervda.setInterval(10000);
    Timervda.start();
    // Enabled, not restarted: a window shown again from the tray keeps the
    // count that is already running.
    if (!TimerCheckUpdate.isActive())
        TimerCheckUpdate.start();
}

void TfrmMainClient::RefreshUserLabels()
{
    const QString user = m_core.UserName();
    if (!user.isEmpty())
        SetUserLabel(tr("用户: ") + user, QString());
    else
        SetUserLabel(tr("请登录..."), tr("点击登录"));
    // Set once: the label keeps the day the program started.
    const QDateTime today = m_options.clock->Now();
    m_ui.LDATE->setText(today.toString(tr("yyyy年MM月dd日")) + QLatin1Char(' ') +
                        QLocale().toString(today, QStringLiteral("ddd")));
}

void TfrmMainClient::LoadBannerPicture()
{
    const QString file = m_core.Paths().AdvImageFile();
    if (!QFile::exists(file))
        return;
    QPixmap picture;
    if (!picture.load(file, "PNG")) {
        m_options.prompter->Error(
            this, QStringLiteral("Unable to load the banner picture %1: not a PNG picture.").arg(file));
        return;
    }
    m_ui.IVDA->setPixmap(picture);
}

void TfrmMainClient::TimervdaTimer()
{
    Timervda.stop();
    const QString text = CurrentAdvert().text;
    if (!text.trimmed().isEmpty())
        SetStatusPanelText(3, text);
    LoadBannerPicture();
}

void TfrmMainClient::closeEvent(QCloseEvent* event)
{
    if (m_ended) {
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

bool TfrmMainClient::FormCloseQuery()
{
    if (UpgradeDone || m_endRequested)
        return true;
    if (QuitRequested == 0) {
        HideToTray();
        return false;
    }
    const QString text = tr("您确定要退出 [Quillon] 吗？") + QLatin1Char('\r') + QLatin1Char('\r') +
                         tr("注意: 关闭本软件后，所有已建立的隧道/映射将失效！");
    if (!m_options.prompter->Question(this, text)) {
        QuitRequested = 0;
        return false;
    }
    return true;
}

void TfrmMainClient::FormClose()
{
    m_ended = true;
    // An upgrade under way is given up first (what it put in place goes
    // back): none of its questions or messages may come while the program
    // ends, and the window never waits for it in a way that cannot end.
    m_update->Close();
    // Nothing starts again, runners stopped, every client killed, its files
    // deleted, signed out. The system service's tunnel is not this window's
    // to end: it started nothing and signed in nowhere.
    m_serviceWatch.stop();
    if (!ServiceView()) {
        m_core.StopTimers();
        m_core.Shutdown();
    }
    // The window is freed by the program entry once the event loop has ended.
    QCoreApplication::quit();
}

void TfrmMainClient::FormDestroy()
{
    m_update->Close();
    DestroyTunnelEngine();
}

void TfrmMainClient::HideToTray()
{
    if (TrayAvailable()) {
        m_ui.TrayIcon->setVisible(true);
        hide();
        // On a crowded task bar (Windows 11 puts new icons in the overflow)
        // the program would seem to vanish: say where it went.
        RefreshNoticeSetting();
        m_notices->WindowHidden();
    } else {
        showMinimized();
    }
}

void TfrmMainClient::TrayIconClick()
{
    m_ui.TrayIcon->setVisible(false);
    showNormal();
    activateWindow();
}

void TfrmMainClient::N6Click()
{
    showNormal();
    activateWindow();
}

void TfrmMainClient::N1Click()
{
    QuitRequested = 1;
    close();
}

void TfrmMainClient::LCLOSEClick()
{
    QuitRequested = 1;
    close();
}

void TfrmMainClient::SBCLOSEClick()
{
    LCLOSEClick();
}

void TfrmMainClient::LTRAYClick()
{
    HideToTray();
}

void TfrmMainClient::SBTRAYClick()
{
    LTRAYClick();
}

void TfrmMainClient::LDATEDblClick()
{
    if (++l_i_showlogflag < 5)
        return;
    l_i_showlogflag = 0;
    TfrmLog log(m_statusLines, this, [this] { return DiagnosticsText(); });
    log.exec();
}

void TfrmMainClient::IUSERDblClick()
{
    LUSERHEADDblClick();
}

void TfrmMainClient::LUSERHEADDblClick()
{
    if (++l_i_showsystempdir < 5)
        return;
    l_i_showsystempdir = 0;
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_core.Paths().AppPath()));
}

void TfrmMainClient::SBABOUTClick()
{
    LABOUTClick();
}

void TfrmMainClient::IUPDATEClick()
{
    LUPDATEQUILLONClick();
}

} // namespace quillon
