// Main-window members that open dialogs: sign-in, about, mapping edit.
#include "app/TfrmMainClient.h"

#include "app/Prompter.h"
#include "dialogs/TfrmAbout.h"
#include "dialogs/TfrmLogin.h"
#include "dialogs/TfrmModifyLocal.h"
#include "service/SessionState.h"
#include "support/RememberedLogin.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QStandardPaths>
#include <QTableView>

namespace quillon {

void TfrmMainClient::LUSERNAMEClick()
{
    // A pending automatic login must not run while the dialog is open or after.
    TimerAutoStart.stop();
    bool signedIn = false;
    {
        RememberedLogin remembered(m_deps.paths.SettingsFile(), m_deps.credentials, m_deps.hub);
        TfrmLogin dialog(*m_deps.operations, *m_deps.session, *m_deps.prompter, remembered, this);
        dialog.exec();
        signedIn = dialog.f_out_ok;
    }
    if (signedIn)
        StartAfterDialogLogin();
}

void TfrmMainClient::LABOUTClick()
{
    const QString desktop = m_deps.desktopFolder.isEmpty()
                                ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
                                : m_deps.desktopFolder;
    TfrmAbout dialog(*m_deps.prompter, m_deps.paths.AdvImageFile(), desktop, this);
    dialog.exec();
}

void TfrmMainClient::LSETTINGClick()
{
    TfrmAbout::ShowInformation(*m_deps.prompter, this);
}

void TfrmMainClient::NMODIFYMAPINFORMATIONClick()
{
    const int row = selectedGridRow();
    if (row < 0)
        return;
    const QString id = gridCell(row, 3).trimmed();
    if (id.isEmpty())
        return;

    bool changed = false;
    {
        TfrmModifyLocal dialog(*m_deps.operations, *m_deps.session, *m_deps.prompter, this);
        dialog.l_in_id = id;
        dialog.l_in_userid = m_deps.session->SessionUserId().trimmed();
        dialog.l_in_natnamecs = gridCell(row, 8).trimmed();
        dialog.l_in_localipv4 = gridCell(row, 12).trimmed();
        dialog.l_in_localipv6 = gridCell(row, 6).trimmed();
        dialog.l_in_localport = gridCell(row, 13).trimmed();
        dialog.l_in_webaddress = gridCell(row, 7).trimmed();
        dialog.exec();
        changed = dialog.l_out_ifok;
    }
    if (!changed)
        return;
    setStatusPanelText(2, QStringLiteral("正在重新建立映射..."));
    QCoreApplication::processEvents();
    LoginAndStart(m_deps.session->SessionUserName(), m_deps.session->SessionPassword(), true);
}

// ---- Grid access: stand-in until the mapping grid's model lands -------------
// Reads whatever model the grid view holds, addressing cells by the grid's
// column numbers. The grid owner replaces these two with its own.
int TfrmMainClient::selectedGridRow() const
{
    if (!agrid || !agrid->model() || !agrid->selectionModel())
        return -1;
    const QModelIndex current = agrid->selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

QString TfrmMainClient::gridCell(int row, int column) const
{
    if (!agrid || !agrid->model())
        return {};
    const QModelIndex index = agrid->model()->index(row, column);
    return index.isValid() ? index.data(Qt::DisplayRole).toString() : QString();
}
// -----------------------------------------------------------------------------

} // namespace quillon
