// Main-window members that reach the service: identity and public address.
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

} // namespace quillon
