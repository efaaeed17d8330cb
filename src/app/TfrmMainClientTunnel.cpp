// Main-window members of the tunnel: the mapping grid and its commands, sign-in
// and start, supervision and the timers that drive them. The logic lives in
// TunnelEngine and MappingTableModel; this file binds them to the widgets.
#include "app/TfrmMainClient.h"

#include "app/ClickableLabel.h"
#include "app/MappingGrid.h"
#include "dialogs/Prompter.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"
#include "support/RememberedLogin.h"
#include "support/StatusHub.h"
#include "package/ClientPackage.h"
#include "tunnel/MappingTableModel.h"
#include "tunnel/RunnerHost.h"
#include "tunnel/TExecThread.h"
#include "tunnel/TunnelEngine.h"
#include "tunnel/TunnelView.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QRadioButton>

namespace quillon {

namespace {

// The window as the engine sees it.
class WindowTunnelView : public TunnelView
{
public:
    WindowTunnelView(TfrmMainClient& window, Prompter& prompter)
        : m_window(window)
        , m_prompter(prompter)
    {
    }
    void ShowMessage(const QString& text) override { m_prompter.information(&m_window, text); }
    void ShowError(const QString& text) override { m_prompter.error(&m_window, text); }
    void SetStatusPanel(int index, const QString& text) override { m_window.setStatusPanelText(index, text); }
    void SetUserLabel(const QString& caption, const std::optional<QString>& hint) override
    {
        m_window.LUSERNAME->setText(caption);
        if (hint)
            m_window.LUSERNAME->setToolTip(*hint);
    }
    bool Ipv6Checked() const override { return m_window.CB_IPV6->isChecked(); }
    bool X64Checked() const override { return m_window.RB_X64->isChecked(); }
    QString ContactText() const override { return TfrmMainClient::ContactPanelText(); }

private:
    TfrmMainClient& m_window;
    Prompter& m_prompter;
};

} // namespace

void TfrmMainClient::buildMappingGrid(QWidget* parent)
{
    auto* grid = new MappingGrid(parent);
    grid->setObjectName(QStringLiteral("agrid"));
    m_gridModel = new MappingTableModel(grid);
    grid->setModel(m_gridModel);
    agrid = grid;

    pmgrid = new QMenu(this);
    pmgrid->setObjectName(QStringLiteral("pmgrid"));
    NCOPYWEBADDRESS = pmgrid->addAction(QStringLiteral("复制外网地址"));
    NCOPYWEBADDRESS->setObjectName(QStringLiteral("NCOPYWEBADDRESS"));
    NCOPYWEBADDRESS_SQL = pmgrid->addAction(QStringLiteral("复制外网地址（MS SQL SERVER）"));
    NCOPYWEBADDRESS_SQL->setObjectName(QStringLiteral("NCOPYWEBADDRESS_SQL"));
    pmgrid->addSeparator()->setObjectName(QStringLiteral("N2"));
    NMODIFYMAPINFORMATION = pmgrid->addAction(QStringLiteral("修改内网映射"));
    NMODIFYMAPINFORMATION->setObjectName(QStringLiteral("NMODIFYMAPINFORMATION"));

    connect(grid, &QWidget::customContextMenuRequested, this,
            [this, grid](const QPoint& pos) { pmgrid->popup(grid->viewport()->mapToGlobal(pos)); });
    connect(NCOPYWEBADDRESS, &QAction::triggered, this, &TfrmMainClient::NCOPYWEBADDRESSClick);
    connect(NCOPYWEBADDRESS_SQL, &QAction::triggered, this, &TfrmMainClient::NCOPYWEBADDRESS_SQLClick);
    connect(NMODIFYMAPINFORMATION, &QAction::triggered, this, &TfrmMainClient::NMODIFYMAPINFORMATIONClick);
    // agridDblClickCell: a double click on any cell edits the mapping.
    connect(grid, &QAbstractItemView::doubleClicked, this, [this] { NMODIFYMAPINFORMATIONClick(); });
}

void TfrmMainClient::NCOPYWEBADDRESSClick()
{
    const QString address =
        m_gridModel->cell(static_cast<MappingGrid*>(agrid)->selectedRow(), MappingTableModel::ColPublicAddress)
            .trimmed();
    if (!address.isEmpty())
        QGuiApplication::clipboard()->setText(address);
}

void TfrmMainClient::NCOPYWEBADDRESS_SQLClick()
{
    QString address =
        m_gridModel->cell(static_cast<MappingGrid*>(agrid)->selectedRow(), MappingTableModel::ColPublicAddress)
            .trimmed();
    if (!address.isEmpty())
        QGuiApplication::clipboard()->setText(address.replace(QLatin1Char(':'), QLatin1Char(',')));
}

void TfrmMainClient::InitTunnelEngine()
{
    m_tunnelView = std::make_unique<WindowTunnelView>(*this, *m_deps.prompter);
    ProgressPost = std::make_unique<quillon::ProgressPost>();

    TunnelEngineDeps deps;
    deps.paths = m_deps.paths;
    deps.hub = m_deps.hub;
    deps.session = m_deps.session;
    deps.operations = m_deps.operations;
    deps.progressPost = ProgressPost.get();
    deps.grid = m_gridModel;
    deps.view = m_tunnelView.get();
    deps.readClient = [this](const QString& folder, const QString&) {
        return DBEng ? ExtractClient(*DBEng, folder == QLatin1String(kClientPackageDir64)) : QByteArray();
    };
    m_tunnel = std::make_unique<TunnelEngine>(std::move(deps));

    m_tunnel->KillClientsAndDeleteFiles(); // leftovers of an earlier run
    m_deps.hub->AddStatusListener(this, [this](const QString& text, int id) { DoStatusMethod(text, id); });
    RB_X86->setChecked(true);
    // A damaged or missing package still opens as far as it can; the client
    // extracted from it is then empty and fails to start, which the
    // supervision tick handles like any other stopped tunnel.
    DBEng = OpenEmbeddedClientPackage();
    // The queue runs the deletion of the client's configuration two seconds after
    // the start. An entry can run up to one calling interval early, and the client
    // must have read the file by then, so the interval is short: 100 ms keeps the
    // deletion between 1.9 and 2.1 seconds at a negligible cost.
    m_progressTimer.setInterval(100);
    connect(&m_progressTimer, &QTimer::timeout, this, [this] { ProgressPost->Progress(); });
    m_progressTimer.start();
    TimerSysProcess.start();
}

void TfrmMainClient::DestroyTunnelEngine()
{
    // Runners still alive get their children killed and are cut off from the
    // window; none of them can reach it after this.
    m_tunnel.reset();
    DBEng.reset();
}

void TfrmMainClient::StopAllTh()
{
    if (m_tunnel)
        m_tunnel->StopAllTh(nullptr);
}

void TfrmMainClient::Tessel_CLIENT_StartService()
{
    m_tunnel->Tessel_CLIENT_StartService();
}

void TfrmMainClient::FillNatGrid()
{
    m_tunnel->FillNatGrid();
}

namespace {

void rearm(QTimer& timer, int interval)
{
    timer.stop();
    timer.setInterval(interval);
    timer.start();
}

} // namespace

void TfrmMainClient::LoginAndStart(const QString& userName, const QString& password, bool restart)
{
    if (m_tunnel->LoginAndStart(userName, password, restart))
        ArmSessionTimers();
}

void TfrmMainClient::StartAfterDialogLogin()
{
    if (m_tunnel->StartAfterDialogLogin())
        ArmSessionTimers();
}

void TfrmMainClient::ArmSessionTimers()
{
    rearm(TimerHeartBeatCTRLYUN, 1740000);
    rearm(TimerReStart, 3612345);
}

namespace {

// The remembered login, read only when automatic login is chosen.
void autoLogin(TfrmMainClient& window, const QString& settingsFile, CredentialStore* store)
{
    window.setStatusPanelText(2, QStringLiteral("正在自动登录..."));
    QCoreApplication::processEvents();
    const RememberedCredentials remembered = readRememberedLogin(settingsFile, store);
    if (!remembered.autoLogin)
        return;
    window.LoginAndStart(remembered.userName, remembered.password, false);
}

} // namespace

void TfrmMainClient::TimerAutoStartTimer()
{
    TimerAutoStart.stop();
    autoLogin(*this, m_deps.paths.SettingsFile(), m_deps.credentials);
}

void TfrmMainClient::TimerReStartTimer()
{
    if (m_tunnel->cliTh())
        return;
    autoLogin(*this, m_deps.paths.SettingsFile(), m_deps.credentials);
}

void TfrmMainClient::TimerEXPIRYTimer()
{
    m_tunnel->CheckAccountAvailable();
}

void TfrmMainClient::TimerHeartBeatCTRLYUNTimer()
{
    m_deps.operations->NAT_DATA_HeartBeatfromYUN_CLIENT();
}

void TfrmMainClient::TimerSysProcessTimer()
{
    m_tunnel->SupervisionTick();
}

} // namespace quillon
