// Changes the signed-in account's password at the service.
#pragma once

#include <QDialog>
#include <memory>

class QLineEdit;
class QToolButton;

namespace quillon {

namespace dialog_parts {
class BusyState;
}

class Prompter;
class RemoteWorker;
class SessionOperations;
class SessionState;

class TfrmModifyUserPwd : public QDialog
{
    Q_OBJECT
public:
    // The change is sent on worker; the dialog stays responsive meanwhile.
    TfrmModifyUserPwd(SessionOperations& operations, SessionState& session, Prompter& prompter,
                      RemoteWorker& worker, QWidget* parent = nullptr);
    ~TfrmModifyUserPwd() override;

    // The change is being sent: OK is off and a second OK is ignored.
    bool Busy() const;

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
    RemoteWorker& m_worker;
    std::unique_ptr<dialog_parts::BusyState> m_busy;
};

} // namespace quillon
