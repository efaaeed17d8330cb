// Main-window members that reach the service: identity, public address, logout.
// A window built without operations (some tests) simply skips them.
#include "app/TfrmMainClient.h"

#include "dialogs/Prompter.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"

namespace quillon {

void TfrmMainClient::InitMachineIdentity()
{
    if (m_deps.operations)
        m_deps.operations->InitMachineIdentity();
}

void TfrmMainClient::MyGetNetPublicIP()
{
    if (m_deps.operations)
        m_deps.operations->MyGetNetPublicIP();
}

void TfrmMainClient::NAT_DATA_UserLogout_CLIENT()
{
    // The window closes whatever the service answers.
    if (m_deps.operations)
        m_deps.operations->NAT_DATA_UserLogout_CLIENT();
}

} // namespace quillon
