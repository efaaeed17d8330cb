// End to end through the main window: sign in with the login dialog, see the
// tunnel client start, edit the mapping's local port with the mapping dialog,
// and see the running client replaced by one whose configuration holds the
// new port. Real back end, real relay stand-in, the packed client stand-in.
#include "app/ClickableLabel.h"
#include "app/MappingGrid.h"
#include "app/MappingTableModel.h"
#include "app/TfrmMainClient.h"
#include "common/BackendProcess.h"
#include "common/FakeCredentialStore.h"
#include "common/MainWindowFixture.h"
#include "common/RecordingPrompter.h"
#include "core/ClientCore.h"
#include "dialogs/TfrmAbout.h"
#include "dialogs/TfrmLogin.h"
#include "dialogs/TfrmModifyLocal.h"
#include "platform/Processes.h"
#include "service/ServiceSettings.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"
#include "support/AppPaths.h"
#include "support/RememberedLogin.h"
#include "support/StatusHub.h"
#include "tunnel/TunnelEngine.h"
#include "tunnel/TunnelSupervisor.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace quillon;
using namespace quillon::test;

namespace {

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class TestDialogSignInE2E : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QProcess m_relay;
    int m_relayPort = 0;
    std::unique_ptr<BackendProcess> m_backend;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_relay.start(QStringLiteral(RELAY_STANDIN),
                      {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--token"),
                       QStringLiteral("relay-token")});
        QVERIFY(m_relay.waitForStarted(10000));
        const QRegularExpression re(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        QByteArray out;
        for (int i = 0; i < 100 && m_relayPort == 0 && m_relay.state() == QProcess::Running; ++i) {
            m_relay.waitForReadyRead(100);
            out += m_relay.readAllStandardOutput() + m_relay.readAllStandardError();
            const auto m = re.match(QString::fromUtf8(out));
            if (m.hasMatch())
                m_relayPort = m.captured(1).toInt();
        }
        QVERIFY2(m_relayPort > 0, out.constData());

        m_backend = std::make_unique<BackendProcess>(QStringLiteral(QUILLON_BACKEND));
        QVERIFY(m_backend->start());
        QVERIFY2(m_backend->addRelay(QStringLiteral("1"), QStringLiteral("本地线路"),
                                     QStringLiteral("127.0.0.1"), m_relayPort, QStringLiteral("relay-token")),
                 qPrintable(m_backend->lastError()));
        QVERIFY(
            !m_backend->addAccount(QStringLiteral("alice"), QStringLiteral("secret-1"), QStringLiteral("1"))
                 .isEmpty());
        BackendProcess::Mapping mapping;
        mapping.account = QStringLiteral("alice");
        mapping.nameSrv = QStringLiteral("alice_web");
        mapping.nameCs = QStringLiteral("网站映射");
        mapping.remotePort = 16001;
        mapping.localIp = QStringLiteral("127.0.0.1");
        mapping.localPort = 8080;
        QVERIFY2(!m_backend->addMapping(mapping).isEmpty(), qPrintable(m_backend->lastError()));
    }

    void cleanupTestCase()
    {
        if (m_backend)
            m_backend->stop();
        if (m_relay.state() != QProcess::NotRunning) {
            m_relay.kill();
            m_relay.waitForFinished(5000);
        }
    }

private:
    // Everything the main window needs, pointed at the back end; no traffic
    // leaves the machine (the connectivity probe and the public-address fetch
    // go to loopback as well).
    struct WindowSetup
    {
        AppPaths paths;
        RecordingPrompter prompter;
        FakeCredentialStore store;
        std::unique_ptr<ClientCore> core;
        MainWindowOptions options;
    };
    void setUpWindow(WindowSetup& w, const QString& name)
    {
        w.paths = AppPaths::ForFolder(m_dir.filePath(name));
        QVERIFY(QDir().mkpath(w.paths.AppPath()));
        m_backend->writeServiceSettings(w.paths.SettingsFile());
        w.core = std::make_unique<ClientCore>(w.paths, &w.store);
        w.options.prompter = &w.prompter;
        w.options.desktopFolder = m_dir.filePath(name + QStringLiteral("-Desktop"));
    }

private Q_SLOTS:
    void windowCommandsBeforeSignIn()
    {
        WindowSetup w;
        setUpWindow(w, QStringLiteral("before"));
        TfrmMainClient window(*w.core, w.options);
        window.show();

        // The settings label: the information box.
        window.LSETTINGClick();
        QCOMPARE(w.prompter.texts(), QStringList{TfrmAbout::InformationText()});
        w.prompter.clear();

        // Any dialog that opens is recorded and closed.
        QStringList opened;
        auto closeNextDialog = [&] {
            QTimer::singleShot(0, this, [&] {
                if (QWidget* modal = QApplication::activeModalWidget()) {
                    opened << modal->objectName();
                    modal->close();
                }
            });
        };
        // The modify command on the empty grid opens nothing.
        closeNextDialog();
        window.NMODIFYMAPINFORMATIONClick();
        QTest::qWait(50);
        QCOMPARE(opened, QStringList());

        closeNextDialog();
        window.LABOUTClick();
        QCOMPARE(opened, QStringList{QStringLiteral("frmAbout")});

        // A login dialog closed without success starts nothing, and the
        // pending automatic login is off for good.
        QVERIFY(ClientCoreParts::Supervisor(*w.core).TimerAutoStart.isActive());
        closeNextDialog();
        window.LUSERNAMEClick();
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened.back(), QStringLiteral("frmLogin"));
        QVERIFY(!ClientCoreParts::Supervisor(*w.core).TimerAutoStart.isActive());
        QVERIFY(!ClientCoreParts::Engine(*w.core)->cliTh());
        QCOMPARE(ClientCoreParts::Session(*w.core).SessionUserName(), QString());
        QVERIFY(w.prompter.messages.isEmpty());
    }

    void signInEditMappingAndSeeTheClientReplaced()
    {
        WindowSetup w;
        setUpWindow(w, QStringLiteral("app"));
        const AppPaths& paths = w.paths;
        SessionState& session = ClientCoreParts::Session(*w.core);
        RecordingPrompter& prompter = w.prompter;
        FakeCredentialStore& store = w.store;
        TfrmMainClient window(*w.core, w.options);
        window.show();
        QVERIFY(ClientCoreParts::Supervisor(*w.core).TimerAutoStart.isActive());

        // Sign in through the dialog.
        bool loginDialogSeen = false;
        QTimer::singleShot(0, this, [&] {
            auto* login = qobject_cast<TfrmLogin*>(QApplication::activeModalWidget());
            if (!login)
                return;
            loginDialogSeen = true;
            login->edUSERNAME->setText(QStringLiteral(" alice "));
            login->edPASSWORD->setText(QStringLiteral("secret-1"));
            login->btnYES->click();
        });
        window.LUSERNAMEClick();
        QVERIFY(loginDialogSeen);
        QVERIFY2(prompter.messages.isEmpty(), qPrintable(prompter.texts().join(QLatin1Char('|'))));
        QVERIFY(!ClientCoreParts::Supervisor(*w.core).TimerAutoStart.isActive());
        QCOMPARE(session.SessionUserName(), QStringLiteral("alice"));
        QCOMPARE(ReadRememberedLogin(paths.SettingsFile(), &store).autoLogin, false);
        QCOMPARE(store.secrets.value(QStringLiteral("alice")), QStringLiteral("secret-1"));

        TExecThread* first = ClientCoreParts::Engine(*w.core)->cliTh();
        QVERIFY(first);
        // The configuration lives for two seconds after the start.
        const QString firstConfig = readText(paths.ClientIniFile());
        QVERIFY2(firstConfig.contains(QStringLiteral("local_port = 8080")), qPrintable(firstConfig));
        QCOMPARE(window.GridModel()->Cell(0, MappingTableModel::ColLocalPort), QStringLiteral("8080"));
        QTRY_VERIFY_WITH_TIMEOUT(window.StatusLog()
                                     .Lines()
                                     .join(QLatin1Char('\n'))
                                     .contains(QStringLiteral("[alice_web] start proxy success")),
                                 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(paths.ClientIniFile()), 5000);
        // The supervision tick shows the signed-in user.
        QTRY_VERIFY2_WITH_TIMEOUT(component<ClickableLabel>(window, "LUSERNAME")->text() ==
                                      QStringLiteral("用户: alice"),
                                  qPrintable(window.StatusLog().Lines().join(QLatin1Char('|'))), 5000);

        // The client still runs (nothing else may kill "_quillonfc.exe" meanwhile:
        // the test holds the quillonfc lock).
        QVERIFY(ClientCoreParts::Engine(*w.core)->cliTh() == first);

        // Edit the local port of the selected mapping.
        component<QTableView>(window, "agrid")
            ->setCurrentIndex(window.GridModel()->index(0, MappingTableModel::ColNatNameCs));
        bool modifyDialogSeen = false;
        QTimer::singleShot(0, this, [&] {
            auto* modify = qobject_cast<TfrmModifyLocal*>(QApplication::activeModalWidget());
            if (!modify)
                return;
            modifyDialogSeen = true;
            QCOMPARE(modify->l_in_localport, QStringLiteral("8080"));
            modify->edCSLocalPort->setText(QStringLiteral("9090"));
            modify->btnYES->click();
        });
        window.NMODIFYMAPINFORMATIONClick();
        QVERIFY(modifyDialogSeen);
        // The sign-in again and the new client come after the dialog closed.
        QTRY_VERIFY_WITH_TIMEOUT(ClientCoreParts::Engine(*w.core)->cliTh() &&
                                     ClientCoreParts::Engine(*w.core)->cliTh() != first,
                                 10000);
        QVERIFY2(prompter.messages.isEmpty(), qPrintable(prompter.texts().join(QLatin1Char('|'))));

        const QString secondConfig = readText(paths.ClientIniFile());
        QVERIFY2(secondConfig.contains(QStringLiteral("local_port = 9090")), qPrintable(secondConfig));
        QVERIFY(!secondConfig.contains(QStringLiteral("local_port = 8080")));
        QCOMPARE(window.GridModel()->Cell(0, MappingTableModel::ColLocalPort), QStringLiteral("9090"));
        QTRY_COMPARE_WITH_TIMEOUT(
            window.StatusLog().Lines().filter(QStringLiteral("[alice_web] start proxy success")).size(), 2,
            10000);
        // The old client is gone: one client process of that name remains. (Checked
        // once the new client runs: before, the old one may still be counted while
        // its runner reaps it, and the new one may not be started yet.)
        QTRY_COMPARE_WITH_TIMEOUT(platform::GetProcessCountByName(AppPaths::ClientExeName().toStdString()), 1,
                                  5000);
    }
};

QTEST_MAIN(TestDialogSignInE2E)
#include "test_dialog_signin_e2e.moc"
