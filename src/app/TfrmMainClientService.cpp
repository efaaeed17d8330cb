// Main-window members that reach the service: identity, public address, logout.
#include "app/TfrmMainClient.h"

#include "app/Prompter.h"
#include "service/SessionState.h"

namespace quillon {

void TfrmMainClient::InitMachineIdentity() {}
void TfrmMainClient::MyGetNetPublicIP() {}
void TfrmMainClient::NAT_DATA_UserLogout_CLIENT() {}

} // namespace quillon
