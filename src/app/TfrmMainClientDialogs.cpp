// Main-window members that open dialogs: sign-in, about, mapping edit.
#include "app/TfrmMainClient.h"

#include "app/Prompter.h"
#include "service/SessionState.h"

namespace quillon {

void TfrmMainClient::LUSERNAMEClick()
{
    TimerAutoStart.stop();
    m_deps.prompter->information(this, QStringLiteral("Sign-in is not available in this build."));
}
void TfrmMainClient::LABOUTClick()
{
    m_deps.prompter->information(this, QStringLiteral("Quillon v") + SessionState::ClientVersion());
}
void TfrmMainClient::LSETTINGClick()
{
    LABOUTClick();
}
void TfrmMainClient::NMODIFYMAPINFORMATIONClick() {}

} // namespace quillon
