// Main-window members of the update check, the upgrade and the banner.
#include "app/TfrmMainClient.h"

#include "app/Prompter.h"
#include "service/SessionState.h"

namespace quillon {

void TfrmMainClient::NAT_ADV_GETADVTISEINFORMATEION(const QString&) {}
void TfrmMainClient::ShowUpdateAvailable() {}
void TfrmMainClient::TimerCheckUpdateTimer()
{
    TimerCheckUpdate.stop();
    ShowUpdateAvailable();
}
void TfrmMainClient::LUPDATEQUILLONClick()
{
    m_deps.prompter->information(this, QStringLiteral("在线升级暂不可用！请稍后重新尝试！"));
}
void TfrmMainClient::IVDAClick() {}
void TfrmMainClient::MyAutoUpgraderProFileDone(const QString&) {}

} // namespace quillon
