// Main-window members of the view of the machine's system service: while it
// keeps the tunnel, the window starts no client of its own (a second one of
// the same account would take the mappings from the relay). It shows what
// the service recorded instead, its mappings with their live marks, and the
// sign-in link only explains.
#include "app/TfrmMainClient.h"

#include "app/MappingTableModel.h"
#include "core/DaemonState.h"
#include "core/SystemService.h"

namespace quillon {

void TfrmMainClient::StartServiceView()
{
    // The record is rewritten as the service's client reports; a light read.
    m_serviceWatch.setInterval(2000);
    connect(&m_serviceWatch, &QTimer::timeout, this, &TfrmMainClient::ShowServiceRecord);
    m_serviceWatch.start();
    ShowServiceRecord();
}

void TfrmMainClient::ShowServiceRecord()
{
    const bool running = SystemServiceRuns();
    const std::optional<DaemonState> record = DaemonState::Load(m_options.serviceRecord);
    const bool up = running && record && record->tunnelUp;
    SetUserLabel(tr("系统服务: ") +
                     (record && !record->userName.isEmpty() ? record->userName : QStringLiteral("-")),
                 tr("本机的隧道由 Quillon 系统服务维护，无需在此登录"));
    SetStatusPanelText(1, running ? tr("系统服务运行中") : tr("系统服务已停止"));
    if (!running)
        SetStatusPanelText(2, tr("请重新打开 Quillon 以登录"));
    else if (!record)
        SetStatusPanelText(2, tr("无法读取系统服务的记录"));
    else if (up)
        SetStatusPanelText(2, tr("系统服务已建立隧道(映射): %1 条").arg(record->mappings.size()));
    else
        SetStatusPanelText(2, tr("系统服务的隧道未连通"));

    // Down: the grid keeps the mappings of the service's last sign-in, without
    // marks, as quillond status shows them.
    const QList<DaemonState::Mapping> mappings = record ? record->mappings : QList<DaemonState::Mapping>{};
    m_gridModel->FillFromRecord(mappings);
    m_gridModel->ShowLiveState(up ? record->LiveState() : MappingLiveState{});
    TunnelStateShown(up ? TunnelState(TunnelState::Phase::Up, record->userName, int(record->mappings.size()))
                        : TunnelState(TunnelState::Phase::Down));
}

} // namespace quillon
