// Several quillon-backend replicas on one PostgreSQL server (a cluster this
// test makes in a temporary folder): a client served by any of them, a
// database that goes away and comes back while they serve, and databases that
// cannot be reached at start.
#include "RestCall.h"
#include "common/BackendProcess.h"
#include "common/LoopbackListener.h"
#include "common/PostgresCluster.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace quillon::test;

namespace {

const QStringList kIdentity{"AA-BB-CC-DD-EE-FF", "pc", "-1"};

Reply Login(quint16 port, const QString& name, const QString& password)
{
    QJsonArray params =
        Texts(QStringList{name, password} + kIdentity + QStringList{"2019.623", "203.0.113.5"});
    params.append(0);
    return Call(port, kNat, kLogin, params);
}

Reply HeartBeat(quint16 port, const QString& user)
{
    return Call(port, kNat, kHeartBeat, Texts(QStringList{user} + kIdentity + QStringList{""}));
}

QJsonArray Result(const Reply& r)
{
    return r.body.value(QStringLiteral("result")).toArray();
}

// The heartbeat count of the operator's listing.
int Heartbeats(BackendProcess& backend)
{
    static const QRegularExpression re(QStringLiteral("logins, (\\d+) heartbeats"));
    const auto match = re.match(backend.list());
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

} // namespace

class TestBackendReplicas : public QObject
{
    Q_OBJECT

    PostgresCluster m_cluster; // declared first: stops after the replicas
    BackendProcess m_one{QStringLiteral(QUILLON_BACKEND)};
    BackendProcess m_two{QStringLiteral(QUILLON_BACKEND)};
    LoopbackListener m_silent; // takes connections and never answers
    QString m_alice, m_mapping;

private Q_SLOTS:
    void initTestCase();
    void anyReplicaServesTheSignedInClient();
    void aGuesserMeetsOneBudgetAcrossReplicas();
    void databaseOutageAnswers503UntilItIsBack();
    void restartBetweenCallsGoesUnnoticed();
    void unreachableDatabaseStopsTheStart_data();
    void unreachableDatabaseStopsTheStart();
};

void TestBackendReplicas::initTestCase()
{
    QVERIFY2(m_cluster.start() && m_cluster.createDatabase("shared"), qPrintable(m_cluster.lastError()));
    m_one.setDatabase(m_cluster.url("shared"));
    m_two.setDatabase(m_cluster.url("shared"));
    QVERIFY2(m_one.addRelay("r1", "Relay", "127.0.0.1", 7000, "tok-1"), qPrintable(m_one.lastError()));
    m_alice = m_one.addAccount("alice", "alice-pw", "r1");
    QVERIFY(!m_one.addAccount("bob", "bob-pw", "r1").isEmpty());
    BackendProcess::Mapping m;
    m.account = "alice";
    m.nameSrv = "alice_ssh";
    m.nameCs = "my pc";
    m.remotePort = 6001;
    m.localPort = 22;
    m_mapping = m_two.addMapping(m); // admin verbs work through any of them
    QVERIFY(!m_alice.isEmpty() && !m_mapping.isEmpty());
    // Three failures per account and address, and no pause to wait out.
    const QStringList budgets{"--signin-per-account", "3/1", "--signin-refusal-pause-ms", "0"};
    m_one.setExtraServeArguments(budgets);
    m_two.setExtraServeArguments(budgets);
    QVERIFY2(m_one.start(), qPrintable(m_one.lastError()));
    QVERIFY2(m_two.start(), qPrintable(m_two.lastError()));
    QVERIFY(m_one.port() != m_two.port());
}

// The client signs in on one replica and everything after lands on the other,
// as a load balancer without sticky sessions would send it.
void TestBackendReplicas::anyReplicaServesTheSignedInClient()
{
    const int heartbeatsBefore = Heartbeats(m_one);
    const QJsonArray login = Result(Login(m_one.port(), "alice", "alice-pw"));
    QCOMPARE(login.last().toBool(), true);
    QCOMPARE(login.at(1).toString(), m_alice);

    // The first lists after a sign-in carry no credentials: the grant the
    // login left on the first replica opens them on the second.
    const QJsonArray list =
        Result(Call(m_two.port(), kNat, kList, Texts({"", "", "m", "pc", "-1", "r1", m_alice})));
    QCOMPARE(list.last().toBool(), true);
    QCOMPARE(list.at(0).toString(), m_mapping);
    const QJsonArray details =
        Result(Call(m_two.port(), kNat, kDetails, Texts({"", "", "m", "pc", "-1", "r1"})));
    QCOMPARE(details.last().toBool(), true);
    QCOMPARE(details.at(5).toString(), QStringLiteral("tok-1"));

    QCOMPARE(Result(HeartBeat(m_two.port(), m_alice)), QJsonArray{true});
    QCOMPARE(Heartbeats(m_one), heartbeatsBefore + 1);

    const QJsonArray edit = Result(Call(m_two.port(), kNat, kEdit,
                                        Texts({"alice", "alice-pw", "m", "pc", "-1", m_mapping, m_alice,
                                               "renamed-pc", "127.0.0.1", "", "2222", ""})));
    QCOMPARE(edit.last().toBool(), true);
    const QJsonArray relisted =
        Result(Call(m_one.port(), kNat, kList, Texts({"", "", "m", "pc", "-1", "r1", m_alice})));
    QCOMPARE(relisted.at(2).toString(), QStringLiteral("renamed-pc"));
    QCOMPARE(relisted.at(7).toString(), QStringLiteral("2222"));

    const QJsonArray changed =
        Result(Call(m_two.port(), kNat, kPassword,
                    Texts({m_alice, "alice", "alice-pw", "alice-pw-2", "m", "pc", "-1", ""})));
    QCOMPARE(changed.last().toBool(), true);
    // The first replica verified the old password before; it must not accept it now.
    QCOMPARE(Result(Login(m_one.port(), "alice", "alice-pw")).last().toBool(), false);
    QCOMPARE(Result(Login(m_one.port(), "alice", "alice-pw-2")).last().toBool(), true);
    QCOMPARE(Result(Login(m_two.port(), "alice", "alice-pw-2")).last().toBool(), true);
}

// A guesser that takes turns between the replicas meets the budget of one:
// three failures, then every replica refuses, the owner's password too.
void TestBackendReplicas::aGuesserMeetsOneBudgetAcrossReplicas()
{
    const QString wrong = QStringLiteral("帐号或密码错误"),
                  tooMany = QStringLiteral("尝试次数过多，请稍后再试");
    const quint16 ports[] = {m_one.port(), m_two.port()};
    QStringList hints;
    for (int i = 0; i < 5; ++i)
        hints << Result(Login(ports[i % 2], "bob", "guess-" + QString::number(i))).at(4).toString();
    QCOMPARE(hints, (QStringList{wrong, wrong, wrong, tooMany, tooMany}));
    for (const quint16 port : ports)
        QCOMPARE(Result(Login(port, "bob", "bob-pw")).at(4).toString(), tooMany);
    const auto refusals = [](quint16 port) {
        return MetricValue(Get(port, "/metrics").raw,
                           R"(quillon_signin_refusals_total{budget="account_from_address"})");
    };
    QCOMPARE(refusals(m_one.port()) + refusals(m_two.port()), 4.0);
}

// While the database is down every call that needs it answers 503 with a
// JSON error; once it is back the same processes answer again, and what the
// failed calls would have written is not there.
void TestBackendReplicas::databaseOutageAnswers503UntilItIsBack()
{
    QCOMPARE(Result(HeartBeat(m_one.port(), m_alice)), QJsonArray{true}); // both replicas hold connections
    QCOMPARE(Result(HeartBeat(m_two.port(), m_alice)), QJsonArray{true});
    const int heartbeatsBefore = Heartbeats(m_one);

    QCOMPARE(Get(m_one.port(), "/healthz").status, 200);
    const double storeErrorsBefore =
        MetricValue(Get(m_one.port(), "/metrics").raw, "quillon_store_errors_total");
    QVERIFY(storeErrorsBefore >= 0);

    QVERIFY2(m_cluster.stop(), qPrintable(m_cluster.lastError()));
    // The health check says so too, and the metrics still answer.
    const Reply unhealthy = Get(m_one.port(), "/healthz");
    QCOMPARE(unhealthy.status, 503);
    QVERIFY2(unhealthy.body.value(QStringLiteral("error")).isString(), unhealthy.raw.c_str());
    QCOMPARE(MetricValue(Get(m_one.port(), "/metrics").raw, "quillon_store_errors_total"),
             storeErrorsBefore + 1);
    for (const quint16 port : {m_one.port(), m_two.port(), m_one.port()}) {
        const Reply down = HeartBeat(port, m_alice);
        QCOMPARE(down.status, 503);
        QVERIFY2(down.body.value(QStringLiteral("error")).isString(), down.raw.c_str());
    }
    QCOMPARE(Login(m_two.port(), "alice", "alice-pw-2").status, 503);

    QCOMPARE(MetricValue(Get(m_one.port(), "/metrics").raw, "quillon_store_errors_total"),
             storeErrorsBefore + 3);

    QVERIFY2(m_cluster.start(), qPrintable(m_cluster.lastError()));
    QCOMPARE(Get(m_two.port(), "/healthz").status, 200);
    const Reply back = HeartBeat(m_one.port(), m_alice);
    QCOMPARE(back.status, 200);
    QCOMPARE(Result(back), QJsonArray{true});
    QCOMPARE(Result(HeartBeat(m_two.port(), m_alice)), QJsonArray{true});
    QCOMPARE(Result(Login(m_two.port(), "alice", "alice-pw-2")).last().toBool(), true);
    QCOMPARE(Heartbeats(m_one), heartbeatsBefore + 2);
}

// A restart while no call is under way: the connections the replicas hold
// are gone, and the next calls open new ones instead of failing on them.
void TestBackendReplicas::restartBetweenCallsGoesUnnoticed()
{
    QCOMPARE(Result(HeartBeat(m_one.port(), m_alice)), QJsonArray{true});
    QCOMPARE(Result(HeartBeat(m_two.port(), m_alice)), QJsonArray{true});
    const int heartbeatsBefore = Heartbeats(m_one);
    QVERIFY2(m_cluster.stop() && m_cluster.start(), qPrintable(m_cluster.lastError()));
    for (const quint16 port : {m_one.port(), m_two.port()}) {
        const Reply r = HeartBeat(port, m_alice);
        QCOMPARE(r.status, 200);
        QCOMPARE(Result(r), QJsonArray{true});
    }
    QCOMPARE(Heartbeats(m_one), heartbeatsBefore + 2);
}

void TestBackendReplicas::unreachableDatabaseStopsTheStart_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("complaint");
    // A port of the cluster's after it moved on: nothing listens there.
    QTest::newRow("nothing listens") << QStringLiteral("postgresql://postgres@127.0.0.1:1/shared")
                                     << QStringLiteral("Connection refused");
    QTest::newRow("never answers")
        << QStringLiteral("postgresql://postgres@127.0.0.1:%1/shared").arg(m_silent.port())
        << QStringLiteral("timeout expired");
    QTest::newRow("no such database")
        << m_cluster.url("missing") << QStringLiteral("\"missing\" does not exist");
    QTest::newRow("no such role") << m_cluster.url("shared").replace("postgres@", "nobody-here@")
                                  << QStringLiteral("\"nobody-here\" does not exist");
}

void TestBackendReplicas::unreachableDatabaseStopsTheStart()
{
    QFETCH(QString, url);
    QFETCH(QString, complaint);
    QProcess serve;
    serve.start(QStringLiteral(QUILLON_BACKEND), {"serve", "--db", url, "--listen", "127.0.0.1:0"});
    QVERIFY(serve.waitForFinished(20000));
    QCOMPARE(serve.exitStatus(), QProcess::NormalExit);
    QCOMPARE(serve.exitCode(), 1);
    QCOMPARE(serve.readAllStandardOutput(), QByteArray()); // never said it was listening
    const QString error = QString::fromUtf8(serve.readAllStandardError());
    QVERIFY2(error.startsWith(QStringLiteral("error: cannot connect to PostgreSQL: ")), qPrintable(error));
    QVERIFY2(error.contains(complaint), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestBackendReplicas)
#include "test_backend_replicas.moc"
