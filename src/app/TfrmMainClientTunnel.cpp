// Main-window members of the tunnel: sign-in and start, supervision, timers.
#include "app/TfrmMainClient.h"

#include "app/Prompter.h"
#include "service/SessionState.h"

namespace quillon {

void TfrmMainClient::StopAllTh() {}
void TfrmMainClient::LoginAndStart(const QString&, const QString&, bool) {}
void TfrmMainClient::StartAfterDialogLogin() {}
void TfrmMainClient::Tessel_CLIENT_StartService() {}
void TfrmMainClient::FillNatGrid() {}
void TfrmMainClient::TimerSysProcessTimer() {}
void TfrmMainClient::TimerAutoStartTimer()
{
    TimerAutoStart.stop();
}
void TfrmMainClient::TimerReStartTimer() {}
void TfrmMainClient::TimerEXPIRYTimer() {}
void TfrmMainClient::TimerHeartBeatCTRLYUNTimer() {}

} // namespace quillon
