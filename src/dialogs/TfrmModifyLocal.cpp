/*
 * Edits the local side of one port mapping. The opener fills the l_in_* fields before showing the
 * dialog. Each program-initiated show copies them into the edits and builds the hint from
 * ClientCore's relay IPv4. On OK, the trimmed name, address and port are checked in that order, so
 * only the first wrong field is reported. The edit is then sent through EditMapping with l_in_id
 * and the unchanged l_in_localipv6. Its callback clears busy, then either shows the refusal or
 * sets l_out_ifok and accepts.
 */
#include "dialogs/TfrmModifyLocal.h"

#include "core/ClientCore.h"
#include "dialogs/DialogParts.h"
#include "dialogs/Prompter.h"
#include "support/StrToInt.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QToolButton>

namespace quillon {

namespace {
constexpr int MinNameLength = 4; // UTF-16 code units after trimming
}

TfrmModifyLocal::TfrmModifyLocal(ClientCore& core, Prompter& prompter, QWidget* parent)
    : QDialog(parent), m_core(core), m_prompter(prompter)
{
    using namespace dialog_parts;
    SetUpDialogWindow(this, QStringLiteral("frmModifyLocal"), tr("修改映射"), 329, 191);

    edNatName_CS = LabelledEdit(this, QStringLiteral("edNatName_CS"), tr("映射名称:"), 88, 12, 224);
    edCSLocalIPv4 = LabelledEdit(this, QStringLiteral("edCSLocalIPv4"), tr("内网地址:"), 88, 40, 224);
    edCSLocalPort = LabelledEdit(this, QStringLiteral("edCSLocalPort"), tr("内网端口:"), 88, 68, 224);
    Bevel(this, 148, 329);
    btnExit = FlatButton(this, QStringLiteral("btnExit"), tr("退出"));
    btnExit->setGeometry(257, 159, 60, 24);
    btnYES = FlatButton(this, QStringLiteral("btnYES"), tr("确定"));
    btnYES->setGeometry(191, 159, 60, 24);
    edWebAddress = LabelledEdit(this, QStringLiteral("edWebAddress"), tr("自定义域名:"), 88, 96, 160);
    // The web address cannot be edited here. The opener's value is shown and sent back as it is.
    edWebAddress->setEnabled(false);
    edWebAddress->setReadOnly(true);
    const QString grey = QStringLiteral("color: grey;");
    LHINT_WebAddress = new QLabel(tr("提示：需将自定义域名CNAME解析到"), this);
    LHINT_WebAddress->setObjectName(QStringLiteral("LHINT_WebAddress"));
    LHINT_WebAddress->setStyleSheet(grey);
    LHINT_WebAddress->setGeometry(8, 122, 313, 18);
    Label1 = new QLabel(tr("暂不可用"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setStyleSheet(grey);
    Label1->setGeometry(254, 96, 70, 21);

    m_busy = std::make_unique<dialog_parts::BusyState>(btnYES, this);
    connect(btnYES, &QToolButton::clicked, this, &TfrmModifyLocal::btnYESClick);
    connect(btnExit, &QToolButton::clicked, this, &TfrmModifyLocal::btnExitClick);
    FormCreate();
}

void TfrmModifyLocal::FormCreate()
{
    l_out_ifok = false;
}

void TfrmModifyLocal::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only program-initiated shows copy the l_in_* values, so restoring a minimized window keeps
    // the user's edits.
    if (!event->spontaneous())
        FormShow();
}

void TfrmModifyLocal::FormShow()
{
    edNatName_CS->setText(l_in_natnamecs);
    edCSLocalIPv4->setText(l_in_localipv4);
    edCSLocalPort->setText(l_in_localport);
    edWebAddress->setText(l_in_webaddress);
    // This replaces the constructor's placeholder text. RelayIPv4 is read again at every show.
    LHINT_WebAddress->setText(tr("[提示:需将自定义域名CNAME解析到 ") + m_core.RelayIPv4() +
                              QStringLiteral("]"));
}

// Escape is taken here, before QDialog's own key handling.
void TfrmModifyLocal::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

TfrmModifyLocal::~TfrmModifyLocal() = default;

bool TfrmModifyLocal::Busy() const
{
    return m_busy->On();
}

void TfrmModifyLocal::btnExitClick()
{
    close();
}

void TfrmModifyLocal::btnYESClick()
{
    // While a change is being sent, further clicks are dropped.
    if (m_busy->On())
        return;
    const QString name = edNatName_CS->text().trimmed();
    const QString ipv4 = edCSLocalIPv4->text().trimmed();
    const QString port = edCSLocalPort->text().trimmed();
    const QString web = edWebAddress->text().trimmed();
    // Length is counted after trimming. For example, "ab c" has 4 units and passes, while " abc "
    // trims to 3 and is refused.
    if (name.size() < MinNameLength)
        return dialog_parts::RefuseInput(m_prompter, this, edNatName_CS,
                                         tr("映射名称设置有误(注意必须4字符以上)！"));
    if (ipv4.isEmpty())
        return dialog_parts::RefuseInput(m_prompter, this, edCSLocalIPv4, tr("内网地址设置有误！"));
    int portNumber = 0;
    if (!TryStrToInt(port, portNumber))
        return dialog_parts::RefuseInput(m_prompter, this, edCSLocalPort, tr("内网端口设置有误！"));
    // The converted number is only checked, not sent. For example, "8080" passes, while "0" and
    // "70000" are refused with the range message.
    if (portNumber < 1 || portNumber > 65535)
        return dialog_parts::RefuseInput(m_prompter, this, edCSLocalPort,
                                         tr("请设置合适的内网端口(1~65535)！"));

    // The port goes out as typed ("+80", "$50"), not as the converted number.
    m_busy->Set(true);
    // The fields are, in order: id, name, IPv4, the untouched IPv6, the port string and the web
    // address.
    m_core.EditMapping(MappingEdit{l_in_id, name, ipv4, l_in_localipv6, port, web}, this,
                       [this](const ServiceAnswer& answer) {
                           // Busy is cleared first, so OK works again whether the service accepted
                           // or refused.
                           m_busy->Set(false);
                           if (!answer.ok) {
                               m_prompter.Information(this, dialog_parts::ChangeRefusedText(answer.hint));
                               return;
                           }
                           // l_out_ifok is set before accept(), so it is already true when the
                           // opener's exec() returns.
                           l_out_ifok = true;
                           accept();
                       });
}

} // namespace quillon
