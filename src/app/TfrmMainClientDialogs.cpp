// Main-window members that open dialogs: sign-in, about, mapping edit.
#include "app/TfrmMainClient.h"

#include "app/MappingGrid.h"
#include "app/MappingTableModel.h"
#include "app/StartChecks.h"
#include "core/ClientCore.h"
#include "dialogs/Prompter.h"
#include "dialogs/TfrmAbout.h"
#include "dialogs/TfrmLogin.h"
#include "dialogs/TfrmModifyLocal.h"

#include <QStandardPaths>

namespace quillon {

void TfrmMainClient::LUSERNAMEClick()
{
    if (ServiceView()) {
        m_options.prompter->Information(this, SystemServiceRunsText());
        return;
    }
    // A pending automatic login must not run while the dialog is open or after.
    m_core.CancelAutoSignIn();
    bool signedIn = false;
    {
        TfrmLogin dialog(m_core, *m_options.prompter, this);
        dialog.exec();
        signedIn = dialog.f_out_ok;
    }
    if (signedIn)
        StartAfterDialogLogin();
}

void TfrmMainClient::LABOUTClick()
{
    const QString desktop = m_options.desktopFolder.isEmpty()
                                ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
                                : m_options.desktopFolder;
    TfrmAbout dialog(*m_options.prompter, m_core.Paths().AdvImageFile(), desktop, this);
    dialog.SetSettingsFile(m_core.Paths().SettingsFile(), m_core.Credentials());
    dialog.exec();
}

void TfrmMainClient::LSETTINGClick()
{
    TfrmAbout::ShowInformation(*m_options.prompter, this);
}

void TfrmMainClient::NMODIFYMAPINFORMATIONClick()
{
    // The grid's rows are the session's mappings in their order.
    const Mapping* row = m_core.Mappings().Row(static_cast<MappingGrid*>(m_ui.agrid)->SelectedRow());
    // No mapping selected, or the one empty row of an empty grid.
    if (!row || row->id.trimmed().isEmpty())
        return;
    // A copy: the dialog's event loop may see the session's table replaced.
    const Mapping mapping = *row;

    bool changed = false;
    {
        TfrmModifyLocal dialog(m_core, *m_options.prompter, this);
        dialog.l_in_id = mapping.id.trimmed();
        dialog.l_in_natnamecs = mapping.natNameCs.trimmed();
        dialog.l_in_localipv4 = mapping.localIPv4.trimmed();
        dialog.l_in_localipv6 = mapping.localIPv6.trimmed();
        dialog.l_in_localport = mapping.localPort.trimmed();
        dialog.l_in_webaddress = mapping.webAddress.trimmed();
        dialog.exec();
        changed = dialog.l_out_ifok;
    }
    if (!changed)
        return;
    SetStatusPanelText(2, tr("正在重新建立映射..."));
    m_core.SignInAgainAndRestart();
}

} // namespace quillon
