// The sign-in dialog: account, password, the automatic-login choice, and the
// way to the change-password dialog once a user is signed in.
#pragma once

#include "service/SignInSequence.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QLineEdit;
class QToolButton;

namespace quillon {

namespace dialog_parts {
class BusyState;
struct ServiceAnswer;
} // namespace dialog_parts

class Prompter;
class RememberedLogin;
class RemoteWorker;
class SessionOperations;
class SessionState;

class TfrmLogin : public QDialog
{
    Q_OBJECT
public:
    // The remote calls run on worker; the dialog waits for them without
    // blocking its thread.
    TfrmLogin(SessionOperations& operations, SessionState& session, Prompter& prompter,
              RememberedLogin& remembered, RemoteWorker& worker, QWidget* parent = nullptr);
    ~TfrmLogin() override;

    // A sign-in is under way: the button is off, the cursor waits, a second
    // OK is ignored.
    bool Busy() const;

    // True only after a completely successful sign-in from this dialog.
    bool f_out_ok = false;

    QLineEdit* edUSERNAME = nullptr;  // account name
    QLineEdit* edPASSWORD = nullptr;  // password
    QToolButton* btnExit = nullptr;   // close without signing in
    QToolButton* btnYES = nullptr;    // sign in
    QCheckBox* cbautologin = nullptr; // sign in automatically at the next start
    QToolButton* btnmodpwd = nullptr; // change the password (after a sign-in)

public Q_SLOTS:
    void btnYESClick();
    void btnExitClick();
    void btnmodpwdClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    // The sign-in: its remote steps run as one job on the worker, and the
    // dialog goes on here when the answer comes back.
    void SignIn();
    void Login(const QString& user, const QString& password, bool retry);
    struct Answer;
    void LoginAnswered(const QString& user, const QString& password, bool retry, const Answer& answer);
    void SignedIn(const QString& user, const QString& password, const SignInSequence::Result& result);

    SessionOperations& m_operations;
    SessionState& m_session;
    Prompter& m_prompter;
    RememberedLogin& m_remembered;
    RemoteWorker& m_worker;
    std::unique_ptr<dialog_parts::BusyState> m_busy;
};

} // namespace quillon
