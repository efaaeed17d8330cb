// Edits the local side of one port mapping: its name, local address and local
// port. The public side belongs to the operator and is not shown.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QToolButton;

namespace quillon {

class Prompter;
class SessionOperations;
class SessionState;

class TfrmModifyLocal : public QDialog
{
    Q_OBJECT
public:
    TfrmModifyLocal(SessionOperations& operations, SessionState& session, Prompter& prompter,
                    QWidget* parent = nullptr);

    // Set by the opener before showing.
    QString l_in_id;
    QString l_in_userid;
    QString l_in_natnamecs;
    QString l_in_localipv4;
    QString l_in_localipv6; // not shown, sent back unchanged
    QString l_in_localport;
    QString l_in_webaddress;
    // True only after the service accepted the change.
    bool l_out_ifok = false;

    QLineEdit* edNatName_CS = nullptr;
    QLineEdit* edCSLocalIPv4 = nullptr;
    QLineEdit* edCSLocalPort = nullptr;
    QToolButton* btnExit = nullptr;
    QToolButton* btnYES = nullptr;
    QLineEdit* edWebAddress = nullptr;
    QLabel* LHINT_WebAddress = nullptr;
    QLabel* Label1 = nullptr;

public Q_SLOTS:
    void btnYESClick();
    void btnExitClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormCreate();
    void FormShow();

    SessionOperations& m_operations;
    SessionState& m_session;
    Prompter& m_prompter;
};

} // namespace quillon
