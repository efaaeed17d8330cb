// The tunnel's proxy: none, the system's, one of the user's own (with a login
// when the proxy asks for one), or, left alone, the service's own proxy else
// the system's. Kept in setting.ini, the password in the secret store; the
// program reads it at its next start.
#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QToolButton;

namespace quillon {

class CredentialStore;
class Prompter;

class TfrmProxy : public QDialog
{
    Q_OBJECT
public:
    // credentials: where the proxy's password goes (null: it cannot be kept,
    // and the dialog says so when one is typed).
    TfrmProxy(QString settingsFile, CredentialStore* credentials, Prompter& prompter,
              QWidget* parent = nullptr);

    QComboBox* cbproxymode = nullptr;     // automatic, none, system, manual
    QLineEdit* edproxyhost = nullptr;     // manual: host
    QLineEdit* edproxyport = nullptr;     // manual: port
    QLineEdit* edproxyuser = nullptr;     // manual: user, when the proxy asks for a login
    QLineEdit* edproxypassword = nullptr; // its password (shown as stars)
    QToolButton* btnYES = nullptr;
    QToolButton* btnExit = nullptr;

public Q_SLOTS:
    void btnYESClick();

private:
    void Load();
    void ModeChanged();

    QString m_settingsFile;
    CredentialStore* m_credentials;
    Prompter& m_prompter;
};

} // namespace quillon
