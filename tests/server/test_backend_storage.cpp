// The back end's database on both stores it runs on: a SQLite file and a
// PostgreSQL server (a cluster this test makes in a temporary folder). Every
// test runs once per store; the stores must behave the same.
#include "common/PostgresCluster.h"

#include "limits/EventLimiter.h"
#include "limits/SharedBudgets.h"
#include "methods/SignInGrants.h"
#include "passwords/PasswordHash.h"
#include "serve/Housekeeping.h"
#include "storage/Database.h"
#include "storage/InputRules.h"
#include "storage/Migrations.h"
#include "storage/TemporaryFailure.h"

#include <sqlite3.h>

#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <thread>
#include <vector>

using namespace quillon::backend;
using quillon::test::PostgresCluster;

class TestBackendStorage : public QObject
{
    Q_OBJECT

    PostgresCluster m_cluster;
    QTemporaryDir m_dir;
    int m_made = 0;

    // A fresh, empty database on the store of the current row.
    std::string freshLocation(const QString& store)
    {
        const QString name = QStringLiteral("db%1").arg(++m_made);
        if (store == QStringLiteral("sqlite"))
            return m_dir.filePath(name + ".db").toStdString();
        if (!m_cluster.createDatabase(name))
            qFatal("%s", qPrintable(m_cluster.lastError()));
        return m_cluster.url(name).toStdString();
    }

    static void addStores()
    {
        QTest::addColumn<QString>("store");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }

    static Database::Relay relay(const std::string& id)
    {
        Database::Relay r;
        r.id = id;
        r.name = "华东 " + id;
        r.ipv4 = "127.0.0.1";
        r.listenPort = 7000;
        r.token = "token-" + id;
        return r;
    }

private Q_SLOTS:
    void initTestCase();
    void recordsReadBackAsWritten_data() { addStores(); }
    void recordsReadBackAsWritten();
    void lookupsWithAnyTextFindNothing_data() { addStores(); }
    void lookupsWithAnyTextFindNothing();
    void grantsAreSharedByEveryHandle_data() { addStores(); }
    void grantsAreSharedByEveryHandle();
    void eventsKeepBothAddressesUntilTheirRetention_data() { addStores(); }
    void eventsKeepBothAddressesUntilTheirRetention();
    void cleanupRunsWhileServing_data() { addStores(); }
    void cleanupRunsWhileServing();
    void migrationsRunOnceEvenWhenStartedTogether_data() { addStores(); }
    void migrationsRunOnceEvenWhenStartedTogether();
    void filesFromBeforeTheVersionTableAreUpgraded();
    void eventLimits_data();
    void eventLimits();
    void tokenBucketsAreSharedByEveryHandle_data() { addStores(); }
    void tokenBucketsAreSharedByEveryHandle();
    void signInPassesAreSharedByEveryHandle_data() { addStores(); }
    void signInPassesAreSharedByEveryHandle();
    void sharedBudgetsFailClosedWhileTheDatabaseIsAway();
};

void TestBackendStorage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_cluster.start(), qPrintable(m_cluster.lastError()));
}

void TestBackendStorage::recordsReadBackAsWritten()
{
    QFETCH(QString, store);
    Database db(freshLocation(store));
    QCOMPARE(db.SchemaVersion(), Migrations::Latest());

    Database::Relay r = relay("r1");
    r.ipv6 = "::1";
    r.dashboardPort = 7500;
    r.description = "说明";
    r.memo = "memo";
    db.AddRelay(r);
    QVERIFY_THROWS_EXCEPTION(Database::Error, db.AddRelay(r)); // the id is taken

    // Every byte value survives in the binary columns.
    PasswordRecord pw;
    for (int i = 0; i < 256; ++i)
        pw.salt.push_back(static_cast<char>(i));
    pw.hash = std::string("\0\xff\x01", 3);
    pw.iterations = 123456;
    const std::int64_t alice = db.AddAccount("alice", pw, "r1", "2999-12-31");
    const std::int64_t bob = db.AddAccount("bob", pw, "r1", "");
    QVERIFY(alice > 0 && bob > alice);
    QVERIFY_THROWS_EXCEPTION(Database::Error, db.AddAccount("alice", pw, "r1", ""));
    QVERIFY_THROWS_EXCEPTION(Database::Error, db.AddAccount("carol", pw, "no-such-relay", ""));

    const auto found = db.FindAccountByName("alice");
    QVERIFY(found);
    QCOMPARE(found->id, alice);
    QVERIFY(found->password.salt == pw.salt && found->password.hash == pw.hash);
    QCOMPARE(found->password.iterations, pw.iterations);
    QCOMPARE(found->expires, std::string("2999-12-31"));
    QVERIFY(!found->disabled);
    QVERIFY(db.DisableAccount("alice"));
    QVERIFY(!db.DisableAccount("nobody"));
    QVERIFY(db.FindAccountById(alice)->disabled);
    PasswordRecord fresh = pw;
    fresh.hash = "new";
    db.SetPassword(bob, fresh);
    QCOMPARE(db.FindAccountById(bob)->password.hash, std::string("new"));

    Database::Mapping m;
    m.accountId = alice;
    m.nameSrv = "ssh";
    m.nameCs = "我的电脑";
    m.type = "tcp";
    m.remotePort = 6000;
    m.localIpv4 = "127.0.0.1";
    m.localPort = 22;
    const std::int64_t first = db.AddMapping(m);
    const std::int64_t second = db.AddMapping(m);
    QCOMPARE(db.MappingsOf(alice).size(), std::size_t(2));
    QCOMPARE(db.MappingsOf(alice).back().id, second);
    db.UpdateMappingLocal(first, "renamed", "10.0.0.1", "fe80::1", 2222, "www.example.com");
    const auto edited = db.FindMapping(first);
    QVERIFY(edited);
    QCOMPARE(edited->nameCs, std::string("renamed"));
    QCOMPARE(edited->localIpv6, std::string("fe80::1"));
    QCOMPARE(edited->localPort, 2222);
    QCOMPARE(edited->webAddress, std::string("www.example.com"));
    QCOMPARE(edited->remotePort, 6000);

    QVERIFY(!db.GetAdvert());
    db.SetAdvert({"旧", "http://a/", std::string("\x89PNG\0", 5)});
    db.SetAdvert({"新", "http://b/", std::string("\0\x01", 2)});
    QCOMPARE(db.GetAdvert()->text, std::string("新"));
    QCOMPARE(db.GetAdvert()->picture, std::string("\0\x01", 2));
    db.SetSetting("k", "one");
    db.SetSetting("k", "two");
    QCOMPARE(db.GetSetting("k"), std::string("two"));
    QCOMPARE(db.GetSetting("missing"), std::string());
    QCOMPARE(db.FindRelay("r1")->dashboardPort, 7500);
    QCOMPARE(db.FindRelay("r1")->name, std::string("华东 r1"));
}

// Ids and names come from clients: whatever they hold, a lookup finds
// nothing rather than failing the call.
void TestBackendStorage::lookupsWithAnyTextFindNothing()
{
    QFETCH(QString, store);
    Database db(freshLocation(store));
    db.AddRelay(relay("r1"));
    db.AddAccount("alice", PasswordHash::Make("pw", 1000), "r1", "");
    const std::string nul("alice\0x", 7);
    QVERIFY(!db.FindAccountByName(nul));
    QVERIFY(!db.FindAccountByName(std::string("alice\0", 6)));
    QVERIFY(!db.FindRelay(std::string("r1\0", 3)));
    QVERIFY(!db.FindAccountByName("\xe2\x80\xae"
                                  "ecila"));
    QVERIFY(!db.HasRelayGrant("127.0.0.1", std::string("r1\0", 3), 0));
    QVERIFY(db.FindAccountByName("alice"));
}

// Two handles stand in for two replicas: a grant one writes, the other sees.
void TestBackendStorage::grantsAreSharedByEveryHandle()
{
    QFETCH(QString, store);
    const std::string location = freshLocation(store);
    Database one(location), two(location);
    SignInGrants grantsOne(one), grantsTwo(two, std::chrono::seconds(60));
    grantsOne.Grant(7, "r1", "198.51.100.1");
    QVERIFY(grantsTwo.CoversUser(7, "r1", "198.51.100.1"));
    QVERIFY(grantsTwo.CoversRelay("r1", "198.51.100.1"));
    QVERIFY(!grantsTwo.CoversUser(7, "r2", "198.51.100.1")); // another relay
    QVERIFY(!grantsTwo.CoversUser(8, "r1", "198.51.100.1")); // another user
    QVERIFY(!grantsTwo.CoversRelay("r1", "198.51.100.2"));   // another address

    // A grant older than the lifetime covers nothing and is pruned.
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    two.PutGrant("198.51.100.3", 9, "r1", now - 61);
    QVERIFY(!grantsTwo.CoversUser(9, "r1", "198.51.100.3"));
    QVERIFY(one.HasUserGrant("198.51.100.3", 9, "r1", now - 3600));
    grantsTwo.Prune();
    QVERIFY(!one.HasUserGrant("198.51.100.3", 9, "r1", now - 3600));
    QVERIFY(grantsOne.CoversUser(7, "r1", "198.51.100.1"));
    // A later login replaces the grant of that user from that address.
    grantsTwo.Grant(7, "r2", "198.51.100.1");
    QVERIFY(grantsOne.CoversUser(7, "r2", "198.51.100.1"));
    QVERIFY(!grantsOne.CoversUser(7, "r1", "198.51.100.1"));
}

void TestBackendStorage::eventsKeepBothAddressesUntilTheirRetention()
{
    QFETCH(QString, store);
    Database db(freshLocation(store));
    Database::Event e;
    e.kind = "heartbeat";
    e.userId = 5;
    e.mac = "AA";
    e.computerName = "pc";
    e.driveSerial = "1";
    e.address = "203.0.113.9";
    e.claimedAddress = "198.51.100.7";
    e.time = "2020-01-01T00:00:00Z";
    db.RecordEvent(e);
    e.time.clear(); // now
    db.RecordEvent(e);
    QCOMPARE(db.CountEvents("heartbeat"), std::int64_t(2));
    const auto recent = db.RecentEvents(1);
    QCOMPARE(recent.size(), std::size_t(1));
    QCOMPARE(recent[0].address, std::string("203.0.113.9"));
    QCOMPARE(recent[0].claimedAddress, std::string("198.51.100.7"));
    QVERIFY(recent[0].time > "2020-01-01T00:00:00Z");

    db.DeleteEventsBefore("2021-01-01T00:00:00Z");
    QCOMPARE(db.CountEvents("heartbeat"), std::int64_t(1));
    QCOMPARE(db.RecentEvents(5).size(), std::size_t(1));
}

// Started with the service, the clean-up removes what ran out without anyone
// asking, and keeps the rest.
void TestBackendStorage::cleanupRunsWhileServing()
{
    QFETCH(QString, store);
    Database db(freshLocation(store));
    SignInGrants grants(db, std::chrono::seconds(60));
    Housekeeping::Settings settings;
    settings.eventRetention = std::chrono::hours(24);
    settings.interval = std::chrono::milliseconds(50);
    Housekeeping housekeeping(db, grants, settings);

    Database::Event e;
    e.kind = "login";
    e.time = InputRules::UtcIso(std::chrono::system_clock::now() - std::chrono::hours(25));
    db.RecordEvent(e);
    e.time = InputRules::UtcIso(std::chrono::system_clock::now() - std::chrono::hours(23));
    db.RecordEvent(e);
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    db.PutGrant("198.51.100.1", 1, "r1", now - 120);
    db.PutGrant("198.51.100.1", 2, "r1", now);
    QTRY_COMPARE_WITH_TIMEOUT(db.CountEvents("login"), std::int64_t(1), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!db.HasUserGrant("198.51.100.1", 1, "r1", 0), 10000);
    QVERIFY(db.HasUserGrant("198.51.100.1", 2, "r1", 0));
}

void TestBackendStorage::migrationsRunOnceEvenWhenStartedTogether()
{
    QFETCH(QString, store);
    const std::string location = freshLocation(store);
    std::atomic<int> failures{0};
    std::vector<std::thread> starters;
    for (int i = 0; i < 4; ++i)
        starters.emplace_back([&] {
            try {
                Database db(location);
            } catch (const std::exception& e) {
                qWarning("%s", e.what());
                ++failures;
            }
        });
    for (auto& t : starters)
        t.join();
    QCOMPARE(failures.load(), 0);
    Database db(location);
    QCOMPARE(db.SchemaVersion(), Migrations::Latest());
    QCOMPARE(db.CountEvents("login"), std::int64_t(0));
}

// A database file made before the schema had a version keeps its data and
// gains what the later steps add.
void TestBackendStorage::filesFromBeforeTheVersionTableAreUpgraded()
{
    const std::string path = m_dir.filePath("legacy.db").toStdString();
    sqlite3* raw = nullptr;
    QCOMPARE(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    const char* legacy =
        "CREATE TABLE relays (id TEXT PRIMARY KEY, name TEXT NOT NULL, ipv4 TEXT NOT NULL, ipv6 TEXT NOT "
        "NULL "
        "DEFAULT '', listen_port INTEGER NOT NULL, dashboard_port INTEGER NOT NULL DEFAULT 0, token TEXT NOT "
        "NULL, "
        "description TEXT NOT NULL DEFAULT '', memo TEXT NOT NULL DEFAULT '');"
        "CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, time TEXT NOT NULL, kind TEXT NOT NULL, "
        "user_id INTEGER NOT NULL, mac TEXT NOT NULL, computer_name TEXT NOT NULL, address TEXT NOT NULL, "
        "drive_serial TEXT NOT NULL);"
        "INSERT INTO relays (id, name, ipv4, listen_port, token) VALUES ('old', 'Old', '127.0.0.1', 7000, "
        "'t');"
        "INSERT INTO events (time, kind, user_id, mac, computer_name, address, drive_serial) "
        "VALUES ('2030-01-01T00:00:00Z', 'login', 3, 'm', 'c', '203.0.113.1', 's');";
    QCOMPARE(sqlite3_exec(raw, legacy, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);

    Database db(path);
    QCOMPARE(db.SchemaVersion(), Migrations::Latest());
    QCOMPARE(db.FindRelay("old")->name, std::string("Old"));
    const auto events = db.RecentEvents(5);
    QCOMPARE(events.size(), std::size_t(1));
    QCOMPARE(events[0].address, std::string("203.0.113.1"));
    QCOMPARE(events[0].claimedAddress, std::string());
    db.PutGrant("198.51.100.1", 3, "old", 1);
    QVERIFY(db.HasRelayGrant("198.51.100.1", "old", 0));
}

// Each row runs on one limiter in memory, and on two limiters taking turns
// over one database as two replicas would: the outcomes must be the same.
void TestBackendStorage::eventLimits_data()
{
    // Events from (user, address) pairs, all at one moment unless a row
    // waits; rates are per minute.
    QTest::addColumn<QString>("store");
    QTest::addColumn<double>("perUser");
    QTest::addColumn<double>("perAddress");
    QTest::addColumn<QStringList>("events"); // "user@address", or "+SECONDS" to let time pass
    QTest::addColumn<QList<bool>>("allowed");
    for (const char* store : {"memory", "sqlite", "postgresql"}) {
        const QString s = QString::fromLatin1(store);
        QTest::addRow("%s: one user over its rate", store)
            << s << 2.0 << 100.0 << QStringList{"1@a", "1@a", "1@a"} << QList<bool>{true, true, false};
        QTest::addRow("%s: a user's rate holds from any address", store)
            << s << 2.0 << 100.0 << QStringList{"1@a", "1@b", "1@c"} << QList<bool>{true, true, false};
        QTest::addRow("%s: an address's rate holds for any user id", store)
            << s << 100.0 << 2.0 << QStringList{"1@a", "2@a", "3@a", "4@b"}
            << QList<bool>{true, true, false, true};
        QTest::addRow("%s: tokens come back with time", store)
            << s << 2.0 << 100.0 << QStringList{"1@a", "1@a", "1@a", "+30", "1@a", "1@a"}
            << QList<bool>{true, true, false, true, false};
        QTest::addRow("%s: a refused event costs the other bucket nothing", store)
            << s << 1.0 << 2.0 << QStringList{"1@a", "1@a", "1@a", "2@a", "3@a"}
            << QList<bool>{true, false, false, true, false};
    }
}

void TestBackendStorage::eventLimits()
{
    QFETCH(QString, store);
    QFETCH(double, perUser);
    QFETCH(double, perAddress);
    QFETCH(QStringList, events);
    QFETCH(QList<bool>, allowed);
    auto elapsed = std::chrono::steady_clock::duration(std::chrono::hours(1));
    const auto wallStart = WallClock::now();
    std::vector<std::unique_ptr<Database>> handles;
    std::vector<std::unique_ptr<EventLimiter>> limiters;
    if (store == QStringLiteral("memory")) {
        limiters.push_back(
            std::make_unique<EventLimiter>(EventLimiter::Rates{perUser, perAddress}, [&elapsed] {
                return EventLimiter::Clock::time_point{} + elapsed;
            }));
    } else {
        const std::string location = freshLocation(store);
        for (int i = 0; i < 2; ++i) {
            handles.push_back(std::make_unique<Database>(location));
            limiters.push_back(std::make_unique<EventLimiter>(
                SharedEventStores(*handles.back(), {perUser, perAddress}, [&elapsed, wallStart] {
                    return wallStart + std::chrono::duration_cast<WallClock::duration>(elapsed);
                })));
        }
    }
    QList<bool> got;
    std::size_t turn = 0;
    for (const QString& e : events) {
        if (e.startsWith('+')) {
            elapsed += std::chrono::seconds(e.mid(1).toInt());
            continue;
        }
        const QStringList parts = e.split('@');
        got.append(limiters[turn++ % limiters.size()]->Allow(parts[0].toLongLong(), parts[1].toStdString()));
    }
    QCOMPARE(got, allowed);
}

// Two handles stand in for two replicas: one bucket, whichever takes; a
// handle that found it dry answers from memory until its next token is due,
// and a token handed back counts at once on the handle that hands it back.
void TestBackendStorage::tokenBucketsAreSharedByEveryHandle()
{
    QFETCH(QString, store);
    const std::string location = freshLocation(store);
    Database one(location), two(location);
    auto now = WallClock::now();
    auto clock = [&now] { return now; };
    StoreRateLimiter a(one, "test", Rate{3, 60}, clock), b(two, "test", Rate{3, 60}, clock);
    const std::string key("name\0with a NUL", 15); // keys are bytes
    QVERIFY(a.TryTake(key));
    QVERIFY(b.TryTake(key));
    QVERIFY(a.TryTake(key));
    QVERIFY(!b.TryTake(key));
    QVERIFY(!a.TryTake(key));
    QVERIFY(a.TryTake("another key"));
    // One token a second comes back.
    now += std::chrono::milliseconds(600);
    QVERIFY(!a.TryTake(key));
    b.GiveBack(key);
    QVERIFY(b.TryTake(key));  // its own give-back ends b's memory of the refusal
    QVERIFY(!a.TryTake(key)); // a remembers its refusal until the token is due
    now += std::chrono::milliseconds(1000);
    QVERIFY(a.TryTake(key));
    QVERIFY(!b.TryTake(key));
    // A bucket left alone refills to its burst, and no further.
    now += std::chrono::minutes(10);
    for (int i = 0; i < 3; ++i)
        QVERIFY(b.TryTake(key));
    QVERIFY(!a.TryTake(key));
    const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const Database::TokenTake take = one.TakeToken("test", key, 3, 60, nowMs);
    QVERIFY(!take.taken);
    QVERIFY(take.tokensLeft >= 0 && take.tokensLeft < 1);
}

// The passes of one database hold on every handle; a password change ends
// them, at once on the handle that made it and within its memory elsewhere.
void TestBackendStorage::signInPassesAreSharedByEveryHandle()
{
    QFETCH(QString, store);
    const std::string location = freshLocation(store);
    Database one(location), two(location);
    auto now = WallClock::now();
    auto clock = [&now] { return now; };
    StoreSignInPasses a(one, std::chrono::hours(24), clock), b(two, std::chrono::hours(24), clock);
    QVERIFY(!b.Holds("amy", "192.0.2.1"));
    a.Grant("amy", "192.0.2.1");
    a.Grant("amy", "192.0.2.2");
    QVERIFY(b.Holds("amy", "192.0.2.1"));
    QVERIFY(b.Holds("amy", "192.0.2.2"));
    QVERIFY(!b.Holds("amy", "192.0.2.3"));
    QVERIFY(!b.Holds("bob", "192.0.2.1"));
    b.RevokeAllBut("amy", "192.0.2.1");
    QVERIFY(b.Holds("amy", "192.0.2.1"));
    QVERIFY(!b.Holds("amy", "192.0.2.2"));
    now += StoreSignInPasses::kPassMemory;
    QVERIFY(!a.Holds("amy", "192.0.2.2"));
    QVERIFY(a.Holds("amy", "192.0.2.1"));
    // A pass lasts its lifetime from the last sign-in.
    now += std::chrono::hours(23);
    QVERIFY(b.Holds("amy", "192.0.2.1"));
    now += std::chrono::hours(1);
    QVERIFY(!a.Holds("amy", "192.0.2.1"));
}

// With the database away, sign-ins fail closed (the caller answers 503) and
// leave no token taken; events are just not written. Runs last: it stops
// the cluster the other tests share.
void TestBackendStorage::sharedBudgetsFailClosedWhileTheDatabaseIsAway()
{
    const std::string location = freshLocation(QStringLiteral("postgresql"));
    Database db(location);
    SignInLimiter::Settings settings;
    settings.perAddress = {1, 0};
    SignInLimiter limiter(SharedSignInStores(db, settings), settings);
    EventLimiter events(SharedEventStores(db, {30, 600}));
    QVERIFY(events.Allow(1, "192.0.2.1"));

    QVERIFY2(m_cluster.stop(), qPrintable(m_cluster.lastError()));
    QVERIFY_THROWS_EXCEPTION(TemporaryFailure, limiter.Begin("amy", "192.0.2.1"));
    QVERIFY(!events.Allow(1, "192.0.2.1"));

    QVERIFY2(m_cluster.start(), qPrintable(m_cluster.lastError()));
    // The one attempt the address's budget holds is still there.
    const auto attempt = limiter.Begin("amy", "192.0.2.1");
    QVERIFY(attempt.Allowed());
    QVERIFY(!limiter.Begin("amy", "192.0.2.1").Allowed());
    QVERIFY(events.Allow(1, "192.0.2.1"));
}

QTEST_GUILESS_MAIN(TestBackendStorage)
#include "test_backend_storage.moc"
