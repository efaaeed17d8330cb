// The frp client's words turned into causes a user can act on, and the marks
// that carry them.
#include "common/LiveFromOutput.h"
#include "model/ClientCause.h"
#include "model/MappingLiveState.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTest>

using namespace quillon;
using State = MappingLiveState::State;

Q_DECLARE_METATYPE(quillon::ClientCause)
Q_DECLARE_METATYPE(quillon::MappingLiveState::State)

namespace {

const QString Ssh = QStringLiteral("alice_ssh");
const QString Login = QStringLiteral(
    "2026/12/14 06:45:42 [I] [control.go:240] [02eac93ffadde2fa] login to server success, get run id "
    "[02eac93ffadde2fa], server udp port [0]\n");
const QString SshUp = QStringLiteral(
    "2026/12/14 06:45:42 [I] [control.go:165] [02eac93ffadde2fa] [alice_ssh] start proxy success\n");
const QString SshLocalDown =
    QStringLiteral("2026/12/14 06:45:44 [E] [proxy.go:438] [alice_ssh] connect to local service "
                   "[127.0.0.1:1] error: dial tcp 127.0.0.1:1: connect: connection refused\n");

} // namespace

class TestClientCause : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Lines frpc v0.16.1 printed against a real frps (terminal colours
    // removed), and Go's words for the same failures on Windows and for a
    // connection the kernel gave up on. The mapping alice_ssh is followed;
    // state: its mark after a login and the line.
    void clientLinesGiveCauses_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<State>("state");
        QTest::addColumn<ClientCause>("cause");
        const QString startError = QStringLiteral(
            "2026/12/14 06:45:42 [W] [control.go:163] [02eac93ffadde2fa] [alice_ssh] start error: ");
        const QString loginFailed =
            QStringLiteral("2026/12/14 06:45:49 [W] [control.go:109] login to server failed: ");
        const QString reconnectFailed = QStringLiteral(
            "2026/12/14 06:45:51 [W] [control.go:402] [6f81ee40f59318c6] reconnect to server error: ");

        QTest::newRow("port used by another mapping") << startError + QStringLiteral("port already used")
                                                      << State::Failed << ClientCause::RemotePortInUse;
        QTest::newRow("port held by another program on the relay")
            << startError + QStringLiteral("port unavailable") << State::Failed
            << ClientCause::RemotePortInUse;
        QTest::newRow("port outside the allowed ports") << startError + QStringLiteral("port not allowed")
                                                        << State::Failed << ClientCause::RemotePortNotAllowed;
        QTest::newRow("more ports than the relay allows")
            << startError + QStringLiteral("exceed the max_ports_per_client") << State::Failed
            << ClientCause::RemotePortNotAllowed;
        QTest::newRow("web address taken") << startError + QStringLiteral("router config conflict")
                                           << State::Failed << ClientCause::WebAddressInUse;
        QTest::newRow("token refused") << loginFailed + QStringLiteral("authorization failed")
                                       << State::Failed << ClientCause::TokenRefused;
        QTest::newRow("token refused, the error line before")
            << QStringLiteral("2026/12/14 06:45:42 [E] [control.go:230] authorization failed")
            << State::Waiting << ClientCause::TokenRefused;
        QTest::newRow("clock off") << loginFailed + QStringLiteral("authorization timeout") << State::Failed
                                   << ClientCause::ClockOff;
        QTest::newRow("relay refused")
            << loginFailed + QStringLiteral("dial tcp 127.0.0.1:1: connect: connection refused")
            << State::Failed << ClientCause::RelayRefused;
        QTest::newRow("relay refused a reconnect")
            << reconnectFailed + QStringLiteral("dial tcp 127.0.0.1:27000: connect: connection refused")
            << State::Failed << ClientCause::RelayRefused;
        QTest::newRow("relay refused, Windows")
            << loginFailed +
                   QStringLiteral("dial tcp 203.0.113.7:7000: connectex: No connection could be made "
                                  "because the target machine actively refused it.")
            << State::Failed << ClientCause::RelayRefused;
        QTest::newRow("relay silent")
            << loginFailed + QStringLiteral("i/o timeout") << State::Failed << ClientCause::RelayTimedOut;
        QTest::newRow("relay timed out")
            << loginFailed + QStringLiteral("dial tcp 203.0.113.7:7000: connect: connection timed out")
            << State::Failed << ClientCause::RelayTimedOut;
        QTest::newRow("relay timed out, Windows")
            << loginFailed +
                   QStringLiteral(
                       "dial tcp 203.0.113.7:7000: connectex: A connection attempt failed because the "
                       "connected party did not properly respond after a period of time, or "
                       "established connection failed because connected host has failed to respond.")
            << State::Failed << ClientCause::RelayTimedOut;
        QTest::newRow("relay name unknown")
            << loginFailed + QStringLiteral("lookup relay.nosuch.invalid on 10.255.255.53:53: no such host")
            << State::Failed << ClientCause::RelayNameNotFound;
        QTest::newRow("relay name unknown, Windows")
            << loginFailed + QStringLiteral("lookup relay.nosuch.invalid: no such host") << State::Failed
            << ClientCause::RelayNameNotFound;
        // Refused too, but by the local service: not the relay's fault.
        QTest::newRow("local service refused")
            << SshLocalDown.trimmed() << State::Waiting << ClientCause::LocalServiceDown;
        QTest::newRow("proxy up") << SshUp.trimmed() << State::Up << ClientCause::None;
        QTest::newRow("relay closed the sign-in")
            << loginFailed + QStringLiteral("EOF") << State::Failed << ClientCause::None;
        QTest::newRow("connection lost")
            << QStringLiteral("2026/12/14 06:45:51 [W] [control.go:281] [6f81ee40f59318c6] read error: EOF")
            << State::Waiting << ClientCause::None;
    }
    void clientLinesGiveCauses()
    {
        QFETCH(QString, line);
        QFETCH(State, state);
        QFETCH(ClientCause, cause);
        QCOMPARE(CauseOfClientWords(line), cause);

        // A failed mark carries the cause of its reason; any other mark
        // carries none from the client's words alone.
        test::LiveFromOutput live;
        live.Start({Ssh});
        live.Feed(Login + line + QLatin1Char('\n'));
        const MappingLiveState::Mark mark = live.MarkOf(Ssh);
        QCOMPARE(mark.state, state);
        QCOMPARE(mark.cause, state == State::Failed ? cause : ClientCause::None);
    }

    // frpc says so on every connection that finds the local service down;
    // only an up mapping is checked, once until the check was taken, and
    // the check's finding stays while the mapping stays up.
    void localServiceErrorsOfUpMappings()
    {
        test::LiveFromOutput live;
        live.Start({Ssh, QStringLiteral("ssh"), QStringLiteral("web")});
        live.Feed(SshLocalDown);
        QCOMPARE(live.TakeLocalErrors(), QStringList());

        QVERIFY(live.Feed(Login + SshUp));
        QVERIFY(!live.Feed(SshLocalDown + SshLocalDown));
        QCOMPARE(live.TakeLocalErrors(), QStringList{Ssh}); // not "ssh", which only ends the name
        QCOMPARE(live.TakeLocalErrors(), QStringList());

        QVERIFY(live.SetCause(Ssh, ClientCause::LocalServiceDown));
        QVERIFY(!live.SetCause(Ssh, ClientCause::LocalServiceDown));
        QVERIFY(!live.SetCause(QStringLiteral("web"), ClientCause::LocalServiceDown)); // still waiting
        QCOMPARE(live.MarkOf(QStringLiteral("web")).cause, ClientCause::None);
        QCOMPARE(live.MarkOf(Ssh).state, State::Up);
        QCOMPARE(live.MarkOf(Ssh).reason, QStringLiteral("start proxy success"));

        live.Feed(SshUp);
        QCOMPARE(live.MarkOf(Ssh).cause, ClientCause::LocalServiceDown);
        QVERIFY(live.Feed(QStringLiteral("2026/12/14 06:45:51 [I] [control.go:399] [6f81ee40f59318c6] try to "
                                         "reconnect to server...\n")));
        QCOMPARE(live.MarkOf(Ssh).cause, ClientCause::None);
        live.Feed(SshUp);
        QCOMPARE(live.MarkOf(Ssh).cause, ClientCause::None);
    }

    // Every cause has its own words (the two of the client's file are one
    // trouble to the user) and its own name in files, and reads back from it.
    void everyCauseIsSaidAndNamed()
    {
        QSet<QString> texts, keys;
        for (int c = int(ClientCause::None) + 1; c <= int(ClientCause::ClientFileBlocked); ++c) {
            const auto cause = ClientCause(c);
            QVERIFY2(!CauseText(cause).isEmpty(), qPrintable(QString::number(c)));
            texts << CauseText(cause);
            keys << CauseKey(cause);
            QCOMPARE(CauseFromKey(CauseKey(cause)), cause);
        }
        QCOMPARE(texts.size(), int(ClientCause::ClientFileBlocked) - 1);
        QCOMPARE(CauseText(ClientCause::ClientFileMissing), CauseText(ClientCause::ClientFileBlocked));
        QCOMPARE(keys.size(), int(ClientCause::ClientFileBlocked));
        QVERIFY(CauseText(ClientCause::None).isEmpty());
        QCOMPARE(CauseFromKey(u"a-cause-of-a-newer-program"), ClientCause::None);
        QVERIFY(CauseText(ClientCause::ClientFileMissing).contains(QStringLiteral("安全软件")));
        // Told with the file and the folder to allow, and without asking
        // for a new sign-in: the program tries again by itself.
        const QString file = QDir::cleanPath(QDir::tempPath() + QStringLiteral("/q/_quillonfc.exe"));
        const QString told = ClientFileCauseText(file);
        QVERIFY2(told.contains(QDir::toNativeSeparators(file)) &&
                     told.contains(QStringLiteral("文件夹 %1 加入排除项")
                                       .arg(QDir::toNativeSeparators(QFileInfo(file).absolutePath()))) &&
                     !told.contains(QStringLiteral("登录")),
                 qPrintable(told));
    }
};

QTEST_GUILESS_MAIN(TestClientCause)
#include "test_client_cause.moc"
