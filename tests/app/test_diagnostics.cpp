// The report for support, from the log window: what it tells, and that no
// secret of any source reaches it.
#include "common/MainWindowFixture.h"
#include "core/Diagnostics.h"
#include "dialogs/TfrmLog.h"
#include "platform/MachineIdentity.h"
#include "service/SessionState.h"
#include "support/RememberedLogin.h"
#include "support/StatusLines.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>
#include <QToolButton>

using namespace quillon;
using namespace quillon::test;

namespace {

const QString SessionPassword = QStringLiteral("SessionPw-Planted-31");
const QString RelayToken = QStringLiteral("RelayToken-Planted-32");
const QString CloudId = QStringLiteral("CloudGrant-Planted-33");
const QString UserId = QStringLiteral("UserGrant-Planted-34");
const QString Mac = QStringLiteral("0A-1B-2C-3D-4E-5F");
const QString DriveSerial = QStringLiteral("-1234567891");
const QString ComputerName = QStringLiteral("PLANTED-PC-35");
const QString RememberedPassword = QStringLiteral("Remembered-Planted-36");
const QString ServicePassword = QStringLiteral("SvcPass-Planted-37");
const QString QuotedToken = QStringLiteral("Unlisted-Token-38");
const QString QuotedPassword = QStringLiteral("Unlisted-Pw-39");

} // namespace

class TestDiagnostics : public QObject
{
    Q_OBJECT

    MainWindowFixture m_fixture;
    QString m_report;

private Q_SLOTS:
    void initTestCase()
    {
        // Every source the report reads: the settings (a service's
        // password, the remembered password), the session (passwords,
        // token, the sign-in's ids, the machine identity as sent) and the
        // status lines, which quote several of them.
        const QString set = QStringLiteral("CommunicationProtocol=http;HostName=127.0.0.1;Port=9;"
                                           "DSAuthenticationUser=svc;DSAuthenticationPassword=") +
                            ServicePassword;
        QFile ini(m_fixture.paths.SettingsFile());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[QUILLON_SERVICES]\r\nNatData=%1\r\nControl=%1\r\nPlatform=%1\r\n"
                                 "PublicIpUrl=http://127.0.0.1:9/\r\nConnectivityUrl=http://127.0.0.1:9/\r\n")
                      .arg(set)
                      .toUtf8());
        ini.close();
        RememberedLogin(m_fixture.paths.SettingsFile(), nullptr)
            .Write(QStringLiteral("alice"), RememberedPassword, true);
        m_fixture.core = std::make_unique<ClientCore>(m_fixture.paths, nullptr);
        MainWindowOptions options;
        options.prompter = &m_fixture.prompter;
        options.clock = m_fixture.clock;
        m_fixture.window = std::make_unique<TfrmMainClient>(*m_fixture.core, options);

        SessionState& session = ClientCoreParts::Session(*m_fixture.core);
        session.SetSessionPassword(SessionPassword);
        session.SetRelayPrivilegeToken(RelayToken);
        session.SetSessionCloudId(CloudId);
        session.SetSessionUserId(UserId);
        session.SetMachineMAC(Mac);
        session.SetMachineDriveSerial(DriveSerial);
        session.SetMachineComputerName(ComputerName);
        StatusHub& hub = m_fixture.core->Hub();
        hub.PublishStatus(QStringLiteral("signing in with ") + SessionPassword);
        hub.PublishStatus(QStringLiteral("privilege_token = ") + RelayToken);
        hub.PublishStatus(QStringLiteral("grant ") + CloudId.toLower() + QLatin1Char(' ') + UserId);
        hub.PublishStatus(QStringLiteral("adapter ") +
                          QString(Mac).replace(QLatin1Char('-'), QLatin1Char(':')).toLower());
        hub.PublishStatus(QStringLiteral("volume ") + DriveSerial + QStringLiteral(" on ") +
                          ComputerName.toLower());
        hub.PublishStatus(QStringLiteral("remembered ") + RememberedPassword + QStringLiteral(" service ") +
                          ServicePassword);
        hub.PublishStatus(QStringLiteral("privilege_token = ") + QuotedToken + QStringLiteral(" password=") +
                          QuotedPassword);
        for (int i = 0; i < 600; ++i)
            hub.PublishStatus(QStringLiteral("status-%1|").arg(i, 4, 10, QLatin1Char('0')));
        QCoreApplication::processEvents();
        m_report = m_fixture.window->DiagnosticsText();
    }

    void noSecretShows_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::newRow("session password") << SessionPassword;
        QTest::newRow("relay token") << RelayToken;
        QTest::newRow("sign-in cloud id") << CloudId;
        QTest::newRow("sign-in user id") << UserId;
        QTest::newRow("MAC") << Mac;
        QTest::newRow("MAC with colons") << QString(Mac).replace(QLatin1Char('-'), QLatin1Char(':'));
        QTest::newRow("drive serial") << DriveSerial;
        QTest::newRow("computer name") << ComputerName;
        QTest::newRow("remembered password") << RememberedPassword;
        QTest::newRow("service password") << ServicePassword;
        QTest::newRow("token only a line quotes") << QuotedToken;
        QTest::newRow("password only a line quotes") << QuotedPassword;
        const QString host = QString::fromStdString(platform::MachineComputerName());
        if (host.size() >= Diagnostics::MinSecretLength)
            QTest::newRow("this machine's name") << host;
        const QString mac = QString::fromStdString(platform::MachineMac());
        if (!mac.isEmpty())
            QTest::newRow("this machine's MAC") << mac;
    }
    void noSecretShows()
    {
        QFETCH(QString, secret);
        QVERIFY2(!m_report.contains(secret, Qt::CaseInsensitive), qPrintable(secret));
    }

    void reportTellsWhatSupportNeeds()
    {
        QVERIFY(m_report.contains(Diagnostics::DefaultVersion()));
        QVERIFY(m_report.contains(QStringLiteral("系统: ")));
        QVERIFY(m_report.contains(QStringLiteral("隧道: ") +
                                  m_fixture.window->findChild<QLabel*>(QStringLiteral("SBPanel1"))->text()));
        QVERIFY(m_report.contains(QStringLiteral("NAT 数据服务: http://127.0.0.1:9/")));
        // The last 500 status lines, no more.
        QVERIFY(m_report.contains(QStringLiteral("最近 500 条状态:")));
        QVERIFY(m_report.contains(QStringLiteral("status-0599|")));
        QVERIFY(m_report.contains(QStringLiteral("status-0100|")));
        QVERIFY(!m_report.contains(QStringLiteral("status-0099|")));
        QVERIFY(!m_report.contains(QStringLiteral("svc:")));
    }

    void logWindowCopiesAndSaves()
    {
        StatusLines lines;
        TfrmLog log(lines, nullptr, [this] { return m_fixture.window->DiagnosticsText(); });
        auto* copy = log.findChild<QToolButton*>(QStringLiteral("BCOPYDIAGNOSTICS"));
        auto* save = log.findChild<QToolButton*>(QStringLiteral("BSAVELOG"));
        QVERIFY(copy && save);
        QCOMPARE(copy->text(), QStringLiteral("复制诊断信息"));
        QCOMPARE(save->text(), QStringLiteral("保存日志…"));
        log.show();
        QTest::mouseClick(copy, Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), m_report);

        const QString file = m_fixture.dir.filePath(QStringLiteral("report.txt"));
        log.chooseSaveFile = [file](QWidget*) { return file; };
        QTest::mouseClick(save, Qt::LeftButton);
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(saved.readAll()), m_report);

        // Without a report the window has only its three buttons.
        TfrmLog plain(lines);
        QVERIFY(!plain.findChild<QToolButton*>(QStringLiteral("BCOPYDIAGNOSTICS")));
    }
};

QTEST_MAIN(TestDiagnostics)
#include "test_diagnostics.moc"
