// The sign-in dialog: account, password, the automatic-login choice, and the
// way to the change-password dialog once a user is signed in.
#pragma once

#include <QDialog>
#include <memory>

class QCheckBox;
class QLineEdit;
class QToolButton;

namespace quillon {

namespace dialog_parts {
class BusyState;
} // namespace dialog_parts

class ClientCore;
class Prompter;
struct SignInAnswer;

class TfrmLogin : public QDialog
{
    Q_OBJECT
public:
    // The sign-in runs through core; the dialog waits for it without
    // blocking its thread.
    TfrmLogin(ClientCore& core, Prompter& prompter, QWidget* parent = nullptr);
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
    void SignIn();
    void SignInAnswered(const SignInAnswer& answer);

    ClientCore& m_core;
    Prompter& m_prompter;
    std::unique_ptr<dialog_parts::BusyState> m_busy;
};

} // namespace quillon
