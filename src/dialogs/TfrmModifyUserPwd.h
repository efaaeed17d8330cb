// Changes the signed-in account's password at the service.
#pragma once

#include <QDialog>

class QLineEdit;
class QToolButton;

namespace quillon {

class Prompter;
class SessionOperations;
class SessionState;

class TfrmModifyUserPwd : public QDialog
{
    Q_OBJECT
public:
    TfrmModifyUserPwd(SessionOperations& operations, SessionState& session, Prompter& prompter,
                      QWidget* parent = nullptr);

    // True only after the service accepted the change.
    bool l_out_ifok = false;

    QLineEdit* edpwd_old = nullptr;  // current password
    QLineEdit* edpwd_new1 = nullptr; // new password
    QLineEdit* edpwd_new2 = nullptr; // new password again
    QToolButton* btnExit = nullptr;  // close without changing
    QToolButton* btnYES = nullptr;   // change

public Q_SLOTS:
    void btnYESClick();
    void btnExitClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormCreate();

    SessionOperations& m_operations;
    SessionState& m_session;
    Prompter& m_prompter;
};

} // namespace quillon
