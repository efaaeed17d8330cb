// The sign-in dialog: account, password, the automatic-login choice, and the
// way to the change-password dialog once a user is signed in.
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QToolButton;

namespace quillon {

class Prompter;
class RememberedLogin;
class SessionOperations;
class SessionState;

class TfrmLogin : public QDialog
{
    Q_OBJECT
public:
    TfrmLogin(SessionOperations& operations, SessionState& session, Prompter& prompter,
              RememberedLogin& remembered, QWidget* parent = nullptr);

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
    // The sign-in itself, from the service calls to the main window update;
    // btnYESClick wraps it with the button and cursor state.
    void SignIn();

    SessionOperations& m_operations;
    SessionState& m_session;
    Prompter& m_prompter;
    RememberedLogin& m_remembered;
};

} // namespace quillon
