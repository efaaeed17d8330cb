// The sign-in dialog on Windows (Wine in CI) against a real back end, with the
// system's credential store: the remembered password goes into the Windows
// credential store and never into setting.ini, the automatic login reads it
// back from there, and forgetting it removes it from the store. The back end
// is started by with-backend.sh, which hands its port over.
#include "common/BackendProcess.h"
#include "common/RecordingPrompter.h"
#include "core/ClientCore.h"
#include "dialogs/TfrmLogin.h"
#include "service/ServiceSettings.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"
#include "support/IniFile.h"
#include "support/RememberedLogin.h"
#include "support/SettingCodec.h"
#include "support/SystemCredentialStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUuid>

using namespace quillon;
using namespace quillon::test;

class TestLoginWinCred : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_settingsFile;
    // A service name of this run only, so that nothing of another run or of
    // an installed program is read or removed.
    const QString m_service =
        QStringLiteral("QuillonTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const int port = qEnvironmentVariableIntValue("QUILLON_TEST_BACKEND_PORT");
        QVERIFY2(port > 0, "QUILLON_TEST_BACKEND_PORT is not set (run through with-backend.sh)");
        m_settingsFile = m_dir.filePath(QStringLiteral("setting.ini"));
        WriteServiceSettings(m_settingsFile, MakeServiceSettings(QStringLiteral("127.0.0.1"), quint16(port)));
    }

    void rememberedPasswordGoesToTheCredentialStore()
    {
        SystemCredentialStore store(m_service);
        ClientCore core(AppPaths::ForFolder(m_dir.path()), &store);
        ClientCoreParts::Session(core).MarkServicesReachable();
        RecordingPrompter prompter;

        TfrmLogin dialog(core, prompter);
        dialog.show();
        dialog.edUSERNAME->setText(QStringLiteral("alice"));
        dialog.edPASSWORD->setText(QStringLiteral("secret-1"));
        dialog.cbautologin->setChecked(true);
        dialog.btnYES->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.Busy(), 30000);
        QVERIFY2(prompter.messages.isEmpty(), qPrintable(prompter.texts().join(QLatin1Char('|'))));
        QVERIFY(dialog.f_out_ok);
        QCOMPARE(ClientCoreParts::Session(core).SessionUserName(), QStringLiteral("alice"));

        // The file holds the account and the choice, not the password in any form.
        const QString section = RememberedLogin::Section();
        QCOMPARE(IniReadString(m_settingsFile, section, RememberedLogin::UserNameKey(), {}),
                 EncodeSetting(QStringLiteral("alice")));
        QCOMPARE(IniReadString(m_settingsFile, section, RememberedLogin::AutoLoginKey(), {}),
                 QStringLiteral("1"));
        QCOMPARE(IniReadString(m_settingsFile, section, RememberedLogin::PasswordKey(), QStringLiteral("-")),
                 QStringLiteral("-"));
        QByteArray text;
        {
            // Closed before the file is written again: Windows does not
            // replace a file that is open.
            QFile file(m_settingsFile);
            QVERIFY(file.open(QIODevice::ReadOnly));
            text = file.readAll();
        }
        QVERIFY(!text.contains("secret-1"));
        QVERIFY(!text.contains(EncodeSetting(QStringLiteral("secret-1")).toUtf8()));

        // A second store object (a later start of the program) finds it in the
        // system's store, and the automatic login reads it from there.
        SystemCredentialStore later(m_service);
        QString password;
        QCOMPARE(later.ReadPassword(QStringLiteral("alice"), password), CredentialStore::ReadResult::Found);
        QCOMPARE(password, QStringLiteral("secret-1"));
        const RememberedCredentials read = ReadRememberedLogin(m_settingsFile, &later);
        QVERIFY(read.autoLogin);
        QVERIFY(!read.storeUnavailable);
        QCOMPARE(read.userName, QStringLiteral("alice"));
        QCOMPARE(read.password, QStringLiteral("secret-1"));

        // Forgetting removes it from the system's store.
        QVERIFY(RememberedLogin(m_settingsFile, &later).Forget().isEmpty());
        QCOMPARE(later.ReadPassword(QStringLiteral("alice"), password),
                 CredentialStore::ReadResult::NotFound);
    }
};

QTEST_MAIN(TestLoginWinCred)
#include "test_login_wincred.moc"
