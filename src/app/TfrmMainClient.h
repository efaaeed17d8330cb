// The main window: title bar with the user and command labels, the banner, the
// mapping grid, the status bar, the tray icon and the seven timers that drive
// everything that happens without the user.
#pragma once

#include "model/TunnelState.h"
#include "support/AppPaths.h"
#include "support/Clock.h"
#include "support/StatusHub.h"
#include "support/StatusLines.h"
#include "update/AdvertFetch.h"

#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QFrame;
class QLabel;
class QMenu;
class QRadioButton;
class QSystemTrayIcon;
class QTableView;
class QToolButton;
class QAction;

namespace quillon {

class ClickableLabel;
class ClientCore;
class MappingTableModel;
class TunnelView;
class TrayNotices;
class UpdateFlow;
class Prompter;

// What the window needs beside the core, owned by the caller and outliving
// the window.
struct MainWindowOptions
{
    Prompter* prompter = nullptr;
    // The folder of the desktop launcher (empty: the user's desktop folder).
    QString desktopFolder;
    // Update concern: the installed program the upgrader replaces and restarts
    // (empty: this executable), and whether the restart waits until this
    // process has ended (the program runs once per executable name).
    QString installedProgram;
    bool restartWaitsForExit = true;
    // Today's date and the time of day; tests set their own.
    std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>();
    // Tray notices: how one is shown (empty: the tray icon's own balloon) and
    // whether the desktop has a system tray (empty: as Qt finds it). Tests
    // record the notices and give the window a tray.
    std::function<void(const QString& title, const QString& text)> trayNotice;
    std::function<bool()> trayAvailable;
    // The record of the machine's system service when it runs (empty: it
    // does not). The service keeps the tunnel then: the window starts none,
    // shows the service's mappings and marks from this file and offers no
    // sign-in.
    QString serviceRecord;
};

class TfrmMainClient : public QMainWindow
{
    Q_OBJECT
public:
    // The window shows what core says and drives its tunnel through it.
    TfrmMainClient(ClientCore& core, MainWindowOptions options, QWidget* parent = nullptr);
    ~TfrmMainClient() override;

    // Status log listener: appends the program's lines and the client's
    // output as it came to StatusLines (the client's lines cut out of it
    // would show the same text twice).
    void DoStatusMethod(const StatusEntry& entry);

    // The explicit exit commands set it to 1; the close query reads and resets it.
    int QuitRequested = 0;
    // While set (the upgrader fetched a file), closing is never questioned.
    bool UpgradeDone = false;
    // Month/day/year of today, rebuilt on every show.
    QString TodayDate;
    // Version date of the installed program ("UPDATEDATE", read on every show).
    QString LocalVersionDate;

    const StatusLines& StatusLog() const { return m_statusLines; }
    StatusLines& StatusLog() { return m_statusLines; }
    const AppPaths& Paths() const;

    // Text of a status bar panel (0 to 3).
    QString StatusPanelText(int index) const;
    void SetStatusPanelText(int index, const QString& text);
    // Caption of the user label, and its hint when one is given.
    void SetUserLabel(const QString& caption, const std::optional<QString>& hint);

    // Contact texts of the operator, shown in the status bar.
    static QString ContactPanelText();
    static QString AdvertPanelDesignText();
    // The status line of an update check in a build that has no release key.
    static QString NoReleaseKeyStatusText();

private:
    // Components, named as in the window's design. Each carries its name as
    // its object name too, by which tests find it.
    struct Ui
    {
        QFrame* APTITLE = nullptr;           // title bar
        QFrame* toppanel_right = nullptr;    // right part of the title bar: user, date, commands
        QLabel* Image1 = nullptr;            // program icon in the title bar
        QLabel* Label1 = nullptr;            // subtitle "Gateway architecture"
        QLabel* Label2 = nullptr;            // program name in the title bar
        ClickableLabel* LUSERNAME = nullptr; // signed-in user, or the sign-in link
        ClickableLabel* LDATE = nullptr;     // date the window was created; five double clicks open the log
        ClickableLabel* IUSER = nullptr;     // user picture; double click as LUSERHEAD
        QToolButton* SBTRAY = nullptr;       // hide to the tray
        QToolButton* SBABOUT = nullptr;      // about box
        QToolButton* SBCLOSE = nullptr;      // quit
        ClickableLabel* LUSERHEAD = nullptr; // hidden; five double clicks open the program folder
        ClickableLabel* LTRAY = nullptr;     // hidden twin of SBTRAY
        ClickableLabel* LSETTING = nullptr;  // hidden settings link
        ClickableLabel* LABOUT = nullptr;    // hidden twin of SBABOUT
        ClickableLabel* LCLOSE = nullptr;    // hidden twin of SBCLOSE
        ClickableLabel* LUPDATEQUILLON = nullptr; // upgrade link (hidden until a release is offered)
        ClickableLabel* IUPDATE = nullptr;        // upgrade icon, shown when the check found a newer release
        QCheckBox* CB_IPV6 = nullptr;             // write IPv6 local addresses into the client configuration
        QRadioButton* RB_X86 = nullptr;           // run the 32-bit client build
        QRadioButton* RB_X64 = nullptr;           // run the 64-bit client build
        QFrame* PLINE = nullptr;                  // one-pixel rule under the title bar
        QFrame* PADV = nullptr;                   // banner panel
        QLabel* PADVCaption = nullptr;            // banner caption, seen where the picture is empty
        ClickableLabel* IVDA = nullptr;           // banner picture; a click opens the advertised link
        QTableView* agrid = nullptr;              // mapping grid
        QSystemTrayIcon* TrayIcon = nullptr;      // tray icon
        QMenu* pmtray = nullptr;                  // tray menu
        QAction* N6 = nullptr;                    // tray menu: show the window
        QAction* N1 = nullptr;                    // tray menu: quit
        QMenu* pmgrid = nullptr;                  // grid popup menu
        QAction* NCOPYWEBADDRESS = nullptr;       // grid menu: copy the public address
        QAction* NCOPYWEBADDRESS_SQL = nullptr;   // grid menu: copy the address with a comma for the port
        QAction* NMODIFYMAPINFORMATION = nullptr; // grid menu: edit the local side of the mapping
    };
    Ui m_ui;
    // Session, sign-in, start and supervision of the tunnel, shared with
    // quillond.
    ClientCore& m_core;

public:
    QTimer Timervda;         // banner text and picture after a fetch
    QTimer TimerCheckUpdate; // silent update check after a show

    int l_i_showlogflag = 0;    // double clicks on LDATE towards opening the log
    int l_i_showsystempdir = 0; // double clicks on LUSERHEAD towards opening the program folder

public Q_SLOTS:
    void TrayIconClick();
    void N6Click();
    void N1Click();
    void LCLOSEClick();
    void SBCLOSEClick();
    void LTRAYClick();
    void SBTRAYClick();
    void LUSERNAMEClick();
    void LDATEDblClick();
    void IUSERDblClick();
    void LUSERHEADDblClick();
    void LABOUTClick();
    void SBABOUTClick();
    void LSETTINGClick();
    void LUPDATEQUILLONClick();
    void IUPDATEClick();
    void IVDAClick();
    void MyAutoUpgraderProFileDone(const QString& FileName);
    // Grid command: edit the local side of the selected mapping.
    void NMODIFYMAPINFORMATIONClick();

    void TimervdaTimer();
    void TimerCheckUpdateTimer();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Windows tells every top-level window of a resume from sleep; the
    // supervision's clock check would notice it a tick later.
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void BuildLayout();
    // Places the window in the middle of its screen's free area.
    void CentreOnScreen();
    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    bool m_ended = false;        // FormClose has run
    bool m_endRequested = false; // the system asked the program to end
    void FormDestroy();
    void RefreshUserLabels();
    // Hides the window to the tray; without a system tray it minimises, so the
    // window can never become unreachable.
    void HideToTray();
    void LoadBannerPicture();
    // Tray notices (TfrmMainClientTunnel.cpp): whether the desktop has a
    // tray, whether the user is looking at the window (shown and active),
    // and the grid's live marks turned into trouble or recovery.
    bool TrayAvailable() const;
    bool UserLooking() const;
    void RefreshNoticeSetting();
    void LiveStateToNotices();
    // The causes of the mappings' trouble as the hint of the tunnel's panel.
    void ShowCausesOnPanel();
    // The tray icon and its tooltip with the tunnel's state (TrayState=0 in
    // setting.ini keeps the plain icon and tooltip); called on each state
    // (every supervision tick), live mark and theme change, it redraws only
    // what changed. themeChanged: ask the system again for the task bar's
    // colour.
    void ShowTrayState(bool themeChanged = false);
    TunnelState::Phase m_trayPhase = TunnelState::Phase::Down;
    int m_trayMappings = 0;
    std::optional<bool> m_trayStateOn; // TrayState, read at the first showing
    bool m_trayDark = false;           // the task bar's colour as last asked
    QString m_trayShown;               // what the icon and tooltip show now

public:
    // The engine's word on the tunnel's state, for the tray.
    void TunnelStateShown(const TunnelState& state);

protected:
    void changeEvent(QEvent* event) override;

public:
    // The log window's report for support, without secrets.
    QString DiagnosticsText();

private:
    std::unique_ptr<TrayNotices> m_notices;

public:
    // Sign-in sequence without the dialog, then the tunnel start.
    void LoginAndStart(const QString& userName, const QString& password, bool restart);
    // The start that follows a successful sign-in from the login dialog.
    void StartAfterDialogLogin();
    // Starts the tunnel client when none is current, stops it when one is.
    void Tessel_CLIENT_StartService();
    // Refills the grid from the session's mapping lists.
    void FillNatGrid();

private:
    // Tunnel machinery: created in FormCreate, torn down in FormClose/FormDestroy.
    void InitTunnelEngine();
    // The view of the system service (TfrmMainClientService.cpp): its record
    // read now and every two seconds.
    bool ServiceView() const { return !m_options.serviceRecord.isEmpty(); }
    void StartServiceView();
    void ShowServiceRecord();
    QTimer m_serviceWatch;
    // Background update check.
    void ShowUpdateAvailable();

    MainWindowOptions m_options;
    StatusLines m_statusLines;
    QLabel* m_panels[4] = {};

    // --- Update check, upgrade and banner (TfrmMainClientUpdate.cpp) ---
public:
    // The advertisement text and link of the last fetch, as one value.
    Advert CurrentAdvert() const;
    // Background fetch of the advertisement (started on every show); does
    // nothing while the control service is not reachable.
    void NAT_ADV_GETADVTISEINFORMATEION(const QString& userName);
Q_SIGNALS:
    // A background update check has handed its answer to the window.
    void UpdateCheckFinished(bool available);
    // A background advertisement fetch has ended.
    void AdvertFetchFinished();
    // The upgrade started from the link has ended; upgraded: the program was
    // replaced and this one is closing.
    void UpgradeFinished(bool upgraded);

private:
    // Creates the update flow and shows what it reports (FormCreate).
    void CreateUpdateFlow();
    std::unique_ptr<UpdateFlow> m_update;
    bool m_upgrading = false; // an upgrade started from the link runs

    // ---- Tunnel: engine and mapping grid (TfrmMainClientTunnel.cpp) -------
public:
    // Commands of the grid's popup menu.
    void NCOPYWEBADDRESSClick();
    void NCOPYWEBADDRESS_SQLClick();
    MappingTableModel* GridModel() const { return m_gridModel; }

private:
    // Creates the grid view, its model and its popup menu (from buildLayout).
    void BuildMappingGrid(QWidget* parent);
    // Frees the engine while the window's state is still whole (FormDestroy).
    void DestroyTunnelEngine();
    MappingTableModel* m_gridModel = nullptr;
    std::unique_ptr<TunnelView> m_tunnelView;
};

} // namespace quillon
