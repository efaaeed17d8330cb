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
#include <QUrl>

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
// A proxy login the sign-in resolved, with characters a web address encodes.
const QString ProxyUser = QStringLiteral("puser");
const QString ProxyPassword = QStringLiteral("Pr0xy/Pass@Planted 40");
// A proxy login only the environment holds, its password too short to hide
// wherever it stands.
const QString EnvProxyPassword = QStringLiteral("q7");

} // namespace

class TestDiagnostics : public QObject
{
    Q_OBJECT

    MainWindowFixture m_fixture;
    QString m_report;
    int m_quotingLines = 0;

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
        qputenv("https_proxy",
                QStringLiteral("http://envuser:%1@127.0.0.1:3128").arg(EnvProxyPassword).toUtf8());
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
        const TunnelProxy proxy{QStringLiteral("127.0.0.1"), 3128, ProxyUser, ProxyPassword};
        session.SetRelayProxy(proxy);
        // Lines that quote secrets come last, so that they are among the
        // last status lines the report keeps.
        QStringList quoting{
            QStringLiteral("signing in with ") + SessionPassword,
            QStringLiteral("privilege_token = ") + RelayToken,
            QStringLiteral("grant ") + CloudId.toLower() + QLatin1Char(' ') + UserId,
            QStringLiteral("adapter ") + QString(Mac).replace(QLatin1Char('-'), QLatin1Char(':')).toLower(),
            QStringLiteral("volume ") + DriveSerial + QStringLiteral(" on ") + ComputerName.toLower(),
            QStringLiteral("remembered ") + RememberedPassword + QStringLiteral(" service ") +
                ServicePassword,
            QStringLiteral("privilege_token = ") + QuotedToken + QStringLiteral(" password=") +
                QuotedPassword,
            // What a tunnel client prints of a proxy address it cannot
            // use, and a login written out as a header.
            QStringLiteral("parse proxy url failed: ") + proxy.Url() + QStringLiteral("/x"),
            QStringLiteral("Proxy-Authorization: Basic ") +
                QString::fromLatin1((ProxyUser + QLatin1Char(':') + ProxyPassword).toUtf8().toBase64()),
            QStringLiteral("proxy password %1, encoded %2")
                .arg(ProxyPassword, QString::fromLatin1(ProxyPassword.toUtf8().toBase64())),
            QStringLiteral("env proxy http://envuser:%1@127.0.0.1:3128 password=%1").arg(EnvProxyPassword)};
        StatusHub& hub = m_fixture.core->Hub();
        for (int i = 0; i < 600; ++i)
            hub.PublishStatus(QStringLiteral("status-%1|").arg(i, 4, 10, QLatin1Char('0')));
        for (const QString& line : quoting)
            hub.PublishStatus(line);
        m_quotingLines = int(quoting.size());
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
        QTest::newRow("proxy password") << ProxyPassword;
        QTest::newRow("proxy password, percent-encoded")
            << QString::fromLatin1(QUrl::toPercentEncoding(ProxyPassword));
        QTest::newRow("proxy password, Base64") << QString::fromLatin1(ProxyPassword.toUtf8().toBase64());
        QTest::newRow("proxy login, Base64")
            << QString::fromLatin1((ProxyUser + QLatin1Char(':') + ProxyPassword).toUtf8().toBase64());
        QTest::newRow("short proxy password in an address") << QStringLiteral(":%1@").arg(EnvProxyPassword);
        QTest::newRow("short proxy password quoted") << QStringLiteral("=%1").arg(EnvProxyPassword);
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
        const int first = 100 + m_quotingLines;
        QVERIFY(m_report.contains(QStringLiteral("status-%1|").arg(first, 4, 10, QLatin1Char('0'))));
        QVERIFY(!m_report.contains(QStringLiteral("status-%1|").arg(first - 1, 4, 10, QLatin1Char('0'))));
        // The lines that quoted secrets are there, without them; the report
        // says what it may have left.
        QVERIFY2(
            m_report.contains(QStringLiteral("parse proxy url failed: http://puser:***@127.0.0.1:3128/x")),
            qPrintable(m_report));
        QVERIFY(m_report.contains(QStringLiteral("privilege_token = *** password=***")));
        QVERIFY(m_report.contains(QStringLiteral("env proxy http://***@127.0.0.1:3128 password=***")));
        QVERIFY(m_report.contains(QStringLiteral("少于 4 个字符的密码")));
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
