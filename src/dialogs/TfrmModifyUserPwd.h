// Changes the signed-in account's password at the service.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

class QLineEdit;
class QToolButton;

namespace quillon {

namespace dialog_parts {
class BusyState;
}

class ClientCore;
class Prompter;

class TfrmModifyUserPwd : public QDialog
{
    Q_OBJECT
public:
    // The change is sent through core, which signs in with the new password
    // once the service took it; the dialog stays responsive meanwhile.
    TfrmModifyUserPwd(ClientCore& core, Prompter& prompter, QWidget* parent = nullptr);
    ~TfrmModifyUserPwd() override;

    // The change is being sent: OK is off and a second OK is ignored.
    bool Busy() const;

    // True only after the service accepted the change.
    bool l_out_ifok = false;
    // The password the service accepted.
    QString NewPassword() const { return m_newPassword; }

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

    ClientCore& m_core;
    Prompter& m_prompter;
    QString m_newPassword;
    std::unique_ptr<dialog_parts::BusyState> m_busy;
};

} // namespace quillon
