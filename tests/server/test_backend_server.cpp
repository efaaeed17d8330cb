// quillon-backend exercised directly over HTTP: the admin verbs, each of the
// ten remote methods, and requests a client should never send. Runs on a
// SQLite file, or with QUILLON_TEST_STORE=postgresql on a PostgreSQL server of
// its own.
#include "RestCall.h"
#include "common/BackendProcess.h"
#include "common/PostgresCluster.h"
#include "common/RawConnection.h"

#include "http/HttpServer.h"
#include "storage/InputRules.h"

#include "model/DelimitedText.h"
#include "update/HexDesDecrypt.h"

#include <httplib.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

using quillon::HexDesDecrypt;
using quillon::LoadDelimitedText;
using namespace quillon::backend;
using namespace quillon::test;

namespace {

// Turns a remote call's result into strings, dropping its last element, which is the success flag.
// For example, ["a", "b", true] gives ["a", "b"]. A non-string element becomes an empty string.
QStringList Outs(const QJsonArray& result)
{
    QStringList out;
    // The bound i + 1 < size leaves out the final element. An empty array gives an empty list
    // because the loop never runs.
    for (int i = 0; i + 1 < result.size(); ++i)
        out << result.at(i).toString();
    return out;
}

} // namespace

// A fixture shared by every slot. initTestCase fills one store through admin verbs and starts one
// back end, and QtTest then runs the slots in the order they are declared. Several slots depend on
// state left by earlier ones, such as sign-in grants from login calls and mapping edits.
// changePassword therefore ends by putting bob's password back.
class TestBackendServer : public QObject
{
    Q_OBJECT

    PostgresCluster m_cluster; // declared first: stops after the back end
    // Members are destroyed in reverse order of declaration, so this process is stopped before
    // m_cluster. The database stays up while the back end shuts down.
    BackendProcess m_backend{QStringLiteral(QUILLON_BACKEND)};
    // Ids returned by addAccount and addMapping in initTestCase. Results from the server are
    // compared against them, so they must all be non-empty before any call.
    QString m_alice, m_bob, m_grace, m_aliceMapping1, m_aliceMapping2, m_bobMapping;
    // Bytes used as the advert picture in advertisement. initTestCase fills it with 600 bytes that
    // cycle through 0..255.
    QByteArray m_picture;

    // Calls a NAT data method and returns its result array (after checking 200).
    QJsonArray nat(const QString& method, const QStringList& params)
    {
        // A call that is not 200 only logs a warning here. Its body then usually has no "result",
        // so the caller gets an empty array and its own comparison fails.
        const Reply r = Call(m_backend.port(), kNat, method, Texts(params));
        if (r.status != 200)
            qWarning() << method << r.status << QString::fromStdString(r.raw);
        return r.body.value(QStringLiteral("result")).toArray();
    }
    QJsonArray login(const QString& name, const QString& password)
    {
        // The parameter order is name, password, MAC, computer, serial, client version and claimed
        // address. The integer 0 is appended as a JSON number rather than text. The "text for
        // integer" row of badRequests shows the server refuses the last login parameter when it is
        // a string.
        QJsonArray params =
            Texts({name, password, "AA-BB-CC-DD-EE-FF", "pc", "-1", "2019.623", "203.0.113.5"});
        params.append(0);
        // No status check here. A refused or failed call yields an empty array, so callers check
        // the size or the flag themselves.
        return Call(m_backend.port(), kNat, kLogin, params).body.value(QStringLiteral("result")).toArray();
    }
    QJsonArray mappingList(const QString& name, const QString& pw, const QString& cloud, const QString& user)
    {
        // The order is sign-in name, password, MAC, computer, serial, relay id, then the user id
        // whose mappings are wanted. Empty name and password rely on a grant left by an earlier
        // login.
        return nat(kList, {name, pw, "AA-BB-CC-DD-EE-FF", "pc", "-1", cloud, user});
    }
    QJsonArray details(const QString& name, const QString& pw, const QString& cloud)
    {
        return nat(kDetails, {name, pw, "AA-BB-CC-DD-EE-FF", "pc", "-1", cloud});
    }
    // A back end of its own on this test's store, serving files as its
    // release folder with content as quillon.pkg.
    void startServingRelease(BackendProcess& backend, const QTemporaryDir& files, const QByteArray& content)
    {
        // The release file is written before the back end starts. A QVERIFY failing here only
        // returns from this helper, which is why each caller checks QTest::currentTestFailed()
        // afterwards.
        QFile release(files.filePath(QStringLiteral("quillon.pkg")));
        QVERIFY(release.open(QIODevice::WriteOnly) && release.write(content) == content.size());
        release.close();
        // On PostgreSQL the extra back end shares m_backend's database. Otherwise it keeps
        // whatever store BackendProcess gives it by default.
        if (PostgresCluster::Requested())
            backend.setDatabase(m_backend.database());
        // --files names the folder whose contents the back end serves under /files/.
        backend.setExtraServeArguments({QStringLiteral("--files"), files.path()});
        QVERIFY2(backend.start(), qPrintable(backend.lastError()));
    }

private Q_SLOTS:
    // QtTest runs these private slots top to bottom. Each *_data slot supplies the rows for the
    // slot of the same name that follows it. Moving a slot can change what the store holds when it
    // runs.
    void initTestCase();
    void adminVerbsRefuseBadInput_data();
    void adminVerbsRefuseBadInput();
    // Must run before any login of grace or of anyone on relay r3. Its first checks rely on no
    // grant for r3 existing yet.
    void listAndDetailsNeedASignIn();
    void login_data();
    void login();
    void relayDetails();
    void mappingListColumnsSurviveTheClientsLoader();
    void mappingListRefusesForeignIds();
    void editMapping_data();
    void editMapping();
    // Leaves bob's password as bob-pw-1 again, the value initTestCase set.
    void changePassword();
    void heartbeatAndLogoutAreRecorded();
    void serveRefusesBadEventSettings_data();
    void serveRefusesBadEventSettings();
    void eventWritesAreLimited_data();
    void eventWritesAreLimited();
    void availability_data();
    void availability();
    void advertisement();
    void updateAddress();
    void badRequests_data();
    void badRequests();
    void oversizedBody();
    void basicLogin();
    void publicAddress();
    void healthCheck();
    void monitoringOnItsOwnAddress_data();
    void monitoringOnItsOwnAddress();
    void metricsCountWhatHappens();
    void metricsCountReleaseBytes();
    void releaseFilesStayInsideTheirFolder();
    void releaseFileRanges_data();
    void releaseFileRanges();
    void eventTexts_data();
    void eventTexts();
    void listedTexts_data();
    void listedTexts();
    void rawRequests_data();
    void rawRequests();
    void slowClientsDoNotStarveOthers();
    void connectionsPerAddressAreBounded();
};

// Builds the whole fixture before the server starts. There are three relays and accounts alice,
// bob and grace, one on each relay. carol is disabled, dave expired on 2000-01-01 and erin expires
// on 2999-12-31, which login_data relies on. There are also three mappings and the advert picture.
void TestBackendServer::initTestCase()
{
    // When no PostgreSQL store is requested, m_cluster is never started and the back end keeps its
    // default store.
    if (PostgresCluster::Requested()) {
        QVERIFY2(m_cluster.start() && m_cluster.createDatabase("backend"), qPrintable(m_cluster.lastError()));
        m_backend.setDatabase(m_cluster.url("backend"));
    }
    // A relay name outside ASCII. relayDetails checks it comes back from the server intact.
    QVERIFY2(m_backend.addRelay("r1", QStringLiteral("华东一号"), "127.0.0.1", 7000, "tok-1"),
             qPrintable(m_backend.lastError()));
    QVERIFY(m_backend.addRelay("r2", "Relay 2", "127.0.0.2", 7001, "tok-2"));
    QVERIFY(m_backend.addRelay("r3", "Relay 3", "127.0.0.3", 7002, "tok-3"));
    m_alice = m_backend.addAccount("alice", "alice-pw", "r1");
    m_bob = m_backend.addAccount("bob", "bob-pw-1", "r2");
    m_grace = m_backend.addAccount("grace", "grace-pw", "r3");
    QVERIFY(!m_alice.isEmpty() && !m_bob.isEmpty() && !m_grace.isEmpty());
    // The two accounts must get distinct ids, otherwise the foreign-id and someone-else's-mapping
    // checks would prove nothing.
    QVERIFY(m_alice != m_bob);
    QVERIFY(!m_backend.addAccount("carol", "carol-pw", "r1").isEmpty());
    QVERIFY(m_backend.disableAccount("carol"));
    // The fourth argument is the expiry date. A date long past makes dave's login fail with the
    // expired hint, and erin's far date still lets her in.
    QVERIFY(!m_backend.addAccount("dave", "dave-pw", "r1", "2000-01-01").isEmpty());
    QVERIFY(!m_backend.addAccount("erin", "erin-pw", "r1", "2999-12-31").isEmpty());

    BackendProcess::Mapping m;
    m.account = "alice";
    m.nameSrv = "alice_ssh";
    m.nameCs = QStringLiteral("my pc");
    m.remotePort = 6001;
    m.localPort = 22;
    // A memo with a quote mark, a comma and a double space.
    // mappingListColumnsSurviveTheClientsLoader checks that it passes through the delimited column
    // unchanged.
    m.memo = QStringLiteral("say \"hi\",  then leave");
    m_aliceMapping1 = m_backend.addMapping(m);
    m.nameSrv = "alice_web";
    m.nameCs = QStringLiteral("网站服务");
    m.type = "http";
    // An http mapping with remote port 0, a web address and a subdomain. The listing later shows
    // "0" and the address in their columns.
    m.remotePort = 0;
    m.localPort = 8080;
    m.webAddress = "www.example.com";
    m.subdomain = "alice";
    m.memo.clear();
    m_aliceMapping2 = m_backend.addMapping(m);
    // Resetting the whole struct clears the type, memo, web address and subdomain left from
    // alice's web mapping. bob's mapping then gets the defaults, and alice's first mapping never
    // set a type yet lists as "tcp".
    m = {};
    m.account = "bob";
    m.nameSrv = "bob_rdp";
    m.nameCs = "desktop";
    m.remotePort = 6002;
    m.localPort = 3389;
    m_bobMapping = m_backend.addMapping(m);
    QVERIFY2(!m_aliceMapping1.isEmpty() && !m_aliceMapping2.isEmpty() && !m_bobMapping.isEmpty(),
             qPrintable(m_backend.lastError()));

    // Every byte value 0..255 appears at least twice. This exercises the advert's picture
    // encoding, a JSON array of numbers, across the full range.
    for (int i = 0; i < 600; ++i)
        m_picture.append(char(i % 256));
    QVERIFY(m_backend.start());
    QVERIFY(m_backend.port() != 0);
    // The back end reports the port it chose in its services section text. Clients configured from
    // that text would reach this port.
    QVERIFY(m_backend.servicesSectionText().contains(QStringLiteral("Port=%1").arg(m_backend.port())));
}

void TestBackendServer::adminVerbsRefuseBadInput_data()
{
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QStringList>("args");
    // Each row is an admin verb with arguments that must be refused. adminVerbsRefuseBadInput also
    // checks that the listing stays the same, so a refusal must not write anything.
    QTest::newRow("duplicate relay") << "add-relay"
                                     << QStringList{"--id",    "r1",     "--name", "x",       "--ipv4",
                                                    "1.2.3.4", "--port", "7000",   "--token", "t"};
    // 65536 is one above the largest TCP port.
    QTest::newRow("relay port out of range")
        << "add-relay"
        << QStringList{"--id", "r9", "--name", "x", "--ipv4", "1.2.3.4", "--port", "65536", "--token", "t"};
    QTest::newRow("token with line break")
        << "add-relay" << QStringList{"--id",    "r9",     "--name", "x",       "--ipv4",
                                      "1.2.3.4", "--port", "7000",   "--token", "t\nx=1"};
    QTest::newRow("relay name with a bidi override")
        << "add-relay"
        << QStringList{"--id",    "r9",      "--name", QString::fromUtf8("exe.\xe2\x80\xaetxt"),
                       "--ipv4",  "1.2.3.4", "--port", "7000",
                       "--token", "t"};
    // The string literal is split after the escape. A C++ hex escape takes every hex digit that
    // follows, so "\x8bb" would read 'b' into the escape. The bytes form U+200B, the zero-width
    // space.
    QTest::newRow("memo with a zero-width space") << "add-mapping"
                                                  << QStringList{"--account",
                                                                 "alice",
                                                                 "--name-srv",
                                                                 "s",
                                                                 "--name-cs",
                                                                 "c",
                                                                 "--type",
                                                                 "tcp",
                                                                 "--remote-port",
                                                                 "1",
                                                                 "--local-ip",
                                                                 "127.0.0.1",
                                                                 "--local-port",
                                                                 "1",
                                                                 "--memo",
                                                                 QString::fromUtf8("a\xe2\x80\x8b"
                                                                                   "b")};
    QTest::newRow("unknown relay") << "add-account"
                                   << QStringList{"--name", "zed", "--password", "zed-pw", "--relay", "nope"};
    QTest::newRow("duplicate account")
        << "add-account" << QStringList{"--name", "alice", "--password", "x", "--relay", "r1"};
    // 2023 is not a leap year, so February has no 29th.
    QTest::newRow("impossible date") << "add-account"
                                     << QStringList{"--name",  "zed", "--password", "zed-pw",
                                                    "--relay", "r1",  "--expires",  "2023-02-29"};
    QTest::newRow("mapping of unknown account")
        << "add-mapping"
        << QStringList{"--account",    "nobody", "--name-srv",    "s", "--name-cs",  "c",
                       "--type",       "tcp",    "--remote-port", "1", "--local-ip", "127.0.0.1",
                       "--local-port", "1"};
    QTest::newRow("mapping of unknown type")
        << "add-mapping"
        << QStringList{"--account",    "alice", "--name-srv",    "s", "--name-cs",  "c",
                       "--type",       "ftp",   "--remote-port", "1", "--local-ip", "127.0.0.1",
                       "--local-port", "1"};
    // A URL containing a space.
    QTest::newRow("update address with blank") << "set-update-address" << QStringList{"--url", "http://a b/"};
    QTest::newRow("disable unknown account") << "disable-account" << QStringList{"--name", "nobody"};
    QTest::newRow("unknown option") << "list" << QStringList{"--verbose", "1"};
}

// Needs a non-zero exit code, an error text starting with "error: " and an identical listing
// before and after. The listing check means a refused verb leaves nothing half-written in the
// store.
void TestBackendServer::adminVerbsRefuseBadInput()
{
    QFETCH(QString, verb);
    QFETCH(QStringList, args);
    const QString before = m_backend.list();
    QVERIFY(m_backend.runVerb(verb, args) != 0);
    QVERIFY(m_backend.lastError().startsWith(QStringLiteral("error: ")));
    QCOMPARE(m_backend.list(), before);
}

// The order of the calls matters. The refusals must come before grace's login, since that login
// leaves a grant for relay r3 at this address.
void TestBackendServer::listAndDetailsNeedASignIn()
{
    // Nobody of relay r3 has signed in from here yet: ids alone open nothing.
    QCOMPARE(details("", "", "r3").last().toBool(), false);
    QCOMPARE(mappingList("", "", "r3", m_grace).last().toBool(), false);
    QCOMPARE(mappingList("grace", "wrong-pw", "r3", m_grace).last().toBool(), false);
    // Valid credentials of another account open neither grace's list nor r3's details.
    QCOMPARE(mappingList("alice", "alice-pw", "r3", m_grace).last().toBool(), false); // another account's
    QCOMPARE(details("alice", "alice-pw", "r3").last().toBool(), false);
    // The account's own name and password do.
    QCOMPARE(details("grace", "grace-pw", "r3").last().toBool(), true);
    QCOMPARE(mappingList("grace", "grace-pw", "r3", m_grace).last().toBool(), true);
    // So does a login just before, with the previous (here: another) account's credentials.
    QCOMPARE(login("grace", "grace-pw").last().toBool(), true);
    QCOMPARE(details("bob", "bob-pw-1", "r3").last().toBool(), true);
    // After grace's login even empty credentials open her list, since the grant covers the relay
    // from this address.
    QCOMPARE(mappingList("", "", "r3", m_grace).last().toBool(), true);
}

// The four failing rows for bad credentials share one hint. A caller therefore cannot tell from
// the answer whether the name exists.
void TestBackendServer::login_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("hint");
    QTest::newRow("right") << "alice"
                           << "alice-pw" << true << QStringLiteral("登录成功");
    QTest::newRow("wrong password") << "alice"
                                    << "alice-PW" << false << QStringLiteral("帐号或密码错误");
    QTest::newRow("unknown name") << "mallory"
                                  << "alice-pw" << false << QStringLiteral("帐号或密码错误");
    QTest::newRow("empty") << ""
                           << "" << false << QStringLiteral("帐号或密码错误");
    // The quote marks must not change the lookup. The name just matches no account.
    QTest::newRow("name with quote") << "alice' OR '1'='1"
                                     << "x" << false << QStringLiteral("帐号或密码错误");
    QTest::newRow("disabled") << "carol"
                              << "carol-pw" << false << QStringLiteral("帐号已停用");
    QTest::newRow("expired") << "dave"
                             << "dave-pw" << false << QStringLiteral("帐号已过期");
    QTest::newRow("expires later") << "erin"
                                   << "erin-pw" << true << QStringLiteral("登录成功");
}

void TestBackendServer::login()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(bool, ok);
    QFETCH(QString, hint);
    const QJsonArray result = login(name, password);
    // A login result always has six elements. Index 0 is the relay id, 1 the user id, 4 the hint
    // and the last the success flag.
    QCOMPARE(result.size(), 6);
    QCOMPARE(result.last().toBool(), ok);
    QCOMPARE(result.at(4).toString(), hint);
    if (name == "alice" && ok) {
        QCOMPARE(result.at(0).toString(), QStringLiteral("r1"));
        QCOMPARE(result.at(1).toString(), m_alice);
    }
    // A refused login hands out neither a relay id nor a user id.
    if (!ok)
        QCOMPARE(result.at(0).toString() + result.at(1).toString(), QString());
}

// The login just before leaves the grant that lets empty credentials through. An unknown relay id
// is still refused with that grant in place.
void TestBackendServer::relayDetails()
{
    QVERIFY(login("alice", "alice-pw").last().toBool());
    const QJsonArray result = details("", "", "r1");
    // Ten elements. The first six are relay name, IPv4, an empty field, port, another empty field
    // and token, and the last is the flag.
    QCOMPARE(result.size(), 10);
    QCOMPARE(Outs(result).mid(0, 6),
             (QStringList{QStringLiteral("华东一号"), "127.0.0.1", "", "7000", "", "tok-1"}));
    QCOMPARE(result.last().toBool(), true);
    QCOMPARE(details("", "", "nope").last().toBool(), false);
}

// A list result has 13 elements: 11 columns, one more element and the flag. Each column holds one
// value per mapping as delimited text, which is decoded here with the client's own
// LoadDelimitedText. The columns are 0 ids, 1 server names, 2 client names, 3 remote ports, 4
// types, 5 local addresses (see editMapping), 7 local ports, 8 web addresses and 10 memos.
// Mappings appear in the order initTestCase added them.
void TestBackendServer::mappingListColumnsSurviveTheClientsLoader()
{
    QVERIFY(login("alice", "alice-pw").last().toBool());
    const QJsonArray result = mappingList("", "", "r1", m_alice);
    QCOMPARE(result.size(), 13);
    QVERIFY(result.last().toBool());
    const QStringList columns = Outs(result).mid(0, 11);
    QList<QStringList> loaded;
    for (const auto& column : columns)
        loaded << LoadDelimitedText(column);
    QCOMPARE(loaded.at(0), (QStringList{m_aliceMapping1, m_aliceMapping2}));
    QCOMPARE(loaded.at(1), (QStringList{"alice_ssh", "alice_web"}));
    QCOMPARE(loaded.at(2), (QStringList{"my pc", QStringLiteral("网站服务")}));
    QCOMPARE(loaded.at(3), (QStringList{"6001", "0"}));
    QCOMPARE(loaded.at(4), (QStringList{"tcp", "http"}));
    QCOMPARE(loaded.at(6), (QStringList{"", ""}));
    QCOMPARE(loaded.at(7), (QStringList{"22", "8080"}));
    QCOMPARE(loaded.at(8), (QStringList{"", "www.example.com"}));
    QCOMPARE(loaded.at(10), (QStringList{"say \"hi\",  then leave", ""}));

    // One mapping whose remark is empty still yields one (empty) entry.
    QVERIFY(login("bob", "bob-pw-1").last().toBool());
    const QStringList bob = Outs(mappingList("", "", "r2", m_bob));
    // One mapping with an empty memo decodes to one empty entry, not to no entries. Zero mappings
    // and one blank remark therefore stay distinguishable.
    QCOMPARE(LoadDelimitedText(bob.at(10)), QStringList{QString()});
}

// The relay id sent must be the user's own relay. r2 is bob's, so alice's list is refused under it
// even with her password and her grant.
void TestBackendServer::mappingListRefusesForeignIds()
{
    QVERIFY(login("alice", "alice-pw").last().toBool());
    // Alice's list is not served under another relay's id, with or without her credentials.
    QCOMPARE(mappingList("alice", "alice-pw", "r2", m_alice).last().toBool(), false);
    QCOMPARE(mappingList("", "", "r2", m_alice).last().toBool(), false);
    // A user id that is not a number is refused rather than matched against anything.
    QCOMPARE(mappingList("", "", "r1", "1 OR 1=1").last().toBool(), false);
    // A refused list carries empty columns.
    QCOMPARE(Outs(mappingList("", "", "r2", m_alice)).mid(0, 11).join(QString()), QString());
}

// Rows run in order against the same first mapping of alice. A successful row leaves its values in
// place for the next one, and refused rows are compared with whatever the previous rows left.
void TestBackendServer::editMapping_data()
{
    QTest::addColumn<QString>("mapping"); // "alice" = alice's first mapping, "bob" = bob's
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ipv4");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("storedPort");
    const QString range = QStringLiteral("请设置合适的内网端口(1~65535)！");
    const QString badPort = QStringLiteral("内网端口设置有误！");
    QTest::newRow("plain") << "alice"
                           << "alice-pw"
                           << "home box"
                           << "192.168.1.9"
                           << "2222" << true << QStringLiteral("修改成功") << "2222";
    // The stored value shows the accepted port forms. "+80" is read as 80, and "$50" as
    // hexadecimal 0x50 = 5 × 16 = 80.
    QTest::newRow("signed") << "alice"
                            << "alice-pw"
                            << "home box"
                            << "192.168.1.9"
                            << "+80" << true << QStringLiteral("修改成功") << "80";
    QTest::newRow("hex") << "alice"
                         << "alice-pw" << QStringLiteral("四个汉字") << "192.168.1.9"
                         << "$50" << true << QStringLiteral("修改成功") << "80";
    QTest::newRow("highest") << "alice"
                             << "alice-pw"
                             << "abcd"
                             << "10.0.0.1"
                             << "65535" << true << QStringLiteral("修改成功") << "65535";
    // 0 and 65536 fall just outside 1..65535 and get the range hint. "abc" and "" are not numbers
    // at all and get the other port hint.
    QTest::newRow("port 0") << "alice"
                            << "alice-pw"
                            << "abcd"
                            << "10.0.0.1"
                            << "0" << false << range << "";
    QTest::newRow("port 65536") << "alice"
                                << "alice-pw"
                                << "abcd"
                                << "10.0.0.1"
                                << "65536" << false << range << "";
    QTest::newRow("port abc") << "alice"
                              << "alice-pw"
                              << "abcd"
                              << "10.0.0.1"
                              << "abc" << false << badPort << "";
    QTest::newRow("port empty") << "alice"
                                << "alice-pw"
                                << "abcd"
                                << "10.0.0.1"
                                << "" << false << badPort << "";
    // Three Han characters are nine UTF-8 bytes yet are still refused as too short, while the
    // four-character name of the "hex" row passes. The length is not counted in bytes.
    QTest::newRow("name of 3") << "alice"
                               << "alice-pw" << QStringLiteral("三个字") << "10.0.0.1"
                               << "80" << false << QStringLiteral("映射名称设置有误(注意必须4字符以上)！")
                               << "";
    QTest::newRow("name with a line separator")
        << "alice"
        << "alice-pw"
        << QString::fromUtf8("home\xe2\x80\xa8"
                             "box")
        << "10.0.0.1"
        << "80" << false << QStringLiteral("映射名称设置有误(注意必须4字符以上)！") << "";
    QTest::newRow("name with a right-to-left override")
        << "alice"
        << "alice-pw"
        << QString::fromUtf8("home\xe2\x80\xae"
                             "box")
        << "10.0.0.1"
        << "80" << false << QStringLiteral("映射名称设置有误(注意必须4字符以上)！") << "";
    // A single space counts as no address.
    QTest::newRow("empty address") << "alice"
                                   << "alice-pw"
                                   << "abcd"
                                   << " "
                                   << "80" << false << QStringLiteral("内网地址设置有误！") << "";
    QTest::newRow("address with line break") << "alice"
                                             << "alice-pw"
                                             << "abcd"
                                             << "10.0.0.1\nx=1"
                                             << "80" << false << QStringLiteral("内网地址设置有误！") << "";
    // alice's name with bob's password.
    QTest::newRow("wrong password") << "alice"
                                    << "bob-pw-1"
                                    << "abcd"
                                    << "10.0.0.1"
                                    << "80" << false << QStringLiteral("帐号或密码错误") << "";
    // bob's mapping edited with alice's valid credentials. It gets the not-found hint and leaves
    // alice's list unchanged.
    QTest::newRow("someone else's mapping") << "bob"
                                            << "alice-pw"
                                            << "abcd"
                                            << "10.0.0.1"
                                            << "80" << false << QStringLiteral("映射不存在") << "";
}

void TestBackendServer::editMapping()
{
    QFETCH(QString, mapping);
    QFETCH(QString, password);
    QFETCH(QString, name);
    QFETCH(QString, ipv4);
    QFETCH(QString, port);
    QFETCH(bool, ok);
    QFETCH(QString, hint);
    QFETCH(QString, storedPort);
    // The login provides the grant that the credential-free listings before and after the edit
    // rely on.
    QVERIFY(login("alice", "alice-pw").last().toBool());
    const QStringList before = Outs(mappingList("", "", "r1", m_alice));
    const QString id = mapping == "alice" ? m_aliceMapping1 : m_bobMapping;
    // The order is sign-in name, password, MAC, computer, serial, mapping id, user id, new
    // client-side name, IPv4, an empty field, local port and web address.
    const QJsonArray result = nat(kEdit, {"alice", password, "AA-BB-CC-DD-EE-FF", "pc", "-1", id, m_alice,
                                          name, ipv4, "", port, "www.example.com"});
    // An edit result is just the hint followed by the flag.
    QCOMPARE(result.size(), 2);
    QCOMPARE(result.at(0).toString(), hint);
    QCOMPARE(result.at(1).toBool(), ok);
    const QStringList after = Outs(mappingList("", "", "r1", m_alice));
    if (!ok) {
        QCOMPARE(after, before);
        return;
    }
    // Index 0 of each decoded column is alice's first mapping, the one every row edits.
    auto first = [&](int column) { return LoadDelimitedText(after.at(column)).at(0); };
    QCOMPARE(first(2), name);
    QCOMPARE(first(5), ipv4);
    QCOMPARE(first(7), storedPort);
    QCOMPARE(first(8), QStringLiteral("www.example.com"));
    QCOMPARE(first(1), QStringLiteral("alice_ssh")); // the public side stays
}

// In order, the first three changes are refused: a wrong old password, a name that belongs to
// another id, and a new password judged too short. The login right after proves none of them
// changed anything. Then a real change is made, checked both ways, and undone.
void TestBackendServer::changePassword()
{
    auto change = [&](const QString& user, const QString& name, const QString& oldPw, const QString& newPw) {
        // The order is user id, name, old password, new password, MAC, computer, serial and an
        // empty last field.
        return nat(kPassword, {user, name, oldPw, newPw, "AA-BB-CC-DD-EE-FF", "pc", "-1", ""});
    };
    QCOMPARE(change(m_bob, "bob", "wrong-pw", "bob-pw-2").last().toBool(), false);
    QCOMPARE(change(m_bob, "alice", "alice-pw", "bob-pw-2").last().toBool(), false); // name and id disagree
    QCOMPARE(change(m_bob, "bob", "bob-pw-1", "short").last().toBool(), false);
    QVERIFY(login("bob", "bob-pw-1").last().toBool());

    const QJsonArray ok = change(m_bob, "bob", "bob-pw-1", "bob-pw-2");
    QCOMPARE(ok.at(0).toString(), QStringLiteral("密码修改成功"));
    QCOMPARE(ok.at(1).toBool(), true);
    QCOMPARE(login("bob", "bob-pw-1").last().toBool(), false);
    QCOMPARE(login("bob", "bob-pw-2").last().toBool(), true);
    QCOMPARE(change(m_bob, "bob", "bob-pw-2", "bob-pw-1").last().toBool(), true);
}

void TestBackendServer::heartbeatAndLogoutAreRecorded()
{
    const QStringList identity{"11-22-33-44-55-66", "desk", "12345", "198.51.100.7"};
    // The identity fields are MAC, computer, serial and claimed address. The user id goes before
    // them.
    QCOMPARE(nat(kHeartBeat, QStringList{m_alice} + identity), QJsonArray{true});
    // An unknown id and an empty id both get false. The listing check below confirms that nothing
    // was recorded for 999999.
    QCOMPARE(nat(kHeartBeat, QStringList{"999999"} + identity), QJsonArray{false});
    QCOMPARE(nat(kHeartBeat, QStringList{""} + identity), QJsonArray{false});
    QCOMPARE(nat(kLogout, QStringList{m_alice} + identity), QJsonArray{true});
    const QString listing = m_backend.list();
    // The address is the connection's; the one the client reports has its own field.
    QVERIFY2(listing.contains(QStringLiteral("\"heartbeat\"  user %1  mac \"11-22-33-44-55-66\"  computer "
                                             "\"desk\"  address \"127.0.0.1\"  claimed \"198.51.100.7\"  "
                                             "serial \"12345\"")
                                  .arg(m_alice)),
             qPrintable(listing));
    QVERIFY(listing.contains(QStringLiteral("\"logout\"  user %1  mac \"11-22-33-44-55-66\"").arg(m_alice)));
    QVERIFY(!listing.contains(QStringLiteral("user 999999")));
    QVERIFY(!listing.contains(QStringLiteral("alice-pw"))); // passwords are never shown

    // A line break in a reported text cannot forge a line of the log.
    const QStringList forged{"11-22-33-44-55-66", "desk\r\nlogout  user 1", "12345", "198.51.100.7"};
    QCOMPARE(nat(kHeartBeat, QStringList{m_alice} + forged), QJsonArray{true});
    // The stored text escapes CR LF as \x0D\x0A with one backslash each. The listing doubles every
    // backslash, as the "already escaped" row of listedTexts shows, so two appear here. In the C++
    // literal that makes four.
    QVERIFY2(
        m_backend.list().contains(QStringLiteral("computer \"desk\\\\x0D\\\\x0Alogout  user 1\"  address")),
        qPrintable(m_backend.list()));
}

void TestBackendServer::serveRefusesBadEventSettings_data()
{
    // Each row is a serve option whose value is refused. 1000001 is one above a million.
    QTest::addColumn<QStringList>("option");
    QTest::newRow("no rate") << QStringList{"--event-rate-user", "0"};
    QTest::newRow("rate not a number") << QStringList{"--event-rate-address", "many"};
    QTest::newRow("rate too high") << QStringList{"--event-rate-address", "1000001"};
    QTest::newRow("no retention") << QStringList{"--event-retention-days", "-1"};
}

void TestBackendServer::serveRefusesBadEventSettings()
{
    QFETCH(QStringList, option);
    QString output;
    const QStringList args =
        QStringList{"serve", "--db", m_backend.database(), "--listen", "127.0.0.1:0"} + option;
    // Exit code 2 and no standard output mean the process stopped at argument checking, before it
    // printed that it was listening.
    QCOMPARE(m_backend.runTool(args, &output), 2);
    QCOMPARE(output, QString()); // never listened
    QVERIFY2(m_backend.lastError().startsWith(QStringLiteral("error: ") + option[0] + " must be"),
             qPrintable(m_backend.lastError()));
}

void TestBackendServer::eventWritesAreLimited_data()
{
    // Over its rate, a heartbeat is still answered with true and only its write is skipped. The
    // recorded column is how many of the heartbeats reach the store.
    QTest::addColumn<QStringList>("rates"); // --event-rate-user, --event-rate-address
    QTest::addColumn<QStringList>("users"); // one heartbeat each, in order
    QTest::addColumn<int>("recorded");
    // With six heartbeats from alice and a user rate of 3, three are recorded.
    QTest::newRow("per user id") << QStringList{"3", "1000"} << QStringList(6, "alice") << 3;
    // Three users twice each, all from one address. Each user stays under the user rate of 1000,
    // so only the address rate of 3 cuts it to three.
    QTest::newRow("per address") << QStringList{"1000", "3"}
                                 << QStringList{"alice", "bob", "grace", "alice", "bob", "grace"} << 3;
}

// Over its rate a heartbeat is still answered as usual, only no longer
// written. A second server on the same database has the small rates.
void TestBackendServer::eventWritesAreLimited()
{
    QFETCH(QStringList, rates);
    QFETCH(QStringList, users);
    QFETCH(int, recorded);
    BackendProcess limited{QStringLiteral(QUILLON_BACKEND)};
    limited.setDatabase(m_backend.database());
    limited.setExtraServeArguments({"--event-rate-user", rates[0], "--event-rate-address", rates[1]});
    QVERIFY2(limited.start(), qPrintable(limited.lastError()));
    const QHash<QString, QString> ids{{"alice", m_alice}, {"bob", m_bob}, {"grace", m_grace}};
    const QRegularExpression count(QStringLiteral("logins, (\\d+) heartbeats"));
    // The count is read through m_backend's listing. The limited server writes to the same
    // database, so its recorded heartbeats show up there.
    const int before = count.match(m_backend.list()).captured(1).toInt();
    for (const QString& user : users) {
        const Reply r =
            Call(limited.port(), kNat, kHeartBeat, Texts({ids[user], "11-22-33-44-55-66", "desk", "1", ""}));
        QCOMPARE(r.body.value("result").toArray(), QJsonArray{true});
    }
    QCOMPARE(count.match(m_backend.list()).captured(1).toInt(), before + recorded);
}

void TestBackendServer::availability_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("available");
    // An empty id, meaning the client is not signed in yet, is answered as available.
    QTest::newRow("not signed in yet") << "" << true;
    QTest::newRow("active") << "alice" << true;
    QTest::newRow("disabled") << "carol" << false;
    QTest::newRow("expired") << "dave" << false;
    QTest::newRow("unknown id") << "999999" << false;
    QTest::newRow("not an id") << "abc" << false;
}

void TestBackendServer::availability()
{
    QFETCH(QString, user);
    QFETCH(bool, available);
    QString id = user;
    // These three names are looked up by the id the operator's listing prints for them. A row that
    // needs an id fails here if the listing format changes.
    if (user == "alice" || user == "carol" || user == "dave") {
        // Find the id through the listing the operator sees.
        const QRegularExpression re(QStringLiteral("\\n  (\\d+)  \"%1\"  ").arg(user));
        const auto match = re.match(m_backend.list());
        QVERIFY(match.hasMatch());
        id = match.captured(1);
    }
    QCOMPARE(nat(kAvailable, {id}), QJsonArray{available});
}

void TestBackendServer::advertisement()
{
    const QString control = QStringLiteral("TQZ_CTRL_SRV_Methods");
    const QString method = QStringLiteral("SERVER_GET_ADVER_TESSEL_JSON");
    const QJsonArray none =
        Call(m_backend.port(), control, method, Texts({""})).body.value("result").toArray();
    // With no advert set, the answer has empty title and link, an empty picture array and false.
    QCOMPARE(none, (QJsonArray{"", "", QJsonArray(), false}));

    QVERIFY(m_backend.setAdvert(QStringLiteral("新年特惠"), "https://example.com/offer", m_picture));
    const QJsonArray result =
        Call(m_backend.port(), control, method, Texts({"alice"})).body.value("result").toArray();
    QCOMPARE(result.size(), 4);
    QCOMPARE(result.at(0).toString(), QStringLiteral("新年特惠"));
    QCOMPARE(result.at(1).toString(), QStringLiteral("https://example.com/offer"));
    // The picture arrives as a JSON array of numbers, one per byte. Each must be an integer in
    // 0..255 to rebuild the bytes.
    QByteArray bytes;
    for (const auto& v : result.at(2).toArray()) {
        QVERIFY(v.isDouble() && v.toInt() >= 0 && v.toInt() <= 255);
        bytes.append(char(v.toInt()));
    }
    QCOMPARE(bytes, m_picture);
    QCOMPARE(result.at(3).toBool(), true);
}

void TestBackendServer::updateAddress()
{
    const QString platform = QStringLiteral("TUSERVER_ServerMethods");
    const QString method = QStringLiteral("GetUpdateAddress_20171020");
    const QJsonArray params = Texts({"Quillon", "alice", "AA-BB-CC-DD-EE-FF"});
    // With no update address set, the answer is an empty text and false.
    QCOMPARE(Call(m_backend.port(), platform, method, params).body.value("result").toArray(),
             (QJsonArray{"", false}));

    // Known answer, computed independently with DES-ECB under the key
    // "740398" + two zero bytes, padding 5 bytes of value 5.
    QVERIFY(m_backend.setUpdateAddress("http://example.com/info.inf"));
    QCOMPARE(Call(m_backend.port(), platform, method, params).body.value("result").toArray(),
             (QJsonArray{"CE32F79754CEF1655E2BA9CD2A0D03397687E60E7CFF2339469D4361A517E94D", true}));

    // Every length comes back whole through the client's rule, also a
    // multiple of 8 (no padding block) and 7 (one byte of padding).
    for (const QString& url : {QStringLiteral("http://a.b/x.inf"), QStringLiteral("http://a.b/xy.in"),
                               QStringLiteral("https://updates.example.com/quillon/info.inf")}) {
        QVERIFY(m_backend.setUpdateAddress(url));
        const QString hex =
            Call(m_backend.port(), platform, method, params).body.value("result").toArray().at(0).toString();
        // Two hex digits per byte and whole 8-byte DES blocks make the text length a multiple of
        // 16.
        QCOMPARE(hex.size() % 16, 0);
        // HexDesDecrypt decrypts as the client does, so each URL must come back exactly.
        QCOMPARE(HexDesDecrypt(hex, QStringLiteral("740398")), url);
    }

    // The key is a setting of the server.
    BackendProcess other{QStringLiteral(QUILLON_BACKEND)};
    QVERIFY(other.setUpdateAddress("http://example.com/info.inf"));
    QVERIFY(other.start({}, {}, "k3y"));
    const QString hex =
        Call(other.port(), platform, method, params).body.value("result").toArray().at(0).toString();
    QCOMPARE(HexDesDecrypt(hex, QStringLiteral("k3y")), QStringLiteral("http://example.com/info.inf"));
}

// Malformed bodies and wrong parameter counts or types get 400. Unknown routes, including a known
// method under the wrong class, get 404.
void TestBackendServer::badRequests_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    const QByteArray available = "/datasnap/rest/TQZ_Tessel_ServerMethods/%22Orvel_Tessel_UserAvailable%22/";
    const QByteArray login = "/datasnap/rest/TQZ_Tessel_ServerMethods/%22Orvel_Tessel_UserLogin_CLIENT%22/";
    QTest::newRow("not JSON") << available << QByteArray("{\"_parameters\":[\"1\"") << 400;
    QTest::newRow("not an object") << available << QByteArray("[\"1\"]") << 400;
    QTest::newRow("no _parameters") << available << QByteArray("{\"params\":[\"1\"]}") << 400;
    QTest::newRow("_parameters not array") << available << QByteArray("{\"_parameters\":\"1\"}") << 400;
    // UserAvailable takes exactly one text parameter, so both zero and two parameters are refused.
    QTest::newRow("too few") << available << QByteArray("{\"_parameters\":[]}") << 400;
    QTest::newRow("too many") << available << QByteArray("{\"_parameters\":[\"1\",\"2\"]}") << 400;
    QTest::newRow("number for text") << available << QByteArray("{\"_parameters\":[1]}") << 400;
    QTest::newRow("null for text") << available << QByteArray("{\"_parameters\":[null]}") << 400;
    // A login takes eight parameters, and the eighth must be an integer. A string, a fraction and
    // 2^32 = 4294967296, which does not fit in 32 bits, are each refused.
    QTest::newRow("text for integer")
        << login << QByteArray("{\"_parameters\":[\"a\",\"b\",\"\",\"\",\"\",\"\",\"\",\"0\"]}") << 400;
    QTest::newRow("fraction for integer")
        << login << QByteArray("{\"_parameters\":[\"a\",\"b\",\"\",\"\",\"\",\"\",\"\",0.5]}") << 400;
    QTest::newRow("integer beyond 32 bits")
        << login << QByteArray("{\"_parameters\":[\"a\",\"b\",\"\",\"\",\"\",\"\",\"\",4294967296]}") << 400;
    QTest::newRow("unknown class") << QByteArray("/datasnap/rest/TNope/%22Orvel_Tessel_UserAvailable%22/")
                                   << QByteArray("{\"_parameters\":[\"1\"]}") << 404;
    QTest::newRow("unknown method") << QByteArray("/datasnap/rest/TQZ_Tessel_ServerMethods/%22Nope%22/")
                                    << QByteArray("{\"_parameters\":[\"1\"]}") << 404;
    QTest::newRow("method of another class")
        << QByteArray("/datasnap/rest/TQZ_CTRL_SRV_Methods/%22Orvel_Tessel_UserAvailable%22/")
        << QByteArray("{\"_parameters\":[\"1\"]}") << 404;
    QTest::newRow("not a REST path") << QByteArray("/index.html") << QByteArray("{}") << 404;
    // The explicit size 4 keeps the leading NUL byte. Without it the array would stop there and be
    // empty.
    QTest::newRow("binary body") << available << QByteArray("\x00\xff\xfe{", 4) << 400;
}

void TestBackendServer::badRequests()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    const Reply r = Post(m_backend.port(), path.toStdString(), body.toStdString());
    QCOMPARE(r.status, status);
    // Every refusal carries a non-empty error text and no result.
    QVERIFY2(!r.body.value(QStringLiteral("error")).toString().isEmpty(), r.raw.c_str());
    QVERIFY(!r.body.contains(QStringLiteral("result")));
    // The server is still there and answers the next call.
    QCOMPARE(nat(kAvailable, {""}), QJsonArray{true});
}

// The body is 2 MiB of data plus the JSON around it. The "well-formed length over the limit" row
// of rawRequests shows a declared 2 MiB is already refused with 413.
void TestBackendServer::oversizedBody()
{
    const std::string huge = "{\"_parameters\":[\"" + std::string(2 * 1024 * 1024, 'x') + "\"]}";
    const Reply r = Post(m_backend.port(), MethodPath(kNat, kAvailable), huge);
    // The server may answer 413 before reading the body; a client that is
    // still writing may see the connection closed instead. Either way no
    // result comes back and the server keeps serving.
    if (r.status != 0) {
        QCOMPARE(r.status, 413);
        QVERIFY(r.body.contains(QStringLiteral("error")));
    }
    httplib::Client client("127.0.0.1", m_backend.port());
    const auto get = client.Get("/");
    QVERIFY(get);
    // Plain GET of / is refused with 405, which shows the server still answers HTTP after the
    // oversized request.
    QCOMPARE(get->status, 405);
    QCOMPARE(nat(kAvailable, {""}), QJsonArray{true});
}

void TestBackendServer::basicLogin()
{
    BackendProcess guarded{QStringLiteral(QUILLON_BACKEND)};
    // The password contains a colon. The services section shows both user and password as the
    // clients receive them.
    QVERIFY(guarded.start("svc", "s3cret:pw"));
    QVERIFY(guarded.servicesSectionText().contains(
        QStringLiteral("DSAuthenticationUser=svc;DSAuthenticationPassword=s3cret:pw")));
    const QJsonArray params = Texts({""});
    // Builds a Basic header from "user:password" in base64.
    auto basic = [](const QByteArray& pair) {
        return httplib::Headers{{"Authorization", "Basic " + pair.toBase64().toStdString()}};
    };
    const Reply missing = Call(guarded.port(), kNat, kAvailable, params);
    QCOMPARE(missing.status, 401);
    QVERIFY(missing.body.contains(QStringLiteral("error")));
    QCOMPARE(Call(guarded.port(), kNat, kAvailable, params, basic("svc:wrong")).status, 401);
    // A pair without a colon and a header that is not base64 are both refused like a wrong
    // password.
    QCOMPARE(Call(guarded.port(), kNat, kAvailable, params, basic("svc")).status, 401);
    QCOMPARE(Call(guarded.port(), kNat, kAvailable, params, {{"Authorization", "Basic !!!"}}).status, 401);
    // Accepted even though the password contains a colon, so the pair is split at its first colon
    // only.
    const Reply ok = Call(guarded.port(), kNat, kAvailable, params, basic("svc:s3cret:pw"));
    QCOMPARE(ok.status, 200);
    QCOMPARE(ok.body.value("result").toArray(), QJsonArray{true});
    // The login guards the NAT data service only.
    QCOMPARE(Call(guarded.port(), "TQZ_CTRL_SRV_Methods", "SERVER_GET_ADVER_TESSEL_JSON", params).status,
             200);
}

void TestBackendServer::publicAddress()
{
    httplib::Client client("127.0.0.1", m_backend.port());
    const auto res = client.Get("/ip");
    QVERIFY(res);
    QCOMPARE(res->status, 200);
    // /ip answers with the connection's address as plain text.
    QCOMPARE(QString::fromStdString(res->body), QStringLiteral("127.0.0.1"));
    // Every other GET is still refused.
    const auto other = client.Get("/datasnap/rest/TQZ_CTRL_SRV_Methods/%22SERVER_GET_ADVER_TESSEL_JSON%22/");
    QVERIFY(other);
    QCOMPARE(other->status, 405);
}

// For a load balancer: no login, one trivial query.
void TestBackendServer::healthCheck()
{
    const Reply r = Get(m_backend.port(), "/healthz");
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    // POST is a remote call, and no remote call lives there.
    QCOMPARE(Post(m_backend.port(), "/healthz", "{}").status, 404);
}

void TestBackendServer::monitoringOnItsOwnAddress_data()
{
    // Each row asks one of the two listeners of a back end started with --admin-listen, and gives
    // the status expected there.
    QTest::addColumn<bool>("onAdmin"); // asked on the --admin-listen address, else the clients' port
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::newRow("health on the admin address") << true << "GET"
                                                 << "/healthz" << 200;
    QTest::newRow("metrics on the admin address") << true << "GET"
                                                  << "/metrics" << 200;
    QTest::newRow("no public address on the admin address") << true << "GET"
                                                            << "/ip" << 404;
    // On the admin address a POST to a remote method path gets 405, as GETs do on the clients'
    // port.
    QTest::newRow("no remote call on the admin address")
        << true << "POST" << QString::fromStdString(MethodPath(kNat, kAvailable)) << 405;
    QTest::newRow("no health on the clients' port") << false << "GET"
                                                    << "/healthz" << 405;
    QTest::newRow("no metrics on the clients' port") << false << "GET"
                                                     << "/metrics" << 405;
    QTest::newRow("the clients' services stay") << false << "GET"
                                                << "/ip" << 200;
}

// With --admin-listen the monitoring pages move to their own address, which
// serves nothing else; the clients' port keeps everything but them.
void TestBackendServer::monitoringOnItsOwnAddress()
{
    QFETCH(bool, onAdmin);
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(int, status);
    BackendProcess backend(QStringLiteral(QUILLON_BACKEND));
    if (PostgresCluster::Requested())
        backend.setDatabase(m_backend.database());
    backend.setExtraServeArguments({QStringLiteral("--admin-listen"), QStringLiteral("127.0.0.1:0")});
    QVERIFY2(backend.start(), qPrintable(backend.lastError()));
    // The admin listener must have a port of its own.
    QVERIFY(backend.adminPort() != 0 && backend.adminPort() != backend.port());
    const quint16 port = onAdmin ? backend.adminPort() : backend.port();
    // The POST body carries one empty text parameter.
    const Reply r = method == QStringLiteral("GET")
                        ? Get(port, path.toStdString())
                        : Post(port, path.toStdString(), "{\"_parameters\":[\"\"]}");
    QCOMPARE(r.status, status);
    // Only the metrics row on the admin address gets this extra check: a heartbeat on the clients'
    // port must raise the admin page's counter by one.
    if (path == QStringLiteral("/metrics") && status == 200) {
        // The pages count what the clients' port serves.
        const double before = MetricValue(r.raw, "quillon_heartbeats_total");
        QVERIFY(before >= 0);
        QCOMPARE(Call(backend.port(), kNat, kHeartBeat, Texts({m_grace, "m", "pc", "-1", ""})).status, 200);
        QCOMPARE(MetricValue(Get(port, "/metrics").raw, "quillon_heartbeats_total"), before + 1);
    }
}

void TestBackendServer::metricsCountWhatHappens()
{
    std::string type;
    const std::string before = Get(m_backend.port(), "/metrics", &type).raw;
    // The content type of the Prometheus text exposition format, version 0.0.4.
    QVERIFY2(QString::fromStdString(type).startsWith(QStringLiteral("text/plain; version=0.0.4")),
             type.c_str());
    const char* const kSamples[] = {
        R"(quillon_signins_total{outcome="signed_in"})",
        R"(quillon_signins_total{outcome="wrong_login"})",
        R"(quillon_signins_total{outcome="account_unusable"})",
        R"(quillon_signins_total{outcome="too_many_attempts"})",
        R"(quillon_signin_refusals_total{budget="account_from_address"})",
        "quillon_heartbeats_total",
        "quillon_store_errors_total",
    };
    // Requires a non-negative value for every sample before any deltas are taken.
    for (const char* sample : kSamples)
        QVERIFY2(MetricValue(before, sample) >= 0, sample);

    QCOMPARE(login("grace", "grace-pw").last().toBool(), true);
    QCOMPARE(login("grace", "wrong").last().toBool(), false);
    QCOMPARE(login("carol", "carol-pw").last().toBool(), false); // disabled
    QCOMPARE(nat(kHeartBeat, {m_grace, "m", "pc", "-1", ""}), QJsonArray{true});
    QCOMPARE(nat(kHeartBeat, {m_grace, "m", "pc", "-1", ""}), QJsonArray{true});

    const std::string after = Get(m_backend.port(), "/metrics").raw;
    // The expected deltas match kSamples in order. grace's right login gives one signed_in, the
    // wrong one one wrong_login and carol's disabled account one account_unusable. The attempt and
    // refusal counts stay at 0, the two heartbeats add 2 and there are no store errors.
    const double expected[] = {1, 1, 1, 0, 0, 2, 0};
    for (std::size_t i = 0; i < std::size(kSamples); ++i)
        QVERIFY2(MetricValue(after, kSamples[i]) - MetricValue(before, kSamples[i]) == expected[i],
                 kSamples[i]);
    // The scrape's own connection is open while the page is made; nothing is hashing.
    QVERIFY(MetricValue(after, "quillon_open_connections") >= 1);
    QCOMPARE(MetricValue(after, "quillon_hashing_lane_queue_length"), 0.0);
    QCOMPARE(MetricValue(after, "quillon_hashing_lane_running"), 0.0);
    // Nothing about accounts or addresses.
    QVERIFY(QString::fromStdString(after).indexOf(QStringLiteral("grace")) < 0);
    QVERIFY(QString::fromStdString(after).indexOf(QStringLiteral("127.0.0.1")) < 0);
}

void TestBackendServer::metricsCountReleaseBytes()
{
    QTemporaryDir files;
    BackendProcess backend(QStringLiteral(QUILLON_BACKEND));
    // The file is 300000 bytes of 'q'.
    startServingRelease(backend, files, QByteArray(300000, 'q'));
    // A failing QVERIFY inside startServingRelease only left that helper, so the test stops here.
    if (QTest::currentTestFailed())
        return;
    const double before =
        MetricValue(Get(backend.port(), "/metrics").raw, "quillon_release_bytes_sent_total");
    // A fresh process has sent no release bytes.
    QCOMPARE(before, 0.0);
    QCOMPARE(Get(backend.port(), "/files/quillon.pkg").raw.size(), std::size_t(300000));
    QCOMPARE(Get(backend.port(), "/files/missing.pkg").status, 404);
    // A 404 for a missing file adds nothing, and one whole download adds exactly its 300000 bytes.
    QCOMPARE(MetricValue(Get(backend.port(), "/metrics").raw, "quillon_release_bytes_sent_total"), 300000.0);
}

// A link in the release folder serves only what lies inside the folder:
// one out of it (to a file, or a folder beside it) is no file here.
void TestBackendServer::releaseFilesStayInsideTheirFolder()
{
    // A file outside the release folder, reached only through links placed inside it.
    QTemporaryDir outside;
    QFile secret(outside.filePath(QStringLiteral("secret.txt")));
    QVERIFY(secret.open(QIODevice::WriteOnly) && secret.write("not for the web") > 0);
    secret.close();
    QTemporaryDir files;
    QVERIFY(QFile::link(secret.fileName(), files.filePath(QStringLiteral("leak.pkg"))));
    QVERIFY(QFile::link(outside.path(), files.filePath(QStringLiteral("beside"))));
    // alias.pkg is created while its target does not exist yet. startServingRelease writes
    // quillon.pkg afterwards, and alias.pkg then points inside the folder and is served.
    QVERIFY(QFile::link(files.filePath(QStringLiteral("quillon.pkg")),
                        files.filePath(QStringLiteral("alias.pkg"))));
    BackendProcess backend(QStringLiteral(QUILLON_BACKEND));
    startServingRelease(backend, files, QByteArray("release bytes"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(Get(backend.port(), "/files/leak.pkg").status, 404);
    QCOMPARE(Get(backend.port(), "/files/beside/secret.txt").status, 404);
    const auto alias = Get(backend.port(), "/files/alias.pkg");
    QCOMPARE(alias.status, 200);
    QCOMPARE(QByteArray::fromStdString(alias.raw), QByteArray("release bytes"));
}

void TestBackendServer::releaseFileRanges_data()
{
    QTest::addColumn<QString>("range");
    QTest::addColumn<int>("status");
    // A from of -1 means there is no body to compare, as in the 416 row.
    QTest::addColumn<qint64>("from"); // -1: no body to compare
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QString>("contentRange");
    // The file holds 300000 bytes, several pieces' worth.
    QTest::newRow("whole") << "" << 200 << qint64(0) << qint64(300000) << "";
    QTest::newRow("a range across pieces")
        << "bytes=65000-200000" << 206 << qint64(65000) << qint64(135001) << "bytes 65000-200000/300000";
    // A suffix range of 7 bytes starts at 300000 − 7 = 299993 and ends at the last byte, 299999.
    QTest::newRow("the last bytes") << "bytes=-7" << 206 << qint64(299993) << qint64(7)
                                    << "bytes 299993-299999/300000";
    // A reversed or malformed range is ignored, and the whole file comes back with 200 and no
    // Content-Range.
    QTest::newRow("reversed: the whole file") << "bytes=9-3" << 200 << qint64(0) << qint64(300000) << "";
    QTest::newRow("malformed: the whole file") << "bytes=x-" << 200 << qint64(0) << qint64(300000) << "";
    QTest::newRow("past the end") << "bytes=300000-" << 416 << qint64(-1) << qint64(0) << "bytes */300000";
}

void TestBackendServer::releaseFileRanges()
{
    QFETCH(QString, range);
    QFETCH(int, status);
    QFETCH(qint64, from);
    QFETCH(qint64, length);
    QFETCH(QString, contentRange);
    QTemporaryDir files;
    QByteArray content;
    // Each byte depends on its position, so a body cut from the wrong offset does not compare
    // equal. For example, i = 256 gives (1792 + 1) % 251 = 36.
    for (int i = 0; i < 300000; ++i)
        content.append(char((i * 7 + i / 256) % 251));
    BackendProcess backend(QStringLiteral(QUILLON_BACKEND));
    startServingRelease(backend, files, content);
    if (QTest::currentTestFailed())
        return;

    httplib::Client client("127.0.0.1", backend.port());
    httplib::Headers headers;
    if (!range.isEmpty())
        headers.emplace("Range", range.toStdString());
    const auto res = client.Get("/files/quillon.pkg", headers);
    QVERIFY(res);
    QCOMPARE(res->status, status);
    // httplib returns an empty string for a missing header, so the rows that expect no
    // Content-Range use "".
    QCOMPARE(QString::fromStdString(res->get_header_value("Content-Range")), contentRange);
    if (from >= 0) {
        // Every row that has a body, whole or partial, must also announce byte ranges.
        QCOMPARE(QString::fromStdString(res->get_header_value("Accept-Ranges")), QStringLiteral("bytes"));
        QCOMPARE(qint64(res->body.size()), length);
        QVERIFY(QByteArray::fromStdString(res->body) == content.mid(from, length));
    }
    // The server is still there.
    QCOMPARE(Get(backend.port(), "/healthz").status, 200);
}

void TestBackendServer::eventTexts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("stored");
    // Each Han character is 3 bytes, so 85 of them make 255 bytes.
    const QByteArray han = "\xe4\xb8\xad";      // one 3-byte character
    const QByteArray face = "\xf0\x9f\x98\x80"; // one 4-byte character
    QTest::newRow("plain") << QByteArray("DESKTOP-01 \xe5\x8a\x9e\xe5\x85\xac")
                           << QByteArray("DESKTOP-01 \xe5\x8a\x9e\xe5\x85\xac");
    QTest::newRow("line break") << QByteArray("pc\r\nlogin  user 1")
                                << QByteArray("pc\\x0D\\x0Alogin  user 1");
    // The explicit size 7 keeps the NUL inside the array.
    QTest::newRow("NUL") << QByteArray("pc\0tail", 7) << QByteArray("pc\\x00tail");
    QTest::newRow("tab, escape, DEL")
        << QByteArray("a\tb\x1b[2Jc\x7f") << QByteArray("a\\x09b\\x1B[2Jc\\x7F");
    // A backslash that is already in the text is doubled, so it cannot be mistaken for an escape
    // the log added.
    QTest::newRow("backslash") << QByteArray("C:\\x00") << QByteArray("C:\\\\x00");
    // Characters that hide, move or reorder text: C1 controls, separators,
    // bidi overrides and isolates, zero-width characters, the byte-order mark.
    QTest::newRow("C1 CSI and NEL") << QByteArray("a\xc2\x9b"
                                                  "2Jb\xc2\x85"
                                                  "c")
                                    << QByteArray("a\\u009B2Jb\\u0085c");
    QTest::newRow("line and paragraph separators") << QByteArray("a\xe2\x80\xa8"
                                                                 "b\xe2\x80\xa9"
                                                                 "c")
                                                   << QByteArray("a\\u2028b\\u2029c");
    QTest::newRow("right-to-left override")
        << QByteArray("exe.\xe2\x80\xaetxt") << QByteArray("exe.\\u202Etxt");
    QTest::newRow("bidi isolate") << QByteArray("a\xe2\x81\xa6"
                                                "b\xe2\x81\xa9")
                                  << QByteArray("a\\u2066b\\u2069");
    QTest::newRow("soft hyphen, Arabic letter mark, tag") << QByteArray("a\xc2\xad"
                                                                        "b\xd8\x9c"
                                                                        "c\xf3\xa0\x80\x81")
                                                          << QByteArray("a\\u00ADb\\u061Cc\\U000E0001");
    QTest::newRow("zero width") << QByteArray("a\xe2\x80\x8b"
                                              "b\xef\xbb\xbf"
                                              "c")
                                << QByteArray("a\\u200Bb\\uFEFFc");
    // Bytes that are not valid UTF-8 are escaped one by one in the \x form.
    QTest::newRow("not UTF-8") << QByteArray("a\xff\xe4\xb8") << QByteArray("a\\xFF\\xE4\\xB8");
    QTest::newRow("255 bytes fit") << han.repeated(85) << han.repeated(85);
    // 86 × 3 = 258 bytes is over 256. Cutting at 256 would split the 86th character, so it is
    // dropped and 255 bytes remain.
    QTest::newRow("no cut inside a 3-byte character") << han.repeated(86) << han.repeated(85);
    // 254 + 4 = 258 bytes. The 4-byte character does not fit in the 2 bytes left, so only the 254
    // letters are kept.
    QTest::newRow("no cut inside a 4-byte character") << QByteArray(254, 'a') + face << QByteArray(254, 'a');
    // The newline becomes the 4-byte "\x0A", which would make 253 + 4 = 257 bytes. The whole
    // escape is dropped rather than part of it.
    QTest::newRow("no cut inside an escape") << QByteArray(253, 'a') + "\n" << QByteArray(253, 'a');
    // 252 + 4 = 256 bytes fits exactly, so the escape is kept.
    QTest::newRow("256 bytes fit") << QByteArray(252, 'a') + "\n" << QByteArray(252, 'a') + "\\x0A";
}

// What the event log keeps of a text the client reports: no control
// characters (escaped, so the operator can still read them), never more than
// 256 bytes and never a partial character.
void TestBackendServer::eventTexts()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, stored);
    // Calls the escaping rule directly, with no server involved, at a limit of 256 bytes.
    QCOMPARE(QByteArray::fromStdString(InputRules::EventText(text.toStdString(), 256)), stored);
}

void TestBackendServer::listedTexts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("listed");
    QTest::newRow("plain") << QByteArray("my pc \xe5\x8a\x9e") << QByteArray("\"my pc \xe5\x8a\x9e\"");
    // A quote mark is escaped with a backslash, so the field cannot end early.
    QTest::newRow("quote mark") << QByteArray("a\"  b") << QByteArray("\"a\\\"  b\"");
    QTest::newRow("already escaped") << QByteArray("a\\x0A") << QByteArray("\"a\\\\x0A\"");
    QTest::newRow("raw line break") << QByteArray("a\nb") << QByteArray("\"a\\x0Ab\"");
    QTest::newRow("raw override") << QByteArray("a\xe2\x80\xae"
                                                "b")
                                  << QByteArray("\"a\\u202Eb\"");
    QTest::newRow("raw CSI") << QByteArray("\xc2\x9b"
                                           "2J")
                             << QByteArray("\"\\u009B2J\"");
    // An empty text still shows as a pair of quotes.
    QTest::newRow("empty") << QByteArray() << QByteArray("\"\"");
}

// How `list` shows a text field whatever the database holds: quoted, and no
// character inside can end the field, break the line or hide anything.
void TestBackendServer::listedTexts()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, listed);
    QCOMPARE(QByteArray::fromStdString(InputRules::Quoted(text.toStdString())), listed);
}

void TestBackendServer::rawRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("halfClose");
    QTest::addColumn<int>("status");
    // The head ends without a blank line, so each row can add its own Content-Length or other
    // headers.
    const QByteArray head = "POST /datasnap/rest/TQZ_Tessel_ServerMethods/%22Orvel_Tessel_UserAvailable%22/ "
                            "HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // 20 bytes of JSON with one empty text parameter.
    const QByteArray body = "{\"_parameters\":[\"\"]}";
    const QByteArray complete =
        head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    QTest::newRow("complete, then half-closed") << complete << true << 200;
    QTest::newRow("complete, kept open") << complete << false << 200;
    // The request declares 200 bytes but sends only the 20-byte body and then half-closes. A body
    // that ends early gets 400 instead of a wait that never ends.
    QTest::newRow("body cut short by a half-close")
        << head + "Content-Length: 200\r\n\r\n" + body << true << 400;
    // Signs, hex, a blank, an empty value, trailing letters and a value past 64 bits are all
    // refused as lengths.
    for (const char* length : {"-1", "-0", "abc", "12abc", "0x10", "1 2", "", "99999999999999999999999"})
        QTest::addRow("Content-Length \"%s\"", length)
            << head + "Content-Length: " + length + "\r\n\r\n" + body << false << 400;
    // One of the two lengths matches the body, and the request is still refused.
    QTest::newRow("two different lengths")
        << head + "Content-Length: 20\r\nContent-Length: 21\r\n\r\n" + body << false << 400;
    // The declared length alone is over the limit, so 413 comes back without the body being sent.
    QTest::newRow("well-formed length over the limit")
        << head + "Content-Length: " + QByteArray::number(2 * 1024 * 1024) + "\r\n\r\n" + body << false
        << 413;
    QTest::newRow("not HTTP") << QByteArray("HELLO\r\n\r\n") << false << 400;
}

// Requests only a hand-made client sends still get a JSON answer, and the
// server keeps serving after them.
void TestBackendServer::rawRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, halfClose);
    QFETCH(int, status);
    RawConnection c("127.0.0.1", m_backend.port());
    QVERIFY(c.connected());
    QVERIFY(c.send(request));
    // Shuts only the sending side, so the answer can still be read.
    if (halfClose)
        c.halfClose();
    // Reads until the server closes or 20000 passes, then splits out the status and JSON body.
    const auto [answered, body] = ParseAnswer(c.readToEnd(20000));
    QCOMPARE(answered, status);
    if (status == 200)
        QCOMPARE(body.value(QStringLiteral("result")).toArray(), QJsonArray{true});
    else
        QVERIFY(!body.value(QStringLiteral("error")).toString().isEmpty());
    // The same shared server must still answer a normal call after each row.
    QCOMPARE(nat(kAvailable, {""}), QJsonArray{true});
}

// Clients that dribble their head a byte a second, or stop halfway through
// their request, take no part of the server from anybody else; and the server
// closes them once their time for a request is up.
void TestBackendServer::slowClientsDoNotStarveOthers()
{
    const quint16 port = m_backend.port();
    const QByteArray head = "POST /datasnap/rest/TQZ_Tessel_ServerMethods/%22Orvel_Tessel_UserAvailable%22/ "
                            "HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 20\r\n\r\n";
    std::vector<std::unique_ptr<RawConnection>> dribblers, stalled;
    for (int i = 0; i < 12; ++i) {
        dribblers.push_back(std::make_unique<RawConnection>("127.0.0.2", port));
        QVERIFY(dribblers.back()->connected());
    }
    // A hundred half-requests from four addresses, each under the per-address limit.
    for (int i = 0; i < 100; ++i) {
        const std::string from = "127.0.0." + std::to_string(3 + i % 4);
        stalled.push_back(std::make_unique<RawConnection>(from.c_str(), port));
        QVERIFY(stalled.back()->connected());
        // The stalled requests send their full head and only 6 of the 20 body bytes, then nothing
        // more.
        QVERIFY(stalled.back()->send(head + "{\"_par"));
    }
    int sent = 0;
    auto dribble = [&] {
        for (auto& d : dribblers)
            d->send(head.mid(sent, 1));
        ++sent;
    };
    dribble();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    dribble();
    // Everybody else is still served.
    QCOMPARE(nat(kAvailable, {""}), QJsonArray{true});
    QCOMPARE(login(QStringLiteral("alice"), QStringLiteral("alice-pw")).last(), QJsonValue(true));
    // A client of its own with a 10 s read timeout. A status of 0 records that no answer came.
    const Reply ip = [&] {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(10, 0);
        const auto res = client.Get("/ip");
        return Reply{res ? res->status : 0, {}, res ? res->body : std::string()};
    }();
    QCOMPARE(ip.status, 200);
    // Held, not dropped: their time is not up yet.
    QVERIFY(!dribblers.front()->answeredOrClosed());
    QVERIFY(!stalled.front()->answeredOrClosed());

    // The server bounds the time a request may take (well under the 60 s the
    // dribblers would need for their head), then closes them all.
    auto allClosed = [](const std::vector<std::unique_ptr<RawConnection>>& list) {
        for (const auto& c : list)
            if (!c->answeredOrClosed())
                return false;
        return true;
    };
    // Stops after 60 rounds, about 60 s, or sooner once every connection in both groups is
    // answered or closed.
    while (sent < 60 && !(allClosed(dribblers) && allClosed(stalled))) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        dribble();
    }
    QVERIFY(allClosed(dribblers));
    QVERIFY(allClosed(stalled));
    QCOMPARE(nat(kAvailable, {""}), QJsonArray{true});
}

void TestBackendServer::connectionsPerAddressAreBounded()
{
    // Takes the limit from HttpServer's default Limits, so the count follows that value. limit + 8
    // idle connections then leave exactly 8 over it.
    const std::size_t limit = HttpServer::Limits{}.connectionsPerAddress;
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (std::size_t i = 0; i < limit + 8; ++i) {
        idle.push_back(std::make_unique<RawConnection>("127.0.0.7", m_backend.port()));
        QVERIFY(idle.back()->connected());
    }
    // The ones over the limit are refused at once; the others wait for a request.
    std::size_t closed = 0;
    // Polls for up to 50 × 100 ms = 5 s until 8 connections are seen closed.
    for (int wait = 0; wait < 50 && closed < 8; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        closed = 0;
        for (const auto& c : idle)
            closed += c->answeredOrClosed() ? 1 : 0;
    }
    // Exactly 8: the connections within the limit must stay open, waiting for a request.
    QCOMPARE(closed, std::size_t(8));
    // Another address is served meanwhile, and this one again once it lets go.
    QCOMPARE(nat(kAvailable, {""}), QJsonArray{true});
    // Destroying the RawConnections closes all the idle connections from 127.0.0.7.
    idle.clear();
    const QByteArray body = "{\"_parameters\":[\"\"]}";
    const QByteArray request =
        "POST /datasnap/rest/TQZ_Tessel_ServerMethods/%22Orvel_Tessel_UserAvailable%22/ HTTP/1.1\r\n"
        "Host: 127.0.0.1\r\nContent-Length: " +
        QByteArray::number(body.size()) + "\r\n\r\n" + body;
    // The server notices the closed connections on its own time.
    int status = 0;
    // Retries a fresh connection every 100 ms, up to 50 times, until one gets 200.
    for (int attempt = 0; attempt < 50 && status != 200; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        RawConnection again("127.0.0.7", m_backend.port());
        if (again.send(request))
            status = ParseAnswer(again.readToEnd(20000)).first;
    }
    QCOMPARE(status, 200);
}

// Runs the tests without a GUI application. The .moc include is needed because a Q_OBJECT class is
// declared in this .cpp.
QTEST_GUILESS_MAIN(TestBackendServer)
#include "test_backend_server.moc"
