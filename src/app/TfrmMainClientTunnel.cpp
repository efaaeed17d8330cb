// Main-window members of the tunnel: the mapping grid and its commands, sign-in
// and start, supervision and the timers that drive them. The logic lives in
// TunnelEngine and MappingTableModel; this file binds them to the widgets.
#include "app/TfrmMainClient.h"

#include "app/AppIcon.h"
#include "app/ClickableLabel.h"
#include "app/MappingGrid.h"
#include "app/MappingTableModel.h"
#include "app/TrayNotices.h"
#include "app/TrayState.h"
#include "core/ClientCore.h"
#include "core/Diagnostics.h"
#include "core/TunnelTextView.h"
#include "dialogs/Prompter.h"
#include "model/ClientCause.h"
#include "support/IniFile.h"
#include "support/StatusHub.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QRadioButton>
#include <QSystemTrayIcon>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace quillon {

namespace {

// The window as the engine sees it.
class WindowTunnelView : public TunnelTextView
{
public:
    WindowTunnelView(TfrmMainClient& window, Prompter& prompter, StatusHub& hub)
        : TunnelTextView(Wording::Source), m_window(window), m_prompter(prompter), m_hub(hub)
    {
    }

private:
    void ShowMessage(const QString& text) override { m_prompter.Information(&m_window, text); }
    void ShowError(const QString& text) override { m_prompter.Error(&m_window, text); }
    // Notes go to the status log, in the words it keeps.
    void ShowNote(const QString& text) override { m_hub.PublishStatus(text); }
    void SetStatusPanel(int index, const QString& text) override { m_window.SetStatusPanelText(index, text); }
    void SetUserLabel(const QString& caption, const std::optional<QString>& hint) override
    {
        m_window.SetUserLabel(caption, hint);
    }
    QString ContactText() const override { return TfrmMainClient::ContactPanelText(); }
    void ShowState(const TunnelState& state) override
    {
        TunnelTextView::ShowState(state);
        m_window.TunnelStateShown(state);
    }

    TfrmMainClient& m_window;
    Prompter& m_prompter;
    StatusHub& m_hub;
};

} // namespace

void TfrmMainClient::BuildMappingGrid(QWidget* parent)
{
    auto* grid = new MappingGrid(parent);
    grid->setObjectName(QStringLiteral("agrid"));
    m_gridModel = new MappingTableModel(grid);
    grid->setModel(m_gridModel);
    m_ui.agrid = grid;

    m_ui.pmgrid = new QMenu(this);
    m_ui.pmgrid->setObjectName(QStringLiteral("pmgrid"));
    m_ui.NCOPYWEBADDRESS = m_ui.pmgrid->addAction(tr("复制外网地址"));
    m_ui.NCOPYWEBADDRESS->setObjectName(QStringLiteral("NCOPYWEBADDRESS"));
    m_ui.NCOPYWEBADDRESS_SQL = m_ui.pmgrid->addAction(tr("复制外网地址（MS SQL SERVER）"));
    m_ui.NCOPYWEBADDRESS_SQL->setObjectName(QStringLiteral("NCOPYWEBADDRESS_SQL"));
    m_ui.pmgrid->addSeparator()->setObjectName(QStringLiteral("N2"));
    m_ui.NMODIFYMAPINFORMATION = m_ui.pmgrid->addAction(tr("修改内网映射"));
    m_ui.NMODIFYMAPINFORMATION->setObjectName(QStringLiteral("NMODIFYMAPINFORMATION"));

    connect(grid, &QWidget::customContextMenuRequested, this,
            [this, grid](const QPoint& pos) { m_ui.pmgrid->popup(grid->viewport()->mapToGlobal(pos)); });
    connect(m_ui.NCOPYWEBADDRESS, &QAction::triggered, this, &TfrmMainClient::NCOPYWEBADDRESSClick);
    connect(m_ui.NCOPYWEBADDRESS_SQL, &QAction::triggered, this, &TfrmMainClient::NCOPYWEBADDRESS_SQLClick);
    connect(m_ui.NMODIFYMAPINFORMATION, &QAction::triggered, this,
            &TfrmMainClient::NMODIFYMAPINFORMATIONClick);
    // agridDblClickCell: a double click on any cell edits the mapping.
    connect(grid, &QAbstractItemView::doubleClicked, this, [this] { NMODIFYMAPINFORMATIONClick(); });
}

void TfrmMainClient::NCOPYWEBADDRESSClick()
{
    const QString address =
        m_gridModel
            ->Cell(static_cast<MappingGrid*>(m_ui.agrid)->SelectedRow(), MappingTableModel::ColPublicAddress)
            .trimmed();
    if (!address.isEmpty())
        QGuiApplication::clipboard()->setText(address);
}

void TfrmMainClient::NCOPYWEBADDRESS_SQLClick()
{
    QString address =
        m_gridModel
            ->Cell(static_cast<MappingGrid*>(m_ui.agrid)->SelectedRow(), MappingTableModel::ColPublicAddress)
            .trimmed();
    if (!address.isEmpty())
        QGuiApplication::clipboard()->setText(address.replace(QLatin1Char(':'), QLatin1Char(',')));
}

void TfrmMainClient::InitTunnelEngine()
{
    m_tunnelView = std::make_unique<WindowTunnelView>(*this, *m_options.prompter, m_core.Hub());
    m_ui.RB_X86->setChecked(true);
    connect(&m_core, &ClientCore::StateChanged, this,
            [this](const TunnelState& state) { m_tunnelView->ShowState(state); });
    connect(&m_core, &ClientCore::StartFailed, this,
            [this](const TunnelFailure& failure) { m_tunnelView->ShowFailure(failure); });
    m_core.StartTunnel({m_ui.CB_IPV6->isChecked(), m_ui.RB_X64->isChecked()});
    // The grid shows what the engine announces.
    connect(&m_core, &ClientCore::MappingsChanged, m_gridModel, &MappingTableModel::Fill);
    connect(&m_core, &ClientCore::LiveStateChanged, m_gridModel,
            [this] { m_gridModel->ShowLiveState(m_core.LiveState()); });
    m_core.Hub().AddStatusListener(this, [this](const StatusEntry& entry) { DoStatusMethod(entry); });

    auto sender = m_options.trayNotice;
    if (!sender) {
        sender = [this](const QString& title, const QString& text) {
            m_ui.TrayIcon->showMessage(title, text, QSystemTrayIcon::Information);
        };
    }
    // The icon shows only while the window is in the tray; a notice given to
    // a hidden icon is never seen.
    m_notices = std::make_unique<TrayNotices>(m_options.clock, std::move(sender),
                                              [this] { return m_ui.TrayIcon->isVisible(); });
    // The tray says a reconnect is coming only when one is scheduled.
    connect(&m_core, &ClientCore::ClientLost, this, [this] {
        if (m_core.RecoveryEnabled())
            return; // the recovery's schedule speaks for it
        RefreshNoticeSetting();
        // A file the client cannot run from is the user's to fix: say how.
        const QString cause = m_core.ClientFileCauseText();
        m_notices->Trouble(tr("隧道客户端意外退出。") +
                               (cause.isEmpty() ? QString() : QLatin1Char('\n') + cause),
                           UserLooking());
    });
    connect(&m_core, &ClientCore::ClientLost, this, [this] { ShowCausesOnPanel(); });
    connect(&m_core, &ClientCore::RecoveryScheduled, this, [this](TunnelState::Trouble trouble, int waitMs) {
        RefreshNoticeSetting();
        const int seconds = (waitMs + 999) / 1000;
        QString text = tr("无法连接服务器，%1 秒后重新连接。").arg(seconds);
        if (trouble == TunnelState::Trouble::ClientEnded)
            text = tr("隧道客户端意外退出，%1 秒后重新连接。").arg(seconds);
        else if (trouble == TunnelState::Trouble::ClientFileBlocked)
            text = tr("隧道客户端文件被安全软件拦截，%1 秒后重新写入并启动。").arg(seconds) +
                   QLatin1Char('\n') + m_core.ClientFileCauseText();
        m_notices->Trouble(text, UserLooking());
    });
    // The message of the first failed automatic login may still be open
    // when the recovery gets through: it is no longer true.
    connect(&m_core, &ClientCore::AutoLoginFinished, this, [this](AutoLoginOutcome o) {
        if (o != AutoLoginOutcome::SignedIn)
            return;
        for (const TunnelFailure::Kind kind :
             {TunnelFailure::Kind::LoginRefused, TunnelFailure::Kind::RelayUnreachable})
            m_options.prompter->CloseInformation(TunnelTextView::FailureText(TunnelFailure(kind)));
    });
    connect(m_gridModel, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                if (roles.contains(MappingTableModel::LiveStateRole)) {
                    LiveStateToNotices();
                    ShowCausesOnPanel();
                    ShowTrayState();
                }
            });
}

bool TfrmMainClient::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
#ifdef Q_OS_WIN
    const MSG* msg = static_cast<const MSG*>(message);
    if (eventType == "windows_generic_MSG" && msg->message == WM_POWERBROADCAST &&
        msg->wParam == PBT_APMRESUMEAUTOMATIC)
        m_core.Resumed();
    // The system's colour mode changed (the task bar's among it).
    if (eventType == "windows_generic_MSG" && msg->message == WM_SETTINGCHANGE && msg->lParam &&
        QString::fromWCharArray(reinterpret_cast<const wchar_t*>(msg->lParam)) ==
            QLatin1String("ImmersiveColorSet"))
        ShowTrayState(true);
#endif
    return QMainWindow::nativeEvent(eventType, message, result);
}

bool TfrmMainClient::TrayAvailable() const
{
    return m_options.trayAvailable ? m_options.trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
}

bool TfrmMainClient::UserLooking() const
{
    return isVisible() && !isMinimized() && isActiveWindow();
}

void TfrmMainClient::TunnelStateShown(const TunnelState& state)
{
    m_trayPhase = state.phase;
    m_trayMappings = state.mappings;
    ShowTrayState();
}

void TfrmMainClient::ShowTrayState(bool themeChanged)
{
    const QString plainTip = QStringLiteral("[Quillon] Quillon Client Beta");
    if (!m_trayStateOn) {
        m_trayStateOn = IniReadString(m_core.Paths().SettingsFile(), QStringLiteral("QUILLON_C"),
                                      QStringLiteral("TrayState"), QStringLiteral("1")) != QLatin1String("0");
        m_trayDark = TaskbarIsDark();
    }
    if (!*m_trayStateOn) {
        if (m_trayShown != plainTip) {
            m_trayShown = plainTip;
            m_ui.TrayIcon->setIcon(AppIcon());
            m_ui.TrayIcon->setToolTip(plainTip);
        }
        return;
    }
    if (themeChanged)
        m_trayDark = TaskbarIsDark();
    int up = 0;
    for (const MappingLiveState::Mark& mark : m_gridModel->LiveState().Marks())
        up += mark.state == MappingLiveState::State::Up ? 1 : 0;
    const TrayTunnelState state = TrayStateOf(m_trayPhase, up, m_trayMappings);
    const QString tip = plainTip + QLatin1Char('\n') + TrayStateText(state, up, m_trayMappings);
    const QString shown =
        tip + QLatin1Char('\n') + QString::number(int(state)) + QLatin1Char(m_trayDark ? 'd' : 'l');
    if (shown == m_trayShown)
        return;
    m_trayShown = shown;
    m_ui.TrayIcon->setIcon(TrayStateIcon(state, m_trayDark));
    m_ui.TrayIcon->setToolTip(tip);
}

void TfrmMainClient::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // A switch between light and dark: the badge's outline follows.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ThemeChange)
        ShowTrayState(true);
}

void TfrmMainClient::RefreshNoticeSetting()
{
    // Read at each notice, so a change to the file counts without a restart.
    m_notices->SetEnabled(IniReadString(m_core.Paths().SettingsFile(), QStringLiteral("QUILLON_C"),
                                        QStringLiteral("TrayNotices"),
                                        QStringLiteral("1")) != QLatin1String("0"));
}

void TfrmMainClient::LiveStateToNotices()
{
    QStringList failed;
    QStringList causes;    // of the failed mappings, in plain words, each once
    QStringList localDown; // up, but their local service does not answer
    int followed = 0;
    int up = 0;
    // The rows the grid shows, each with the mark the client's output gave it.
    const MappingTable& table = m_core.Mappings();
    for (int r = 0; r < table.RowCount(); ++r) {
        const Mapping& m = *table.Row(r);
        const MappingLiveState::Mark mark = m_gridModel->LiveState().MarkOf(m.natNameSrv);
        if (mark.state == MappingLiveState::State::None)
            continue;
        ++followed;
        if (mark.state == MappingLiveState::State::Up) {
            ++up;
            if (mark.cause == ClientCause::LocalServiceDown)
                localDown << m.natNameCs;
        } else if (mark.state == MappingLiveState::State::Failed) {
            failed << QStringLiteral("%1 (%2)").arg(m.natNameCs, mark.reason);
            const QString cause = CauseText(mark.cause);
            if (!cause.isEmpty() && !causes.contains(cause))
                causes << cause;
        }
    }
    if (!failed.isEmpty()) {
        RefreshNoticeSetting();
        causes.prepend(tr("映射失败: ") + failed.join(QStringLiteral("; ")));
        m_notices->Trouble(causes.join(QLatin1Char('\n')), UserLooking());
    } else if (!localDown.isEmpty()) {
        RefreshNoticeSetting();
        m_notices->Trouble(
            CauseStatusText(localDown.join(QStringLiteral("、")), ClientCause::LocalServiceDown),
            UserLooking());
    } else if (followed > 0 && up == followed) {
        RefreshNoticeSetting();
        m_notices->Recovered(UserLooking());
    }
}

void TfrmMainClient::ShowCausesOnPanel()
{
    // The panel keeps its text; its hint says why mappings are in trouble.
    QStringList lines;
    // Also reached while the engine goes (its runners' last output is still
    // served then), when there is no engine to ask any more.
    if (const QString file = m_core.ClientFileCauseText(); !file.isEmpty())
        lines << file;
    const MappingTable& table = m_core.Mappings();
    for (int r = 0; r < table.RowCount(); ++r) {
        const Mapping& m = *table.Row(r);
        const ClientCause cause = m_gridModel->LiveState().MarkOf(m.natNameSrv).cause;
        if (cause != ClientCause::None)
            lines << CauseStatusText(m.natNameCs, cause);
    }
    m_panels[2]->setToolTip(lines.join(QLatin1Char('\n')));
}

QString TfrmMainClient::DiagnosticsText()
{
    Diagnostics report;
    report.tunnel = m_panels[1]->text() + QStringLiteral(", ") + m_panels[2]->text();
    if (const QString file = m_core.ClientFileCauseText(); !file.isEmpty())
        report.tunnel += QStringLiteral(", ") + file;
    // The rows as the grid shows them, each with its mark.
    using M = MappingTableModel;
    for (int r = 0; r < m_gridModel->rowCount(); ++r) {
        const QString id = m_gridModel->Cell(r, M::ColId).trimmed();
        if (id.isEmpty())
            continue;
        const MappingLiveState::Mark mark =
            m_gridModel->LiveState().MarkOf(m_gridModel->Cell(r, M::ColNatNameSrv));
        report.mappings.append(
            {m_gridModel->Cell(r, M::ColNatNameCs), m_gridModel->Cell(r, M::ColType),
             m_gridModel->Cell(r, M::ColPublicAddress),
             m_gridModel->Cell(r, M::ColLocalIPv4) + QLatin1Char(':') + m_gridModel->Cell(r, M::ColLocalPort),
             MappingLiveState::StateName(mark.state), mark.reason, CauseText(mark.cause)});
    }
    report.statusLines = m_statusLines.Lines();
    report.serviceAddresses = m_core.ServiceAddresses();
    report.secrets = Diagnostics::KnownSecrets(m_core);
    return report.Text();
}

void TfrmMainClient::DestroyTunnelEngine()
{
    // Status texts still on their way no longer reach the window; runners
    // still alive get their children killed and are cut off from it.
    m_core.Hub().RemoveStatusListeners(this);
    m_core.StopTunnel();
}

void TfrmMainClient::Tessel_CLIENT_StartService()
{
    m_core.StartOrStopClient();
}

void TfrmMainClient::FillNatGrid()
{
    m_core.ShowMappings();
}

void TfrmMainClient::LoginAndStart(const QString& userName, const QString& password, bool restart)
{
    m_core.SignInAndStart(userName, password, restart);
}

void TfrmMainClient::StartAfterDialogLogin()
{
    m_core.StartAfterSignIn();
}

} // namespace quillon
