#include "dialogs/TfrmLogin.h"

#include "dialogs/DialogParts.h"
#include "dialogs/Prompter.h"
#include "dialogs/TfrmModifyUserPwd.h"
#include "service/RemoteWorker.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"
#include "support/IniFile.h"
#include "support/RememberedLogin.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <optional>

namespace quillon {

TfrmLogin::TfrmLogin(SessionOperations& operations, SessionState& session, Prompter& prompter,
                     RememberedLogin& remembered, RemoteWorker& worker, QWidget* parent)
    : QDialog(parent), m_operations(operations), m_session(session), m_prompter(prompter),
      m_remembered(remembered), m_worker(worker)
{
    using namespace dialog_parts;
    SetUpDialogWindow(this, QStringLiteral("frmLogin"), tr("登录Quillon"), 294, 130);

    edUSERNAME = LabelledEdit(this, QStringLiteral("edUSERNAME"), tr("帐号:"), 62, 14, 150);
    edPASSWORD = LabelledEdit(this, QStringLiteral("edPASSWORD"), tr("密码:"), 62, 44, 150);
    MaskWithStars(edPASSWORD);
    Bevel(this, 92, 294);
    btnExit = FlatButton(this, QStringLiteral("btnExit"), tr("退出"));
    btnExit->setGeometry(222, 100, 60, 24);
    btnYES = FlatButton(this, QStringLiteral("btnYES"), tr("登录"));
    btnYES->setGeometry(156, 100, 60, 24);
    cbautologin = new QCheckBox(tr("自动登录"), this);
    cbautologin->setObjectName(QStringLiteral("cbautologin"));
    cbautologin->setStyleSheet(QStringLiteral("color: green;"));
    cbautologin->setGeometry(62, 68, 120, 20);
    btnmodpwd = FlatButton(this, QStringLiteral("btnmodpwd"), tr("修改"));
    btnmodpwd->setToolTip(tr("登录后再进入此界面才能修改密码"));
    btnmodpwd->setGeometry(216, 44, 44, 21);

    setTabOrder(edUSERNAME, edPASSWORD);
    edUSERNAME->installEventFilter(this);
    edPASSWORD->installEventFilter(this);
    m_busy = std::make_unique<dialog_parts::BusyState>(btnYES, this);
    connect(btnYES, &QToolButton::clicked, this, &TfrmLogin::btnYESClick);
    connect(btnExit, &QToolButton::clicked, this, &TfrmLogin::btnExitClick);
    connect(btnmodpwd, &QToolButton::clicked, this, &TfrmLogin::btnmodpwdClick);
    FormCreate();
}

// Closed while a sign-in ran: its answer goes nowhere, the cursor is given
// back with the busy state.
TfrmLogin::~TfrmLogin() = default;

void TfrmLogin::FormCreate()
{
    f_out_ok = false;
}

void TfrmLogin::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfrmLogin::FormShow()
{
    const QString user = m_remembered.UserName();
    edUSERNAME->setText(user);
    edPASSWORD->setText(m_remembered.Password(user));
    cbautologin->setChecked(m_remembered.AutoLogin());
}

void TfrmLogin::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TfrmLogin::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == edUSERNAME) {
                edPASSWORD->setFocus();
                return true;
            }
            if (watched == edPASSWORD) {
                btnYES->click();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmLogin::btnExitClick()
{
    close();
}

bool TfrmLogin::Busy() const
{
    return m_busy->On();
}

void TfrmLogin::btnYESClick()
{
    if (m_busy->On())
        return;
    SignIn();
}

void TfrmLogin::SignIn()
{
    const QString user = edUSERNAME->text().trimmed();
    const QString password = edPASSWORD->text().trimmed();
    if (user.isEmpty())
        return dialog_parts::RefuseInput(m_prompter, this, edUSERNAME, tr("请输入登录帐号！"));
    if (password.isEmpty())
        return dialog_parts::RefuseInput(m_prompter, this, edPASSWORD, tr("请输入登录密码！"));
    m_busy->Set(true);
    Login(user, password, false);
}

// The login and, once it passes, the steps after it run as one job: the
// account ids the login puts into the session are read by those steps before
// any other sign-in (the hourly one of the window) can replace them.
struct TfrmLogin::Answer
{
    dialog_parts::ServiceAnswer login;
    std::optional<SignInSequence::Result> rest; // set when the login passed and more was asked
};

void TfrmLogin::Login(const QString& user, const QString& password, bool retry)
{
    m_worker.Call(
        this,
        [operations = &m_operations, session = &m_session, user, password, retry] {
            Answer answer;
            SignInSequence sequence(*operations, *session);
            answer.login.ok = sequence.Login(user, password, answer.login.hint);
            if (answer.login.ok && !retry)
                answer.rest = sequence.AfterLogin(user, password);
            return answer;
        },
        [this, user, password, retry](const Answer& answer) {
            LoginAnswered(user, password, retry, answer);
        });
}

void TfrmLogin::LoginAnswered(const QString& user, const QString& password, bool retry, const Answer& answer)
{
    if (!answer.login.ok && !retry) {
        // A service marked unreachable is tried again after a short pause.
        m_session.MarkServicesReachable();
        QTimer::singleShot(1000, this, [this, user, password] { Login(user, password, true); });
        return;
    }
    if (!answer.login.ok) {
        // A second attempt that succeeds still ends here: the user signs in by
        // pressing the button once more.
        m_busy->Set(false);
        m_prompter.Information(this, answer.login.hint);
        return;
    }
    if (retry || !answer.rest) {
        m_busy->Set(false);
        return;
    }
    SignedIn(user, password, *answer.rest);
}

void TfrmLogin::SignedIn(const QString& user, const QString& password, const SignInSequence::Result& result)
{
    m_busy->Set(false);
    switch (result.failed) {
    case SignInSequence::Step::Done:
        m_session.SetMappings(result.mappings);
        break;
    case SignInSequence::Step::RelayPort:
        // The same conversion error text the automatic sign-in reports for a bad port.
        m_prompter.Error(
            this, QStringLiteral("'%1' is not a valid integer value").arg(m_session.RelayListenPort()));
        return;
    case SignInSequence::Step::RelayProbe:
        m_prompter.Information(this, tr("无法连接NAT服务！") + QLatin1Char('\r') + result.relayHint);
        return;
    case SignInSequence::Step::Login: // handled before
    case SignInSequence::Step::RelayDetails:
    case SignInSequence::Step::MappingList:
        // No relay or no mapping list: the dialog stays open without a message.
        return;
    }

    try {
        m_remembered.Write(user, password, cbautologin->isChecked());
    } catch (const IniWriteError& e) {
        // The remembered login could not be written: the sign-in itself went
        // through (the session already holds the new user), the dialog stays
        // open without success.
        m_prompter.Error(this, e.Message());
        return;
    } catch (const std::exception& e) {
        m_prompter.Error(this, QString::fromUtf8(e.what()));
        return;
    }
    f_out_ok = true;
    accept();
}

void TfrmLogin::btnmodpwdClick()
{
    if (m_session.SessionUserId().trimmed().isEmpty() || m_session.SessionUserName().trimmed().isEmpty()) {
        m_prompter.Information(this, tr("登录后再进入此界面才能修改密码！"));
        return;
    }
    TfrmModifyUserPwd dialog(m_operations, m_session, m_prompter, m_worker, this);
    dialog.exec();
    if (dialog.l_out_ifok)
        edPASSWORD->setText(m_session.SessionPassword());
}

} // namespace quillon
