// Product description, start with the session, a desktop launcher and the
// information box.
#pragma once

#include <QDialog>

class QCheckBox;
class QPlainTextEdit;
class QToolButton;
class QWidget;

namespace quillon {

class CredentialStore;
class Prompter;

class TfrmAbout : public QDialog
{
    Q_OBJECT
public:
    // advImageFile: the cached banner picture a click on the description
    // deletes. desktopFolder: where the desktop launcher goes.
    TfrmAbout(Prompter& prompter, QString advImageFile, QString desktopFolder, QWidget* parent = nullptr);

    // The product name: name of the autostart entry and of the launcher.
    static QString ProductName() { return QStringLiteral("Quillon"); }
    static QString DescriptionText();
    static QString InformationText();
    // The information box (also the main window's settings label).
    static void ShowInformation(Prompter& prompter, QWidget* parent);

    // Where the tray-notice and the proxy choice are kept (the proxy's
    // password in credentials); without a file their controls are hidden.
    void SetSettingsFile(const QString& settingsFile, CredentialStore* credentials = nullptr);

    static bool IsAutoStartSet(const QString& name);
    static bool SetAutoStart(const QString& name, bool enable);
    // Creates or replaces the launcher; with ask, only after the user agreed.
    void CreateDesktopShortcut(const QString& name, bool ask);

    QPlainTextEdit* mDESCRIPTION = nullptr; // program description
    QWidget* Panel1 = nullptr;              // panel of the commands
    QCheckBox* cbautostart = nullptr;       // start with the session
    QCheckBox* cbtraynotices = nullptr;     // tray notices about the tunnel (TrayNotices in setting.ini)
    QToolButton* sbshortcut = nullptr;      // create the desktop launcher
    QToolButton* sbaboutme = nullptr;       // the operator's contact information
    QToolButton* sbproxy = nullptr;         // the tunnel's proxy (TfrmProxy)

public Q_SLOTS:
    void cbautostartClick();
    void cbtraynoticesClick();
    void sbshortcutClick();
    void sbaboutmeClick();
    void sbproxyClick();
    void mDESCRIPTIONClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();

    Prompter& m_prompter;
    QString m_advImageFile;
    QString m_desktopFolder;
    QString m_settingsFile;
    CredentialStore* m_credentials = nullptr;
};

} // namespace quillon
