// Edits the local side of one port mapping: its name, local address and local
// port. The public side belongs to the operator and is not shown.
#pragma once

#include <QDialog>
#include <memory>

class QLabel;
class QLineEdit;
class QToolButton;

namespace quillon {

namespace dialog_parts {
class BusyState;
}

class ClientCore;
class Prompter;

class TfrmModifyLocal : public QDialog
{
    Q_OBJECT
public:
    // The change is sent through core; the dialog stays responsive meanwhile.
    TfrmModifyLocal(ClientCore& core, Prompter& prompter, QWidget* parent = nullptr);
    ~TfrmModifyLocal() override;

    // The change is being sent: OK is off and a second OK is ignored.
    bool Busy() const;

    // Set by the opener before showing.
    QString l_in_id;         // mapping id
    QString l_in_natnamecs;  // mapping name on the client side
    QString l_in_localipv4;  // local IPv4 address
    QString l_in_localipv6;  // not shown, sent back unchanged
    QString l_in_localport;  // local port
    QString l_in_webaddress; // web address of the mapping
    // True only after the service accepted the change.
    bool l_out_ifok = false;

    QLineEdit* edNatName_CS = nullptr;  // mapping name
    QLineEdit* edCSLocalIPv4 = nullptr; // local IPv4 address
    QLineEdit* edCSLocalPort = nullptr; // local port
    QToolButton* btnExit = nullptr;     // close without saving
    QToolButton* btnYES = nullptr;      // save
    QLineEdit* edWebAddress = nullptr;  // web address
    QLabel* LHINT_WebAddress = nullptr; // hint under the web address
    QLabel* Label1 = nullptr;           // caption of the mapping name

public Q_SLOTS:
    void btnYESClick();
    void btnExitClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormCreate();
    void FormShow();

    ClientCore& m_core;
    Prompter& m_prompter;
    std::unique_ptr<dialog_parts::BusyState> m_busy;
};

} // namespace quillon
