// The session operations against the real back end (success, refusal, the
// list replacement) and against servers of the test's own for what goes wrong
// (unreachable flag, errors mid-call); heartbeat, availability and the
// public-address fetch.
#include "MiniHttpServer.h"
#include "ServiceFixture.h"
#include "common/BackendProcess.h"
#include "service/PublicAddress.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"
#include "service/SignInSequence.h"

#include <QTest>
#include <memory>
#include <tuple>

using namespace quillon;
using test::BackendProcess;
using test::MiniHttpServer;

namespace {

// Settings with only the NAT data connection filled in and everything else left at its default.
// Used to point the operations at a local server.
ServiceSettings natDataAt(const ConnectionSettingsSet& set)
{
    ServiceSettings s;
    s.natData = set;
    return s;
}

// Every request gets the same status and body, both copied into the handler.
MiniHttpServer::Handler fixed(int status, const QByteArray& body)
{
    return [=](const MiniHttpServer::Request&) { return MiniHttpServer::answer(status, body); };
}

} // namespace

class TestSessionOperations : public QObject
{
    Q_OBJECT

    BackendProcess m_backend{QStringLiteral(QUILLON_BACKEND)};
    // Connection settings for the back end, taken from its own service settings in initTestCase
    // and shared by every test that uses it.
    ServiceSettings m_settings;
    // Stands in for the relay: the sign-in probes it with a TCP connect.
    std::unique_ptr<MiniHttpServer> m_relay;

    // The sign-in sequence as the callers run it; hint is the login's.
    bool signIn(SessionOperations& ops, const QString& name, const QString& pw, QString& hint)
    {
        // The sequence leaves the session's mapping table alone, so this helper stores the table
        // itself, and only on success, as the callers do.
        const SignInSequence::Result result = SignInSequence(ops, ops.Session()).Run(name, pw);
        hint = result.loginHint;
        if (result.Ok())
            ops.Session().SetMappings(result.mappings);
        return result.Ok();
    }

private Q_SLOTS:
    // Starts the back end once for the whole class and registers the relay, the accounts and the
    // mappings the tests share.
    void initTestCase()
    {
        // The relay only has to accept TCP connects; its HTTP answer is never read.
        m_relay = std::make_unique<MiniHttpServer>(fixed(404, {}));
        QVERIFY(m_backend.start(QStringLiteral("natuser"), QStringLiteral("natpw")));
        // Relay r1 points at the local listener with privilege token "tok", which
        // signInFillsTheSession expects to find in the session.
        QVERIFY(m_backend.addRelay(QStringLiteral("r1"), QStringLiteral("relay one"),
                                   QStringLiteral("127.0.0.1"), m_relay->port(), QStringLiteral("tok")));
        QVERIFY(
            !m_backend.addAccount(QStringLiteral("alice"), QStringLiteral("secret1"), QStringLiteral("r1"))
                 .isEmpty());
        // bob shares alice's relay but has no mappings, which gives tableReplacedOnlyOnSuccess its
        // empty list.
        QVERIFY(!m_backend.addAccount(QStringLiteral("bob"), QStringLiteral("secret1"), QStringLiteral("r1"))
                     .isEmpty());
        BackendProcess::Mapping m;
        m.account = QStringLiteral("alice");
        m.type = QStringLiteral("tcp");
        m.localPort = 22;
        // Two mappings for alice whose names and memos contain a blank, a comma and double quotes.
        // This tests the round trip through the delimited columns end to end.
        for (const auto& [srv, cs, memo] :
             {std::tuple{"ssh_a", "ssh box", "my pc"}, std::tuple{"web_a", "web,site", "say \"hi\""}}) {
            m.nameSrv = QString::fromUtf8(srv);
            m.nameCs = QString::fromUtf8(cs);
            m.memo = QString::fromUtf8(memo);
            // Each pass raises remotePort by 6001, so the two mappings get different remote ports.
            m.remotePort += 6001;
            QVERIFY2(!m_backend.addMapping(m).isEmpty(), qPrintable(m_backend.lastError()));
        }
        // Every later test that uses m_settings talks to this back end.
        m_settings = test::SettingsFromSection(m_backend.serviceSettings());
    }

    void signInFillsTheSession()
    {
        SessionState session;
        SessionOperations ops(session, m_settings);
        ops.InitMachineIdentity();
        // Without this mark the operations make no calls at all, as
        // unreachableServiceMakesNoTraffic shows.
        session.MarkServicesReachable();
        QString hint;
        QVERIFY2(signIn(ops, QStringLiteral("alice"), QStringLiteral("secret1"), hint), qPrintable(hint));
        // The cloud id is the relay that alice was added to.
        QCOMPARE(session.SessionCloudId(), QStringLiteral("r1"));
        QVERIFY(!session.SessionUserId().isEmpty());
        QCOMPARE(session.RelayName(), QStringLiteral("relay one"));
        // The relay details that sign-in stored match what initTestCase registered.
        QCOMPARE(session.RelayListenPort(), QString::number(m_relay->port()));
        QCOMPARE(session.RelayPrivilegeToken(), QStringLiteral("tok"));
        const MappingTable& t = session.Mappings();
        // Collects one field across all mappings through a pointer to member. For example,
        // &Mapping::memo gives {"my pc", "say \"hi\""}.
        const auto column = [&t](QString Mapping::*field) {
            QStringList values;
            for (const Mapping& m : t.mappings)
                values << m.*field;
            return values;
        };
        QCOMPARE(t.ListedCount(), 2);
        QVERIFY(!t.damage);
        QCOMPARE(column(&Mapping::natNameSrv), (QStringList{"ssh_a", "web_a"}));
        // Entries with a comma, a blank or a quote come back whole.
        QCOMPARE(column(&Mapping::natNameCs), (QStringList{"ssh box", "web,site"}));
        QCOMPARE(column(&Mapping::memo), (QStringList{"my pc", "say \"hi\""}));
        QCOMPARE(column(&Mapping::localPort), (QStringList{"22", "22"}));

        // The sequence keeps the credentials; then the other operations work.
        QCOMPARE(session.SessionUserName(), QStringLiteral("alice"));
        QCOMPARE(session.SessionPassword(), QStringLiteral("secret1"));
        // Renames the first mapping. The next call, which gives the same mapping another name, is
        // refused. Both calls set a hint.
        QVERIFY(ops.NAT_DATA_ModUserNat_CLIENT(t.mappings.at(0).id, session.SessionUserId(),
                                               QStringLiteral("ssh box 2"), QStringLiteral("10.0.0.2"),
                                               QString(), QStringLiteral("2222"), QString(), hint));
        QVERIFY(!hint.isEmpty());
        QVERIFY(!ops.NAT_DATA_ModUserNat_CLIENT(t.mappings.at(0).id, session.SessionUserId(),
                                                QStringLiteral("ssh"), QStringLiteral("10.0.0.2"), QString(),
                                                QStringLiteral("2222"), QString(), hint));
        QVERIFY(!hint.isEmpty());
        // The password round trip: secret1 to secret9 works. A second change from secret1 fails
        // because the password is now secret9. The last change restores secret1, which every later
        // sign-in as alice depends on.
        QVERIFY(ops.NAT_DATA_ModUserPWD_CLIENT(QStringLiteral("secret1"), QStringLiteral("secret9"), hint));
        QVERIFY(!ops.NAT_DATA_ModUserPWD_CLIENT(QStringLiteral("secret1"), QStringLiteral("secret8"), hint));
        QVERIFY(ops.NAT_DATA_ModUserPWD_CLIENT(QStringLiteral("secret9"), QStringLiteral("secret1"), hint));
        QVERIFY(ops.NAT_DATA_UserAvailable_CLIENT());
        const QString userId = session.SessionUserId();
        // Logout succeeds on the back end, yet the ids stay set locally.
        QVERIFY(ops.NAT_DATA_UserLogout_CLIENT());
        // Logout changes nothing locally.
        QCOMPARE(session.SessionUserId(), userId);
        QCOMPARE(session.SessionCloudId(), QStringLiteral("r1"));
        // The back end's listing names this machine, so the identity set by InitMachineIdentity
        // reached the back end.
        QVERIFY(m_backend.list().contains(session.MachineComputerName()));
    }

    void refusedLoginEmptiesTheIds()
    {
        SessionState session;
        SessionOperations ops(session, m_settings);
        session.MarkServicesReachable();
        // Both ids start as "old" so the checks prove the refused login cleared them.
        session.SetSessionCloudId(QStringLiteral("old"));
        session.SetSessionUserId(QStringLiteral("old"));
        QString hint;
        QVERIFY(!ops.NAT_DATA_UserLogin_CLIENT(QStringLiteral("alice"), QStringLiteral("wrong"), hint));
        QVERIFY(session.SessionCloudId().isEmpty());
        QVERIFY(session.SessionUserId().isEmpty());
        QVERIFY(!hint.isEmpty());
        // A refusal carries the service's own hint, not either of the two network hints.
        QVERIFY(hint != NetworkErrorHint && hint != NetworkDownHint);
    }

    // Each failing step ends the sequence, is named in the result and leaves
    // the session's credentials as they were.
    void signInSequenceStopsAtTheFailingStep_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("relayReachable");
        QTest::addColumn<int>("failed");
        // Each row names the step expected to fail; Done means no step failed.
        QTest::newRow("refused login") << "wrong" << true << int(SignInSequence::Step::Login);
        QTest::newRow("relay unreachable") << "secret1" << false << int(SignInSequence::Step::RelayProbe);
        QTest::newRow("all steps") << "secret1" << true << int(SignInSequence::Step::Done);
    }
    void signInSequenceStopsAtTheFailingStep()
    {
        QFETCH(QString, password);
        QFETCH(bool, relayReachable);
        QFETCH(int, failed);
        SessionState session;
        SessionOperations ops(session, m_settings);
        session.MarkServicesReachable();
        session.SetSessionUserName(QStringLiteral("before"));
        session.SetSessionPassword(QStringLiteral("before"));
        QString probedHost;
        int probedPort = 0;
        // The relay probe is replaced so a row can make the relay unreachable. It records the host
        // and port it was sent to.
        SignInSequence sequence(ops, session, [&](const QString& host, int port, const TunnelProxy&) {
            probedHost = host;
            probedPort = port;
            return relayReachable ? RelayReach::Reached : RelayReach::Unreachable;
        });

        const SignInSequence::Result result = sequence.Run(QStringLiteral("alice"), password);
        QCOMPARE(int(result.failed), failed);
        QCOMPARE(result.Ok(), failed == int(SignInSequence::Step::Done));
        if (result.failed == SignInSequence::Step::Login) {
            QVERIFY(!result.loginHint.isEmpty());
            // A probed port still at 0 means the probe was never called after the refused login.
            QCOMPARE(probedPort, 0);
        } else {
            // The probe went to the relay the details named.
            QCOMPARE(probedHost, QStringLiteral("127.0.0.1"));
            QCOMPARE(probedPort, m_relay->port());
        }
        const bool stored = result.Ok();
        // Credentials are stored only when every step passed; otherwise the "before" values
        // remain.
        QCOMPARE(session.SessionUserName(), stored ? QStringLiteral("alice") : QStringLiteral("before"));
        QCOMPARE(session.SessionPassword(), stored ? password : QStringLiteral("before"));
        // The table comes with the result; the sequence leaves the session's alone.
        QCOMPARE(result.mappings.ListedCount(), stored ? 2 : 0);
        QCOMPARE(session.Mappings().ListedCount(), 0);
    }

    void tableReplacedOnlyOnSuccess()
    {
        SessionState session;
        SessionOperations ops(session, m_settings);
        session.MarkServicesReachable();
        QString hint;
        QVERIFY(signIn(ops, QStringLiteral("alice"), QStringLiteral("secret1"), hint));
        const auto idsOf = [](const MappingTable& t) {
            QStringList ids;
            for (const Mapping& m : t.mappings)
                ids << m.id;
            return ids;
        };
        // A copy, so the later calls can fill or keep it without touching the session's table.
        MappingTable out = session.Mappings();
        const QStringList ids = idsOf(out);
        QCOMPARE(ids.size(), 2);

        // The service says no (another account's id): the table stays.
        QVERIFY(ops.NAT_DATA_UserLogin_CLIENT(QStringLiteral("bob"), QStringLiteral("secret1"), hint));
        // From here on the session holds bob's ids. This user id is one the back end refuses, with
        // a hint, and out keeps alice's two ids.
        QVERIFY(
            !ops.NAT_DATA_GetUserNatList_CLIENT(QStringLiteral("r1"), QStringLiteral("999999"), hint, out));
        QVERIFY(!hint.isEmpty());
        QCOMPARE(idsOf(out), ids);

        // An error mid-call: the table stays too.
        MiniHttpServer broken(fixed(500, "{\"error\":\"database gone\"}"));
        // A second operations object on the same session, pointed at a server that always answers
        // 500.
        SessionOperations failing(session, natDataAt(test::SetForPort(broken.port())));
        hint = QStringLiteral("old");
        QVERIFY(!failing.NAT_DATA_GetUserNatList_CLIENT(QStringLiteral("r1"), session.SessionUserId(), hint,
                                                        out));
        // The hint is emptied before the call and the error leaves it empty, while out stays
        // untouched.
        QVERIFY(hint.isEmpty());
        QCOMPARE(idsOf(out), ids);

        // Bob signed in successfully and has no mapping: an empty table. The
        // session's table is the caller's to replace.
        QVERIFY(
            ops.NAT_DATA_GetUserNatList_CLIENT(session.SessionCloudId(), session.SessionUserId(), hint, out));
        QCOMPARE(out.ListedCount(), 0);
        QVERIFY(out.mappings.isEmpty());
        // The call filled only out; the session still lists alice's ids.
        QCOMPARE(idsOf(session.Mappings()), ids);
    }

    void unreachableServiceMakesNoTraffic()
    {
        MiniHttpServer server(fixed(200, "{\"result\":[true]}"));
        SessionState session;
        // The settings point at a live server, but the session is not marked reachable, so nothing
        // may connect until it is.
        SessionOperations ops(session, natDataAt(test::SetForPort(server.port())));
        session.SetSessionCloudId(QStringLiteral("keep"));
        session.SetRelayIPv4(QStringLiteral("keep"));
        QString hint = QStringLiteral("old");
        QVERIFY(!ops.NAT_DATA_UserLogin_CLIENT(QStringLiteral("alice"), QStringLiteral("secret1"), hint));
        // A fixed hint for an unreachable service. The cloud id keeps its value because the call
        // is never made.
        QCOMPARE(hint, QStringLiteral("网络不通！请检查！"));
        QCOMPARE(session.SessionCloudId(), QStringLiteral("keep"));
        hint = QStringLiteral("old");
        QVERIFY(!ops.NAT_DATA_GetCloudDetail_CLIENT(QStringLiteral("r1"), hint));
        // GetCloudDetail leaves even the hint untouched in this state.
        QCOMPARE(hint, QStringLiteral("old"));
        QCOMPARE(session.RelayIPv4(), QStringLiteral("keep"));
        MappingTable table;
        QVERIFY(!ops.NAT_DATA_GetUserNatList_CLIENT(QString(), QString(), hint, table));
        QVERIFY(!ops.NAT_DATA_ModUserNat_CLIENT({}, {}, {}, {}, {}, {}, {}, hint));
        QVERIFY(!ops.NAT_DATA_ModUserPWD_CLIENT({}, {}, hint));
        QVERIFY(!ops.NAT_DATA_UserLogout_CLIENT());
        // The account check still reports true, since only the service's own answer can make it
        // false.
        QVERIFY(ops.NAT_DATA_UserAvailable_CLIENT());
        ops.NAT_DATA_HeartBeatfromYUN_CLIENT();
        // The heartbeat runs on its own thread, and the wait gives it time to connect if it were
        // going to.
        QTest::qWait(300);
        QCOMPARE(server.connections(), 0);

        // The same heartbeat once the service is reachable does connect, and
        // sends the session's values.
        session.MarkServicesReachable();
        session.SetSessionUserId(QStringLiteral("42"));
        ops.NAT_DATA_HeartBeatfromYUN_CLIENT();
        // Polled, because the heartbeat sends from its own thread.
        QTRY_COMPARE(server.requests().size(), std::size_t(1));
        QVERIFY(server.requests().front().target.contains("Orvel_Tessel_HeartBeat_Client"));
        // The session's user id "42" is among the parameters sent.
        QVERIFY(server.requests().front().body.contains("\"42\""));

        // Before any sign-in the account check sends an empty user id.
        session.SetSessionUserId(QString());
        QVERIFY(ops.NAT_DATA_UserAvailable_CLIENT());
        // The whole body is a single parameter that is an empty string.
        QCOMPARE(server.requests().back().body, QByteArray("{\"_parameters\":[\"\"]}"));
    }

    void errorsMidCall_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Three ways a call can fail once it is made: an error status, a non-JSON body, or a
        // result with the wrong number of values. All three give the same hint.
        QTest::newRow("server error") << 500 << QByteArray("{\"error\":\"boom\"}");
        QTest::newRow("not JSON") << 200 << QByteArray("<html/>");
        QTest::newRow("wrong count") << 200 << QByteArray("{\"result\":[\"c\",\"u\",true]}");
    }
    void errorsMidCall()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        MiniHttpServer server(fixed(status, body));
        SessionState session;
        SessionOperations ops(session, natDataAt(test::SetForPort(server.port())));
        session.MarkServicesReachable();
        session.SetSessionCloudId(QStringLiteral("old"));
        session.SetSessionUserId(QStringLiteral("old"));
        session.SetRelayPrivilegeToken(QStringLiteral("old"));
        QString hint;
        QVERIFY(!ops.NAT_DATA_UserLogin_CLIENT(QStringLiteral("alice"), QStringLiteral("secret1"), hint));
        QCOMPARE(hint, QStringLiteral("网络访问异常！请稍后再试！"));
        // The call was reached: its outputs were emptied before it.
        QVERIFY(session.SessionCloudId().isEmpty());
        QVERIFY(session.SessionUserId().isEmpty());
        hint = QStringLiteral("old");
        QVERIFY(!ops.NAT_DATA_GetCloudDetail_CLIENT(QStringLiteral("r1"), hint));
        // Both the hint and the relay token are emptied by the failed call.
        QVERIFY(hint.isEmpty());
        QVERIFY(session.RelayPrivilegeToken().isEmpty());
        QVERIFY(!ops.NAT_DATA_ModUserPWD_CLIENT(QStringLiteral("a"), QStringLiteral("b"), hint));
        QVERIFY(!ops.NAT_DATA_UserLogout_CLIENT());
        // Only the service's own "no" counts for the account check.
        QVERIFY(ops.NAT_DATA_UserAvailable_CLIENT());
    }

    void connectionThatCannotOpenKeepsOutputs()
    {
        SessionState session;
        // The driver name NoSuchDriver keeps the connection from opening, so the failure comes
        // before the call.
        SessionOperations ops(session, natDataAt(test::SetFromLines({QStringLiteral("HostName=127.0.0.1")},
                                                                    QStringLiteral("NoSuchDriver"))));
        session.MarkServicesReachable();
        session.SetSessionCloudId(QStringLiteral("old"));
        QString hint;
        QVERIFY(!ops.NAT_DATA_UserLogin_CLIENT(QStringLiteral("alice"), QStringLiteral("secret1"), hint));
        // The hint is the same as for a failure mid-call, but unlike in errorsMidCall, the cloud
        // id keeps "old".
        QCOMPARE(hint, QStringLiteral("网络访问异常！请稍后再试！"));
        QCOMPARE(session.SessionCloudId(), QStringLiteral("old"));
    }

    void serviceDown()
    {
        SessionState session;
        // Nothing listens on closedPort, so every connect is refused.
        SessionOperations ops(session, natDataAt(test::SetForPort(MiniHttpServer::closedPort())));
        session.MarkServicesReachable();
        QString hint;
        QVERIFY(!ops.NAT_DATA_UserLogin_CLIENT(QStringLiteral("alice"), QStringLiteral("secret1"), hint));
        QCOMPARE(hint, QStringLiteral("网络访问异常！请稍后再试！"));
        QVERIFY(ops.NAT_DATA_UserAvailable_CLIENT());
        // A failing heartbeat changes nothing.
        session.SetSessionUserId(QStringLiteral("7"));
        ops.NAT_DATA_HeartBeatfromYUN_CLIENT();
        // Gives the heartbeat thread time to fail before the user id is checked.
        QTest::qWait(200);
        QCOMPARE(session.SessionUserId(), QStringLiteral("7"));
    }

    void availabilityFalseOnlyFromTheService()
    {
        SessionState session;
        SessionOperations ops(session, m_settings);
        session.MarkServicesReachable();
        QString hint;
        // carol is added here only so that disabling her touches no account the other tests sign
        // in with.
        QVERIFY(
            !m_backend.addAccount(QStringLiteral("carol"), QStringLiteral("secret1"), QStringLiteral("r1"))
                 .isEmpty());
        QVERIFY(ops.NAT_DATA_UserLogin_CLIENT(QStringLiteral("carol"), QStringLiteral("secret1"), hint));
        QVERIFY(ops.NAT_DATA_UserAvailable_CLIENT());
        QVERIFY(m_backend.disableAccount(QStringLiteral("carol")));
        // Once the back end disables the account, the check turns false.
        QVERIFY(!ops.NAT_DATA_UserAvailable_CLIENT());
    }

    void heartbeatReachesTheBackend()
    {
        SessionState session;
        SessionOperations ops(session, m_settings);
        session.MarkServicesReachable();
        session.SetMachineMAC(QStringLiteral("0A-0B-0C-0D-0E-0F"));
        QString hint;
        QVERIFY(ops.NAT_DATA_UserLogin_CLIENT(QStringLiteral("alice"), QStringLiteral("secret1"), hint));
        // Reads the heartbeat count from the back end's listing: the last word before "
        // heartbeats". For example, "... 3 heartbeats" gives 3.
        const auto heartbeats = [this] {
            const QString l = m_backend.list();
            const qsizetype at = l.indexOf(QLatin1String(" heartbeats"));
            return l.left(at).section(QLatin1Char(' '), -1).toInt();
        };
        const int before = heartbeats();
        ops.NAT_DATA_HeartBeatfromYUN_CLIENT();
        // Polled, because the heartbeat is sent from another thread.
        QTRY_COMPARE(heartbeats(), before + 1);
    }

    // The heartbeat runs on a thread nobody waits for; the session may end (its
    // state and operations destroyed) while heartbeats are still starting. A
    // late thread must send nothing rather than read a session that is gone;
    // the sanitizer runs turn a read after the end into a failure.
    void heartbeatsOutliveTheSession()
    {
        MiniHttpServer server(fixed(200, "{\"result\":[true]}"));
        const ServiceSettings settings = natDataAt(test::SetForPort(server.port()));
        // 50 rounds of 2 heartbeats each, so at most 100 requests can arrive.
        constexpr int Rounds = 50, PerRound = 2;
        for (int round = 0; round < Rounds; ++round) {
            auto session = std::make_unique<SessionState>();
            auto ops = std::make_unique<SessionOperations>(*session, settings);
            session->MarkServicesReachable();
            session->SetSessionUserId(QStringLiteral("42"));
            for (int i = 0; i < PerRound; ++i)
                ops->NAT_DATA_HeartBeatfromYUN_CLIENT();
            // The owners' order: operations first, then the state.
            ops.reset();
            // The state goes last, after the operations built on it.
            session.reset();
        }
        // Wait until the threads that still got to the session have sent.
        int last = -1;
        // Waits until the connection count stays the same for five polls 100 ms apart, counting
        // the late threads as finished after that.
        for (int quiet = 0; quiet < 5; quiet = server.connections() == last ? quiet + 1 : 0) {
            last = server.connections();
            QTest::qWait(100);
        }
        const auto requests = server.requests();
        // Late threads may send nothing, so fewer than 100 requests is fine. More would mean extra
        // sends.
        QVERIFY(requests.size() <= std::size_t(Rounds * PerRound));
        for (const auto& r : requests) {
            QVERIFY(r.target.contains("Orvel_Tessel_HeartBeat_Client"));
            // Every request that did go out read the live session, whose user id was "42".
            QVERIFY2(r.body.startsWith("{\"_parameters\":[\"42\""), r.body.constData());
        }
    }

    void publicAddress()
    {
        MiniHttpServer ipService(fixed(200, "203.0.113.7\r\n"));
        const QString url = QStringLiteral("http://127.0.0.1:%1/ip").arg(ipService.port());
        // The body exactly as received, line break included.
        QCOMPARE(FetchPublicIP(url, url), QStringLiteral("203.0.113.7\r\n"));

        // No connectivity: no fetch at all.
        const int before = int(ipService.requests().size());
        // When the first URL cannot be reached, the second is never requested, so the request
        // count stays the same.
        QCOMPARE(FetchPublicIP(QStringLiteral("http://127.0.0.1:%1/").arg(MiniHttpServer::closedPort()), url),
                 QString());
        QCOMPARE(int(ipService.requests().size()), before);

        // A 404 counts as a failure even though the body looks like an address.
        MiniHttpServer notFound(fixed(404, "203.0.113.7"));
        const QString bad = QStringLiteral("http://127.0.0.1:%1/ip").arg(notFound.port());
        QCOMPARE(FetchPublicIP(bad, bad), QString());
    }

    void publicAddressOncePerProcess()
    {
        // The IP URL and the connectivity URL both point at the same server.
        MiniHttpServer ipService(fixed(200, "198.51.100.1\n"));
        const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(ipService.port());
        ServiceSettings s;
        s.publicIpUrl = url;
        s.connectivityUrl = url;
        SessionState session;
        SessionOperations ops(session, s);
        // Two calls are made, yet the count below expects only one GET to reach the server.
        ops.MyGetNetPublicIP();
        ops.MyGetNetPublicIP();
        // Polled until the address arrives; it is stored with its line break.
        QTRY_COMPARE(session.PublicIP(), QStringLiteral("198.51.100.1\n"));
        // An extra wait so that a second fetch, if one were started, would have time to arrive.
        QTest::qWait(200);
        // Only GET requests are counted, so requests with other methods to the same URL don't
        // change the total.
        int gets = 0;
        for (const auto& r : ipService.requests())
            gets += r.method == "GET" ? 1 : 0;
        QCOMPARE(gets, 1);
    }
};

QTEST_GUILESS_MAIN(TestSessionOperations)
#include "test_session_operations.moc"
