// quillon-backend under abuse: the budgets and bounds `serve` keeps, each
// shown against a real server with the setting turned down far enough to
// reach it, callers at different addresses standing in for separate hosts.
#include "common/BackendProcess.h"
#include "common/PostgresCluster.h"
#include "common/RawConnection.h"

#include "storage/Database.h"

#include "http/RequestRouter.h"
#include "limits/RateLimiter.h"
#include "limits/SharedBudgets.h"
#include "limits/SignInLimiter.h"
#include "serve/ServeLimits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using quillon::test::BackendProcess;
using quillon::test::ParseAnswer;
using quillon::test::PostgresCluster;
using quillon::test::RawConnection;
using namespace quillon::backend;

namespace {

// NatPost appends the method name and a closing "%22/" to this prefix, so each NAT call path has
// the form /datasnap/rest/TQZ_Tessel_ServerMethods/%22<method>%22/, with the name between
// URL-encoded quotes.
const QByteArray kNatPath = "/datasnap/rest/TQZ_Tessel_ServerMethods/%22";
// These are the same method names as in RestCall.h, held as QByteArray so they can be joined
// straight into raw request bytes.
const QByteArray kLogin = "Orvel_Tessel_UserLogin_CLIENT";
const QByteArray kAvailable = "Orvel_Tessel_UserAvailable";
// This is a complete path: the advert test posts Body({"amy"}) to it directly rather than going
// through NatPost.
const QByteArray kAdvertPath = "/datasnap/rest/TQZ_CTRL_SRV_Methods/%22SERVER_GET_ADVER_TESSEL_JSON%22/";
// This is the default head for Post. It is pasted verbatim before Content-Length, so any head
// passed in its place must end each of its lines with "\r\n". An empty head yields a request with
// no Host at all.
const QByteArray kHost = "Host: 127.0.0.1\r\n";

// These are the hints the server puts at index 4 of a sign-in result. signInAttempts expects index
// 5 to be true only on rows whose hint is kSignedIn.
const QString kWrong = QStringLiteral("帐号或密码错误");
const QString kTooMany = QStringLiteral("尝试次数过多，请稍后再试");
const QString kSignedIn = QStringLiteral("登录成功");

// Compact output keeps the body on one line. For example, Body({""}) gives {"_parameters":[""]},
// which is 18 bytes.
QByteArray Body(const QJsonArray& params)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("_parameters"), params}}).toJson(QJsonDocument::Compact);
}

QByteArray Post(const QByteArray& path, const QByteArray& body, const QByteArray& head = kHost,
                const QByteArray& version = "HTTP/1.1")
{
    return "POST " + path + " " + version + "\r\n" + head +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// A NAT method call, with the standard Host head unless another head is given
// (basicSchemeIgnoresCase adds an Authorization line this way).
QByteArray NatPost(const QByteArray& method, const QJsonArray& params, const QByteArray& head = kHost)
{
    return Post(kNatPath + method + "%22/", Body(params), head);
}

// Status 0 with an empty body and raw marks an exchange that never got as far as sending. A status
// from ParseAnswer otherwise.
struct Answer
{
    int status = 0;
    QJsonObject body;
    QByteArray raw;
};

// One whole exchange from a chosen loopback address.
Answer Exchange(const char* from, quint16 port, const QByteArray& request)
{
    // Each call opens a fresh connection bound to the given source address. Tests that use
    // different 127.x.y.z addresses therefore count, for the server, as different peers.
    RawConnection c(from, port);
    if (!c.connected() || !c.send(request))
        return {};
    // Reads the whole answer until the server closes or the value passed to readToEnd runs out.
    // The raw bytes are kept so tests can look for headers such as Retry-After.
    const QByteArray raw = c.readToEnd(20000);
    const auto [status, body] = ParseAnswer(raw);
    return {status, body, raw};
}

// Eight parameters: name and password, five fixed strings, and a final JSON number 0 rather than a
// string.
QJsonArray LoginParams(const QString& name, const QString& password)
{
    QJsonArray params{name, password, "AA-BB-CC-DD-EE-FF", "pc", "-1", "2019.623", ""};
    params.append(0);
    return params;
}

// This is an empty array when the answer had no "result" array. Then .at(4) yields an undefined
// value whose toString() is empty, so such answers fail hint comparisons instead of crashing.
QJsonArray Result(const Answer& a)
{
    return a.body.value(QStringLiteral("result")).toArray();
}

} // namespace

// Each test starts its own backend process or drives a limiter directly. The *_data slots feed
// rows to the test of the same name, which runs once per row.
class TestBackendDefences : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    PostgresCluster m_cluster; // started by the first test that needs it
    // Counts databases made so far, giving each a distinct name: db1, db2 and so on.
    int m_made = 0;

    // A fresh database on store (sqlite, postgresql); empty after a failure.
    std::string freshDatabase(const QString& store)
    {
        const QString name = QStringLiteral("db%1").arg(++m_made);
        // For SQLite only a file path inside the temporary directory is returned; nothing is
        // created here.
        if (store == QStringLiteral("sqlite"))
            return m_dir.filePath(name + ".db").toStdString();
        // PostgreSQL needs the cluster running and a new database; both steps must succeed before
        // a URL is returned.
        const bool made = m_cluster.start() && m_cluster.createDatabase(name);
        // qFail records the failure but does not leave the calling test. That is why callers check
        // for the empty string and return themselves.
        if (!made)
            QTest::qFail(qPrintable(m_cluster.lastError()), __FILE__, __LINE__);
        return made ? m_cluster.url(name).toStdString() : std::string();
    }

    // A server with an account `name`/`name-pw` per name, started with args.
    static bool startServer(BackendProcess& backend, const QStringList& accounts, const QStringList& args,
                            const QString& user = {})
    {
        // Every account is tied to this one relay, r1, so adding the relay must succeed before any
        // account.
        if (!backend.addRelay("r1", "Relay", "127.0.0.1", 7000, "tok"))
            return false;
        // addAccount returns an empty string on failure. The first failure stops setup, and the
        // test's QVERIFY reports it.
        for (const auto& name : accounts)
            if (backend.addAccount(name, name + "-pw", "r1").isEmpty())
                return false;
        backend.setExtraServeArguments(args);
        // With a user name, the NAT endpoint is started with password "nat-pw".
        // basicSchemeIgnoresCase encodes exactly "nat:nat-pw" as its valid credentials.
        return backend.start(user, user.isEmpty() ? QString() : QStringLiteral("nat-pw"));
    }

private Q_SLOTS:
    void rateLimiter_data();
    void rateLimiter();
    void addressKey_data();
    void addressKey();
    void signInLimiter_data();
    void signInLimiter();
    void signInAttempts_data();
    void signInAttempts();
    void passwordChecksHaveTheirOwnLane();
    void advertIsBuiltPerChangeAndRated();
    void bodyBudget();
    void connectionCapAnswers503();
    void httpRules_data();
    void httpRules();
    void basicSchemeIgnoresCase_data();
    void basicSchemeIgnoresCase();
    void timedOutRequestGets408_data();
    void timedOutRequestGets408();
    void serveRefusesMalformedLimits_data();
    void serveRefusesMalformedLimits();
    void byteRanges_data();
    void byteRanges();
    void refusalPauseHoldsBothRefusals_data();
    void refusalPauseHoldsBothRefusals();
};

// Script steps: "t" takes a token of key a (expected to work), "x" tries and
// is expected to be refused, "g" gives one back, "b" takes one of key b, "+N"
// lets N seconds pass.
void TestBackendDefences::rateLimiter_data()
{
    QTest::addColumn<double>("burst");
    QTest::addColumn<double>("perMinute");
    QTest::addColumn<QString>("script");
    // Burst 3: three takes empty the bucket, and the next two are refused.
    QTest::newRow("burst, then empty") << 3.0 << 1.0 << "t t t x x";
    // With burst 2 at one token a minute, two takes empty it. After 30 s only half a token is
    // back, so the take is refused. After 60 s in all one whole token is back: one take, then a
    // refusal.
    QTest::newRow("refills by the minute") << 2.0 << 1.0 << "t t x +30 x +30 t x";
    // 600 s at 60 a minute would refill 600 tokens, but the bucket holds at most the burst of 2,
    // so the third take fails.
    QTest::newRow("refill stops at the burst") << 2.0 << 60.0 << "t +600 t t x";
    // With no refill (0 a minute), the only way back to a token is GiveBack.
    QTest::newRow("a token given back is there again") << 1.0 << 0.0 << "t x g t x";
    QTest::newRow("keys are separate") << 1.0 << 0.0 << "t x b x";
    // A burst of 0 turns the limiter off: six takes in a row all pass.
    QTest::newRow("no burst: no limit") << 0.0 << 0.0 << "t t t t t t";
}

void TestBackendDefences::rateLimiter()
{
    QFETCH(double, burst);
    QFETCH(double, perMinute);
    QFETCH(QString, script);
    // A fake clock: the lambda captures now by reference, so each "+N" step moves the limiter's
    // time without any real waiting.
    auto now = MemoryRateLimiter::Clock::time_point{} + std::chrono::hours(1);
    MemoryRateLimiter limiter(Rate{burst, perMinute}, 100, [&now] { return now; });
    // Any step that is not t, x, b or g is read as "+N". mid(1) drops the '+' and leaves the
    // number of seconds.
    for (const auto& step : script.split(' ')) {
        if (step == "t")
            QVERIFY2(limiter.TryTake("a"), qPrintable(step));
        else if (step == "x")
            QVERIFY2(!limiter.TryTake("a"), qPrintable(step));
        else if (step == "b")
            QVERIFY(limiter.TryTake("b"));
        else if (step == "g")
            limiter.GiveBack("a");
        else
            now += std::chrono::seconds(step.mid(1).toInt());
    }
}

// Callers are counted per address, IPv6 ones per /64 (the block one
// subscriber usually holds, which it could otherwise walk through).
void TestBackendDefences::addressKey_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("key");
    // IPv4 peers are their own key, unchanged.
    QTest::newRow("IPv4") << "203.0.113.5"
                          << "203.0.113.5";
    // The first four groups (64 bits) are kept and the rest zeroed, so 2001:db8:1:2:3:4:5:6
    // becomes 2001:db8:1:2::/64.
    QTest::newRow("IPv6") << "2001:db8:1:2:3:4:5:6"
                          << "2001:db8:1:2::/64";
    // A different host in the same /64 lands on the same key, so it shares one budget with the row
    // above.
    QTest::newRow("IPv6, another host of the block") << "2001:db8:1:2:ffff::1"
                                                     << "2001:db8:1:2::/64";
    // An IPv4-mapped address is kept whole rather than cut to a /64 block.
    QTest::newRow("IPv4 on a dual-stack socket") << "::ffff:203.0.113.5"
                                                 << "::ffff:203.0.113.5";
    // Text that does not parse as an address is used as the key unchanged.
    QTest::newRow("not an address") << "nowhere"
                                    << "nowhere";
}

void TestBackendDefences::addressKey()
{
    QFETCH(QString, peer);
    QFETCH(QString, key);
    QCOMPARE(QString::fromStdString(AddressKey(peer.toStdString())), key);
}

// Script steps on one account: a letter is an attempt from that address,
// expected to be let through and to fail; "!" after it: expected refused;
// "+": let through, and the password matched; "*": matched, and the password
// was changed with it. "hN" lets N hours pass.
// Each script runs on one limiter in memory, and on two limiters taking
// turns over one database (SQLite, PostgreSQL) as two replicas would: the
// outcomes must be the same.
void TestBackendDefences::signInLimiter_data()
{
    QTest::addColumn<QString>("store");
    QTest::addColumn<QString>("script");
    // Budgets below: 2 failures per address on the account, 3 from all.
    const std::pair<const char*, const char*> scripts[] = {
        {"each address has a budget of its own", "A A A! B"},
        {"all addresses together meet the ceiling", "A B C D! E! A!"},
        {"a match gives its tokens back", "A B+ C D E!"},
        {"an address that signed in passes for a day", "B+ A A A! C D! B B B B h23 B h2 B! A!"},
        {"a password change ends the other addresses' pass", "B+ C+ D D E F! B C C* B! C"},
    };
    // 3 stores × 5 scripts gives 15 rows, named "store: description".
    for (const char* store : {"memory", "sqlite", "postgresql"})
        for (const auto& [name, script] : scripts)
            QTest::addRow("%s: %s", store, name) << QString::fromLatin1(store) << QString::fromLatin1(script);
}

void TestBackendDefences::signInLimiter()
{
    QFETCH(QString, store);
    QFETCH(QString, script);
    // Time starts one hour in. "hN" steps add to elapsed, and both clocks below read it by
    // reference.
    auto elapsed = std::chrono::steady_clock::duration(std::chrono::hours(1));
    // The shared stores get wall-clock time: the real start plus the same elapsed offset. Memory
    // and database runs thus see the same passage of hours.
    const auto wallStart = WallClock::now();
    SignInLimiter::Settings settings;
    // A refill of 0 a minute means budgets come back only through the limiter's own rules, never
    // with time. perAddress is 100 so it never interferes with these scripts. Worked example for
    // "a match gives its tokens back": A fails (1 of 3 total), B matches and gives its token back,
    // C and D bring the total to 3, so E is refused.
    settings.perAccount = {2, 0};
    settings.perAccountTotal = {3, 0};
    settings.perAddress = {100, 0};
    // The Database handles stay in this vector until the test ends, alongside the limiters built
    // over them.
    std::vector<std::unique_ptr<Database>> handles;
    std::vector<std::unique_ptr<SignInLimiter>> limiters;
    if (store == QStringLiteral("memory")) {
        limiters.push_back(std::make_unique<SignInLimiter>(
            settings, [&elapsed] { return SignInLimiter::Clock::time_point{} + elapsed; }));
    } else {
        const std::string location = freshDatabase(store);
        // freshDatabase has already recorded the failure with qFail.
        if (location.empty())
            return;
        // Two handles and two limiters on one database location stand for two replicas sharing
        // state.
        for (int i = 0; i < 2; ++i) {
            handles.push_back(std::make_unique<Database>(location));
            limiters.push_back(std::make_unique<SignInLimiter>(
                SharedSignInStores(*handles.back(), settings,
                                   [&elapsed, wallStart] {
                                       return wallStart +
                                              std::chrono::duration_cast<WallClock::duration>(elapsed);
                                   }),
                settings));
        }
    }
    std::size_t turn = 0;
    for (const auto& step : script.split(' ')) {
        if (step.startsWith('h')) {
            elapsed += std::chrono::hours(step.mid(1).toInt());
            continue;
        }
        // Steps alternate between the limiters (a, b, a, …). With the single memory limiter, every
        // step goes to it.
        SignInLimiter& limiter = *limiters[turn++ % limiters.size()];
        // The address comes from the letter's code point: 'A' is 65, giving 192.0.2.65.
        const std::string peer = "192.0.2." + std::to_string(step.at(0).unicode());
        const auto attempt = limiter.Begin("amy", peer);
        // A one-letter step has no mark: a null QChar. It is expected to be allowed, and with no
        // Succeeded call it counts as a failed attempt.
        const QChar mark = step.size() > 1 ? step.at(1) : QChar();
        QVERIFY2(attempt.Allowed() == (mark != '!'), qPrintable(step));
        // Succeeded runs for both '+' and '*'. For '*', PasswordChanged follows on the same
        // attempt.
        if (mark == '+' || mark == '*')
            limiter.Succeeded(attempt);
        if (mark == '*')
            limiter.PasswordChanged(attempt);
    }
}

// Each row calls the sign-in in order: from an address, with a name and
// password, expecting the hint. Rows use addresses and names of their own.
void TestBackendDefences::signInAttempts_data()
{
    // The four lists in a row have equal length; position i across them describes the i-th
    // sign-in.
    QTest::addColumn<QStringList>("from");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("passwords");
    QTest::addColumn<QStringList>("hints");
    // Budgets of the server below: 3 per account and address, 6 per account
    // from all addresses, 5 per address.
    QTest::newRow("one account from many addresses meets the ceiling")
        << QStringList{"127.0.1.1", "127.0.1.2", "127.0.1.3", "127.0.1.4",
                       "127.0.1.5", "127.0.1.6", "127.0.1.7", "127.0.1.8"}
        << QStringList(8, "amy") << QStringList{"x", "x", "x", "x", "x", "x", "x", "amy-pw"}
        << QStringList{kWrong, kWrong, kWrong, kWrong, kWrong, kWrong, kTooMany, kTooMany};
    QTest::newRow("many names from one address")
        << QStringList{"127.0.2.1", "127.0.2.1", "127.0.2.1", "127.0.2.1",
                       "127.0.2.1", "127.0.2.1", "127.0.2.1", "127.0.2.2"}
        << QStringList{"n1", "n2", "n3", "n4", "n5", "n6", "ben", "ben"}
        << QStringList{"x", "x", "x", "x", "x", "x", "ben-pw", "ben-pw"}
        << QStringList{kWrong, kWrong, kWrong, kWrong, kWrong, kTooMany, kTooMany, kSignedIn};
    QTest::newRow("sign-ins that work cost nothing") << QStringList(8, "127.0.3.1") << QStringList(8, "cid")
                                                     << QStringList(8, "cid-pw") << QStringList(8, kSignedIn);
    // After the match the account's budget no longer holds for the address;
    // the address's own budget (5 failures) still does.
    QTest::newRow("a sign-in that works gives its tokens back and lets its address pass")
        << QStringList(7, "127.0.4.1") << QStringList(7, "dee")
        << QStringList{"x", "x", "dee-pw", "x", "x", "x", "x"}
        << QStringList{kWrong, kWrong, kSignedIn, kWrong, kWrong, kWrong, kTooMany};
    // Three failures from .1 hit the per-account-and-address budget of 3. The owner at .2 still
    // signs in, but .1 stays refused even with the right password.
    QTest::newRow("a stranger's failures leave the owner's budget alone")
        << QStringList{"127.0.5.1", "127.0.5.1", "127.0.5.1", "127.0.5.1", "127.0.5.2", "127.0.5.1"}
        << QStringList(6, "eve") << QStringList{"x", "x", "x", "x", "eve-pw", "eve-pw"}
        << QStringList{kWrong, kWrong, kWrong, kTooMany, kSignedIn, kTooMany};
    // After fay signs in from .1, six failures from .2 to .7 meet the ceiling of 6, so .8 is
    // refused. .1 still signs in, while the new address .9 is refused.
    QTest::newRow("an address that signed in passes the ceiling")
        << QStringList{"127.0.6.1", "127.0.6.2", "127.0.6.3", "127.0.6.4", "127.0.6.5",
                       "127.0.6.6", "127.0.6.7", "127.0.6.8", "127.0.6.1", "127.0.6.9"}
        << QStringList(10, "fay")
        << QStringList{"fay-pw", "x", "x", "x", "x", "x", "x", "x", "fay-pw", "fay-pw"}
        << QStringList{kSignedIn, kWrong, kWrong,   kWrong,    kWrong,
                       kWrong,    kWrong, kTooMany, kSignedIn, kTooMany};
}

void TestBackendDefences::signInAttempts()
{
    QFETCH(QStringList, from);
    QFETCH(QStringList, names);
    QFETCH(QStringList, passwords);
    QFETCH(QStringList, hints);
    BackendProcess backend(QStringLiteral(QUILLON_BACKEND));
    // "N/M" rates give burst and per-minute refill as in the rateLimiter rows. The refusal pause
    // of 0 makes refused sign-ins answer without delay.
    QVERIFY(startServer(backend, {"amy", "ben", "cid", "dee", "eve", "fay"},
                        {"--signin-per-account", "3/1", "--signin-per-account-total", "6/1",
                         "--signin-per-address", "5/1", "--signin-refusal-pause-ms", "0"}));
    for (qsizetype i = 0; i < from.size(); ++i) {
        // Each sign-in comes from its row's own loopback address.
        const Answer a = Exchange(from[i].toLatin1().constData(), backend.port(),
                                  NatPost(kLogin, LoginParams(names[i], passwords[i])));
        // Refused and failed sign-ins still answer 200; the outcome is carried in the six-element
        // result.
        QCOMPARE(a.status, 200);
        const QJsonArray result = Result(a);
        QCOMPARE(result.size(), 6);
        QCOMPARE(result.at(4).toString(), hints[i]);
        // Index 5 is the success flag: true exactly when the hint is kSignedIn.
        QCOMPARE(result.at(5).toBool(), hints[i] == kSignedIn);
    }
}

// Sign-ins wait among themselves on their own thread with a queue of one;
// the ones beyond it are turned away at once, and cheap calls pass meanwhile.
void TestBackendDefences::passwordChecksHaveTheirOwnLane()
{
    BackendProcess backend(QStringLiteral(QUILLON_BACKEND));
    // One hashing thread with a queue of one. The sign-in budgets are given as 0, so no guess is
    // stopped by them and every guess reaches the hashing lane.
    QVERIFY(startServer(backend, {"amy"},
                        {"--hashing-threads", "1", "--hashing-queue", "1", "--signin-per-account", "0",
                         "--signin-per-address", "0"}));
    constexpr int kGuessers = 24;
    // These are atomic because every guesser thread updates them at once.
    std::atomic<int> refusedBusy{0}, answeredWrong{0}, other{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> guessers;
    for (int i = 0; i < kGuessers; ++i)
        guessers.emplace_back([&, port = backend.port()] {
            // Threads spin until go is set, so the 24 guesses arrive together and overflow the
            // one-slot queue.
            while (!go)
                std::this_thread::yield();
            const Answer a = Exchange("127.0.0.1", port, NatPost(kLogin, LoginParams("amy", "guess")));
            // A 503 with an error message counts as turned away by the lane. A 200 with the
            // wrong-password hint counts as checked. Anything else lands in other.
            if (a.status == 503 && !a.body.value(QStringLiteral("error")).toString().isEmpty())
                ++refusedBusy;
            else if (a.status == 200 && Result(a).at(4).toString() == kWrong)
                ++answeredWrong;
            else
                ++other;
        });
    go = true;
    int cheapOk = 0;
    // Ten availability calls from another address run while the guesses are in flight; each must
    // answer [true].
    for (int i = 0; i < 10; ++i)
        cheapOk +=
            Result(Exchange("127.0.0.2", backend.port(), NatPost(kAvailable, {""}))) == QJsonArray{true};
    for (auto& t : guessers)
        t.join();
    QCOMPARE(cheapOk, 10);
    QCOMPARE(other.load(), 0);
    QVERIFY(refusedBusy > 0);
    QVERIFY(answeredWrong > 0);
    // Every guess must be one of the two outcomes, and both must occur at least once.
    QCOMPARE(refusedBusy + answeredWrong, kGuessers);
    // Once the lane is free again, sign-ins work.
    QCOMPARE(
        Result(Exchange("127.0.0.1", backend.port(), NatPost(kLogin, LoginParams("amy", "amy-pw")))).at(4),
        QJsonValue(kSignedIn));
}

// The answer follows every change of the stored advertisement (here one
// that keeps the picture's size), and each address gets a few a minute.
void TestBackendDefences::advertIsBuiltPerChangeAndRated()
{
    BackendProcess backend(QStringLiteral(QUILLON_BACKEND));
    // Three adverts a minute per address.
    QVERIFY(startServer(backend, {}, {"--advert-per-address", "3/1"}));
    // The two pictures have the same size and differ only in content, so the test shows a change
    // is noticed even when the length stays the same.
    const QByteArray first(4096, 'a'), second(4096, 'b');
    // Index 2 of the result is the picture as an array of numbers, one per byte.
    auto pictureOf = [](const Answer& a) {
        QByteArray bytes;
        for (const auto& v : Result(a).at(2).toArray())
            bytes.append(char(v.toInt()));
        return bytes;
    };
    // The same request bytes are reused for every call below.
    const QByteArray request = Post(kAdvertPath, Body({"amy"}));
    QVERIFY(backend.setAdvert("offer", "https://example.com/", first));
    QCOMPARE(pictureOf(Exchange("127.0.5.1", backend.port(), request)), first);
    QVERIFY(backend.setAdvert("offer", "https://example.com/", second));
    const Answer changed = Exchange("127.0.5.1", backend.port(), request);
    QCOMPARE(pictureOf(changed), second);
    // Index 3 of the result is true once an advert is set.
    QCOMPARE(Result(changed).at(3), QJsonValue(true));
    // A third call with no change in between gets byte-for-byte the same answer.
    QCOMPARE(Exchange("127.0.5.1", backend.port(), request).raw, changed.raw);
    // The fourth within the minute: nothing to show, as when none is set.
    QCOMPARE(Result(Exchange("127.0.5.1", backend.port(), request)),
             (QJsonArray{"", "", QJsonArray(), false}));
    // Another address has a budget of its own and still gets the current picture.
    QCOMPARE(pictureOf(Exchange("127.0.5.2", backend.port(), request)), second);
}

// With room for one large body, a second one is refused before it is read,
// small ones still pass, and the room comes back when the first goes.
void TestBackendDefences::bodyBudget()
{
    BackendProcess backend(QStringLiteral(QUILLON_BACKEND));
    QVERIFY(startServer(backend, {}, {"--body-budget-mib", "1"}));
    // About 700000 bytes of trailing spaces after the JSON. Two such bodies need over 1.4 MB, more
    // than the 1 MiB (1048576 bytes) budget, while one fits.
    const QByteArray large = Body({""}) + QByteArray(700000, ' ');
    const QByteArray request = Post(kNatPath + kAvailable + "%22/", large);
    // The number of bytes before the body: the request line and head.
    const qsizetype headSize = request.size() - large.size();

    auto holder = std::make_unique<RawConnection>("127.0.6.1", backend.port());
    // Sends the head plus only the first 1000 of roughly 700000 body bytes. The holder's
    // connection therefore stays open with its body unfinished.
    QVERIFY(holder->send(request.left(headSize + 1000)));
    // The holder's head has arrived once a second large body is refused.
    Answer refused;
    // Retries up to 50 times, 20 ms apart, because the holder's head may not have reached the
    // server when the first try arrives.
    for (int attempt = 0; attempt < 50 && refused.status != 503; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        refused = Exchange("127.0.6.2", backend.port(), request);
    }
    QCOMPARE(refused.status, 503);
    QVERIFY(!refused.body.value(QStringLiteral("error")).toString().isEmpty());
    // The refusal carries Retry-After: 10.
    QVERIFY2(refused.raw.contains("\r\nRetry-After: 10\r\n"), refused.raw.constData());
    // A small body from the refused address still passes.
    QCOMPARE(Result(Exchange("127.0.6.2", backend.port(), NatPost(kAvailable, {""}))), QJsonArray{true});

    // Destroying the holder closes its connection, which should free the budget.
    holder.reset();
    Answer served;
    // Retries again, since the server may take a moment to notice the closed connection.
    for (int attempt = 0; attempt < 50 && served.status != 200; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        served = Exchange("127.0.6.2", backend.port(), request);
    }
    QCOMPARE(served.status, 200);
    QCOMPARE(Result(served), QJsonArray{true});
}

void TestBackendDefences::connectionCapAnswers503()
{
    BackendProcess backend(QStringLiteral(QUILLON_BACKEND));
    QVERIFY(startServer(backend, {}, {"--connections-per-address", "4"}));
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 4; ++i)
        idle.push_back(std::make_unique<RawConnection>("127.0.7.1", backend.port()));
    // A fifth from the same address is refused with 503.
    const Answer over = Exchange("127.0.7.1", backend.port(), NatPost(kAvailable, {""}));
    QCOMPARE(over.status, 503);
    QVERIFY(!over.body.value(QStringLiteral("error")).toString().isEmpty());
    QVERIFY2(over.raw.contains("\r\nRetry-After: 10\r\n"), over.raw.constData());
    QCOMPARE(Result(Exchange("127.0.7.2", backend.port(), NatPost(kAvailable, {""}))), QJsonArray{true});
    // The refusal must leave the four idle connections open and unanswered.
    for (const auto& c : idle)
        QVERIFY(!c->answeredOrClosed());
}

void TestBackendDefences::httpRules_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    const QByteArray body = Body({""});
    const QByteArray path = kNatPath + kAvailable + "%22/";
    // HTTP/1.1 requires exactly one Host line: none and two both get 400.
    QTest::newRow("HTTP/1.1 with one Host") << Post(path, body) << 200;
    QTest::newRow("HTTP/1.1 without Host") << Post(path, body, "") << 400;
    QTest::newRow("HTTP/1.1 with two Hosts") << Post(path, body, kHost + "Host: 127.0.0.2\r\n") << 400;
    // HTTP/1.0 may omit Host, but two Host lines are still refused.
    QTest::newRow("HTTP/1.0 without Host") << Post(path, body, "", "HTTP/1.0") << 200;
    QTest::newRow("HTTP/1.0 with two Hosts") << Post(path, body, kHost + kHost, "HTTP/1.0") << 400;
    // A 15000-character method name. httpRules checks that the error does not echo it back.
    QTest::newRow("unknown method, long name")
        << Post(kNatPath + QByteArray(15000, 'M') + "%22/", body) << 404;
    // %3C and %3E are URL-encoded angle brackets; the name must not come back in the answer.
    QTest::newRow("unknown method, odd name") << Post(kNatPath + "%3Cscript%3E%22/", body) << 404;
}

// Malformed requests get a JSON error that repeats nothing odd they sent.
void TestBackendDefences::httpRules()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    BackendProcess backend(QStringLiteral(QUILLON_BACKEND));
    // Each row runs against its own server with default limits.
    QVERIFY(startServer(backend, {}, {}));
    const Answer a = Exchange("127.0.0.1", backend.port(), request);
    QCOMPARE(a.status, status);
    if (status == 200) {
        QCOMPARE(Result(a), QJsonArray{true});
        return;
    }
    const QString error = a.body.value(QStringLiteral("error")).toString();
    QVERIFY(!error.isEmpty());
    // Neither the long name nor the script name may appear anywhere in the raw answer. Only the
    // first 300 bytes are printed on failure.
    QVERIFY2(!a.raw.contains("MMMM") && !a.raw.contains("script"), a.raw.left(300).constData());
}

void TestBackendDefences::basicSchemeIgnoresCase_data()
{
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<int>("status");
    // These match the "nat" user and "nat-pw" password that basicSchemeIgnoresCase passes to
    // startServer.
    const QByteArray credentials = QByteArray("nat:nat-pw").toBase64();
    const QByteArray wrong = QByteArray("nat:other").toBase64();
    QTest::newRow("Basic") << "Basic " + credentials << 200;
    QTest::newRow("basic") << "basic " + credentials << 200;
    // Extra blanks between the scheme and the credentials are accepted.
    QTest::newRow("BASIC, two blanks") << "BASIC  " + credentials << 200;
    QTest::newRow("basic, wrong password") << "basic " + wrong << 401;
    QTest::newRow("another scheme") << "Bearer " + credentials << 401;
    // With no blank after "basic", the credentials are not recognised.
    QTest::newRow("scheme glued to the credentials") << "basic" + credentials << 401;
}

void TestBackendDefences::basicSchemeIgnoresCase()
{
    QFETCH(QByteArray, authorization);
    QFETCH(int, status);
    BackendProcess backend(QStringLiteral(QUILLON_BACKEND));
    QVERIFY(startServer(backend, {}, {}, QStringLiteral("nat")));
    const Answer a = Exchange("127.0.0.1", backend.port(),
                              NatPost(kAvailable, {""}, kHost + "Authorization: " + authorization + "\r\n"));
    QCOMPARE(a.status, status);
}

void TestBackendDefences::timedOutRequestGets408_data()
{
    QTest::addColumn<QByteArray>("partial");
    const QByteArray request = NatPost(kAvailable, {""});
    // Three cases: the connection opens and sends nothing, stops 40 bytes into the head, or stops
    // 5 bytes short of the body.
    QTest::newRow("nothing sent") << QByteArray();
    QTest::newRow("head cut short") << request.left(40);
    QTest::newRow("body cut short") << request.left(request.size() - 5);
}

void TestBackendDefences::timedOutRequestGets408()
{
    QFETCH(QByteArray, partial);
    BackendProcess backend(QStringLiteral(QUILLON_BACKEND));
    // A one-second limit for a whole request.
    QVERIFY(startServer(backend, {}, {"--request-seconds", "1"}));
    RawConnection c("127.0.0.1", backend.port());
    QVERIFY(c.connected());
    // In the "nothing sent" row there is nothing to send, so the check passes without sending.
    QVERIFY(partial.isEmpty() || c.send(partial));
    // Waits up to 15000, far longer than the one-second limit, so the 408 has time to arrive.
    const auto [status, body] = ParseAnswer(c.readToEnd(15000));
    QCOMPARE(status, 408);
    QVERIFY(!body.value(QStringLiteral("error")).toString().isEmpty());
}

void TestBackendDefences::serveRefusesMalformedLimits_data()
{
    QTest::addColumn<QStringList>("args");
    // A rate needs both the burst and the per-minute part; a bare "5" is refused.
    QTest::newRow("rate without a minute part") << QStringList{"--signin-per-account", "5"};
    QTest::newRow("ceiling not a rate") << QStringList{"--signin-per-account-total", "many"};
    QTest::newRow("rate with an empty burst") << QStringList{"--signin-per-address", "0/5"};
    QTest::newRow("rate not a number") << QStringList{"--advert-per-address", "a/b"};
    QTest::newRow("no hashing thread") << QStringList{"--hashing-threads", "0"};
    QTest::newRow("negative queue") << QStringList{"--hashing-queue", "-1"};
    QTest::newRow("no connection per address") << QStringList{"--connections-per-address", "0"};
    QTest::newRow("body budget with a unit") << QStringList{"--body-budget-mib", "64M"};
    // 86400 is too long for the request time.
    QTest::newRow("request time too long") << QStringList{"--request-seconds", "86400"};
    // 60001 ms is one millisecond over a minute.
    QTest::newRow("refusal pause over a minute") << QStringList{"--signin-refusal-pause-ms", "60001"};
    QTest::newRow("admin address without a port") << QStringList{"--admin-listen", "127.0.0.1"};
    // 65536 is one past the largest TCP port, 65535.
    QTest::newRow("admin port out of range") << QStringList{"--admin-listen", "127.0.0.1:65536"};
}

void TestBackendDefences::serveRefusesMalformedLimits()
{
    QFETCH(QStringList, args);
    BackendProcess backend(QStringLiteral(QUILLON_BACKEND));
    QCOMPARE(backend.runVerb("serve", QStringList{"--listen", "127.0.0.1:0"} + args), 2);
    // The error text must name the option that was refused, which is the row's first argument.
    QVERIFY2(backend.lastError().contains(args.first()), qPrintable(backend.lastError()));
}

// A file of 1000 bytes; "whole" for the whole file, "none" for 416.
void TestBackendDefences::byteRanges_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no header") << ""
                               << "whole";
    QTest::newRow("first bytes") << "bytes=0-99"
                                 << "0+100";
    QTest::newRow("to the end") << "bytes=900-"
                                << "900+100";
    // The last 10 bytes of 1000 start at offset 990.
    QTest::newRow("last bytes") << "bytes=-10"
                                << "990+10";
    // Asking for more last bytes than exist gives a part covering the whole file, 0+1000, rather
    // than "whole".
    QTest::newRow("more last bytes than there are") << "bytes=-5000"
                                                    << "0+1000";
    // The end is clamped to byte 999, which leaves 10 bytes from 990.
    QTest::newRow("end past the end") << "bytes=990-5000"
                                      << "990+10";
    QTest::newRow("one byte") << "bytes=999-999"
                              << "999+1";
    // A start equal to the file size lies past the last byte, so the range cannot be met.
    QTest::newRow("start past the end") << "bytes=1000-"
                                        << "none";
    QTest::newRow("no last bytes") << "bytes=-0"
                                   << "none";
    // Ranges that cannot be parsed or used, like this one, fall back to the whole file instead of
    // a 416.
    QTest::newRow("reversed") << "bytes=50-10"
                              << "whole";
    QTest::newRow("several ranges") << "bytes=0-1,5-6"
                                    << "whole";
    QTest::newRow("another unit") << "items=0-1"
                                  << "whole";
    QTest::newRow("not a number") << "bytes=a-b"
                                  << "whole";
    QTest::newRow("negative") << "bytes=-5-10"
                              << "whole";
    QTest::newRow("overflowing") << "bytes=0-99999999999999999999999"
                                 << "whole";
    QTest::newRow("only a dash") << "bytes=-"
                                 << "whole";
}

void TestBackendDefences::byteRanges()
{
    QFETCH(QString, header);
    QFETCH(QString, expected);
    // ParseRange is called directly with a file size of 1000, without any server.
    const auto range = RequestRouter::ParseRange(header.toStdString(), 1000);
    QString got;
    switch (range.kind) {
    case RequestRouter::ByteRange::Kind::Whole:
        got = QStringLiteral("whole");
        // A Whole result must still span the entire file: offset 0, length 1000.
        QCOMPARE(range.offset, std::uint64_t(0));
        QCOMPARE(range.length, std::uint64_t(1000));
        break;
    case RequestRouter::ByteRange::Kind::Unsatisfiable:
        got = QStringLiteral("none");
        break;
    case RequestRouter::ByteRange::Kind::Part:
        // Part results print as offset+length, for example "990+10".
        got = QStringLiteral("%1+%2").arg(range.offset).arg(range.length);
    }
    QCOMPARE(got, expected);
}

void TestBackendDefences::refusalPauseHoldsBothRefusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("pauseMs");
    QTest::newRow("default") << QStringList{} << 1000;
    // Keys have no leading dashes: they go straight into the option map given to
    // ServeLimits::Read, not onto a command line.
    QTest::newRow("none") << QStringList{"signin-refusal-pause-ms", "0"} << 0;
    QTest::newRow("shorter") << QStringList{"signin-refusal-pause-ms", "250"} << 250;
    // Other lane options change neither the pause nor the number of lanes.
    QTest::newRow("longer, with other lane options")
        << QStringList{"hashing-threads", "2", "signin-refusal-pause-ms", "5000", "hashing-queue", "3"}
        << 5000;
}

// The pause of a refused sign-in and that of the hashing lane's 503 are one
// setting: a guesser meeting either waits as long.
void TestBackendDefences::refusalPauseHoldsBothRefusals()
{
    QFETCH(QStringList, args);
    QFETCH(int, pauseMs);
    std::map<std::string, std::string> options;
    // Pairs the row's arguments into key and value. A trailing key with no value is dropped by the
    // i + 1 < size guard.
    for (qsizetype i = 0; i + 1 < args.size(); i += 2)
        options[args[i].toStdString()] = args[i + 1].toStdString();
    BackendService::Settings service;
    HttpServer::Limits limits;
    // Read returns error text; an empty string means every option was accepted.
    QCOMPARE(QString::fromStdString(ServeLimits::Read(options, service, limits)), QString());
    // The sign-in refusal hold and the lane's busy hold must both equal the row's pause.
    QCOMPARE(service.signIn.refusalHold.count(), pauseMs);
    // Exactly one lane, even when the row sets two hashing threads.
    QCOMPARE(limits.lanes.size(), std::size_t(1));
    QCOMPARE(limits.lanes[0].busyHold.count(), pauseMs);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestBackendDefences)
#include "test_backend_defences.moc"
