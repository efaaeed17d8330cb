// The DataSnap REST exchange against a small server of the test's own: the
// exact request, and every kind of answer a real back end never sends.
#include "MiniHttpServer.h"
#include "service/ServiceConnection.h"
#include "service/ServiceError.h"
#include "service/TQZ_CTRL_SRV_MethodsClient.h"
#include "service/TQZ_Tessel_ServerMethodsClient.h"
#include "service/TUSERVER_ServerMethodsClient.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace quillon;
using test::MiniHttpServer;

namespace {

// Builds a plain-HTTP connection to the loopback server on the given port. The extra lines are
// appended after the three fixed ones, so a test can add credentials or a timeout without
// repeating the host.
std::unique_ptr<ServiceConnection> connectTo(quint16 port, QStringList extra = {})
{
    QStringList lines{QStringLiteral("CommunicationProtocol=http"), QStringLiteral("HostName=127.0.0.1"),
                      QStringLiteral("Port=%1").arg(port)};
    lines << extra;
    return std::make_unique<ServiceConnection>(
        ConnectionParams::Parse(QStringLiteral("DataSnap"), QStringLiteral("DataSnapCONNECTION"), lines));
}

// Every request gets the same status and body. The lambda copies both, so the handler does not
// depend on the caller's arguments staying alive.
MiniHttpServer::Handler fixed(int status, const QByteArray& body)
{
    return [=](const MiniHttpServer::Request&) { return MiniHttpServer::answer(status, body); };
}

// Reads the request body as a JSON object and returns its "_parameters" array. A body that is not
// a JSON object, or lacks that key, gives an empty array.
QJsonArray parametersOf(const MiniHttpServer::Request& r)
{
    return QJsonDocument::fromJson(r.body).object().value(QStringLiteral("_parameters")).toArray();
}

} // namespace

class TestServiceTransport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void requestIsTheRestDialect()
    {
        // The six result values are the five outputs in order (cloud, user, isFree, expiry, hint),
        // followed by the call's Boolean return.
        MiniHttpServer server(fixed(200, "{\"result\":[\"c1\",\"u1\",\"1\",\"2026-01-01\",\"hint\",true]}"));
        auto c = connectTo(server.port(), {QStringLiteral("DSAuthenticationUser=nat"),
                                           QStringLiteral("DSAuthenticationPassword=s3cret:x")});
        TQZ_Tessel_ServerMethodsClient proxy(c.get());
        // hint starts as "stale" so the comparison below proves the call overwrote it.
        QString cloud, user, isFree, expiry, hint = QStringLiteral("stale");
        QVERIFY(proxy.Orvel_Tessel_UserLogin_CLIENT(
            QStringLiteral("alice"), QStringLiteral("pw"), QStringLiteral("AA"), QStringLiteral("pc"),
            QStringLiteral("-1"), QStringLiteral("2019.623"), QStringLiteral("1.2.3.4\n"), cloud, user,
            isFree, expiry, 0, hint));
        QCOMPARE(cloud, QStringLiteral("c1"));
        QCOMPARE(user, QStringLiteral("u1"));
        QCOMPARE(hint, QStringLiteral("hint"));

        const auto reqs = server.requests();
        QCOMPARE(reqs.size(), std::size_t(1));
        const MiniHttpServer::Request& r = reqs.front();
        QCOMPARE(r.method, QByteArray("POST"));
        // The method name sits in the path between URL-encoded double quotes (%22), and the path
        // ends with a slash.
        QCOMPARE(r.target,
                 QByteArray("/datasnap/rest/TQZ_Tessel_ServerMethods/%22Orvel_Tessel_UserLogin_CLIENT%22/"));
        QCOMPARE(r.header("Content-Type"), QByteArray("text/plain;charset=UTF-8"));
        QCOMPARE(r.header("Accept"), QByteArray("application/json"));
        QCOMPARE(r.header("If-Modified-Since"), QByteArray("Mon, 1 Oct 1990 05:00:00 GMT"));
        // Basic authentication joins user and password with one colon. The colon inside the
        // password is sent unchanged, which is why the expected value is built from
        // "nat:s3cret:x".
        QCOMPARE(r.header("Authorization"), "Basic " + QByteArray("nat:s3cret:x").toBase64());
        // In-parameters in ordinal order; OUT_DAYS travels as the integer 0.
        const QJsonArray p = parametersOf(r);
        QCOMPARE(p.size(), 8);
        QCOMPARE(p.at(0).toString(), QStringLiteral("alice"));
        // The trailing line break in the seventh argument travels unchanged.
        QCOMPARE(p.at(6).toString(), QStringLiteral("1.2.3.4\n"));
        // The integer argument must arrive as a JSON number, not as the text "0".
        QVERIFY(p.at(7).isDouble());
        QCOMPARE(p.at(7).toInt(), 0);
    }

    void noUserNoAuthorization()
    {
        MiniHttpServer server(fixed(200, "{\"result\":[false]}"));
        auto c = connectTo(server.port());
        TQZ_Tessel_ServerMethodsClient proxy(c.get());
        // The result [false] becomes the method's false return value.
        QVERIFY(!proxy.Orvel_Tessel_UserAvailable(QStringLiteral("7")));
        // With no DSAuthenticationUser line, the request carries no Authorization header at all.
        QVERIFY(!server.requests().front().hasHeader("Authorization"));
        QCOMPARE(parametersOf(server.requests().front()), QJsonArray{QStringLiteral("7")});
    }

    void commandPreparedOncePerMethodFreshConnectionPerCall()
    {
        MiniHttpServer server(fixed(200, "{\"result\":[true]}"));
        auto c = connectTo(server.port());
        TQZ_Tessel_ServerMethodsClient proxy(c.get());
        const QString e;
        QVERIFY(proxy.Orvel_Tessel_HeartBeat_Client(e, e, e, e, e));
        QVERIFY(proxy.Orvel_Tessel_HeartBeat_Client(e, e, e, e, e));
        // Two calls of the same method reuse one prepared command.
        QCOMPARE(c->CommandsCreated(), 1);
        QVERIFY(proxy.Orvel_Tessel_UserAvailable(e));
        // A second method prepares its own command. Every call, repeated or not, sends its own
        // request.
        QCOMPARE(c->CommandsCreated(), 2);
        QCOMPARE(c->RequestsSent(), 3);
        // No connection is kept between calls.
        QCOMPARE(server.connections(), 3);
    }

    // Each row is an answer the proxy must reject. The method under test expects exactly one text
    // output and a Boolean, as in ["a",true]. Wrong counts, wrong JSON types, the wrong key and
    // unexpected statuses all count as broken answers.
    void hostileAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("unreachable"); // worth trying again later
        QTest::addColumn<int>("retryAfter");   // the answer's Retry-After, in seconds
        const int transport = int(ServiceError::Kind::Transport);
        const int server = int(ServiceError::Kind::Server);
        // Malformed bodies with status 200 are Transport errors and are marked worth retrying.
        QTest::newRow("not JSON") << 200 << QByteArray("<html>hello</html>") << transport << true << 0;
        QTest::newRow("empty body") << 200 << QByteArray() << transport << true << 0;
        QTest::newRow("JSON array") << 200 << QByteArray("[1,2]") << transport << true << 0;
        QTest::newRow("no result") << 200 << QByteArray("{\"results\":[\"a\",\"\",true]}") << transport
                                   << true << 0;
        QTest::newRow("result not an array")
            << 200 << QByteArray("{\"result\":\"x\"}") << transport << true << 0;
        QTest::newRow("too few") << 200 << QByteArray("{\"result\":[true]}") << transport << true << 0;
        QTest::newRow("too many") << 200 << QByteArray("{\"result\":[\"a\",true,true]}") << transport << true
                                  << 0;
        QTest::newRow("number for text")
            << 200 << QByteArray("{\"result\":[5,true]}") << transport << true << 0;
        QTest::newRow("text for Boolean")
            << 200 << QByteArray("{\"result\":[\"a\",\"true\"]}") << transport << true << 0;
        QTest::newRow("null for Boolean")
            << 200 << QByteArray("{\"result\":[\"a\",null]}") << transport << true << 0;
        // Only the two rows with a JSON error body and status 500 or 403 give a Server error. The
        // 500 is worth retrying; the 403 is not.
        QTest::newRow("server error 500") << 500 << QByteArray("{\"error\":\"boom\"}") << server << true << 0;
        QTest::newRow("server error 403")
            << 403 << QByteArray("{\"error\":\"denied\"}") << server << false << 0;
        // The same status without a JSON body falls back to a Transport error.
        QTest::newRow("500 without JSON") << 500 << QByteArray("Internal error") << transport << true << 0;
        QTest::newRow("404") << 404 << QByteArray("{\"error\":\"nothing here\"}") << transport << true << 0;
        // A redirect counts as a failure even though its body holds a valid result.
        QTest::newRow("302") << 302 << QByteArray("{\"result\":[\"a\",true]}") << transport << true << 0;
        // The back end asks to be left alone for a while.
        QTest::newRow("503 with Retry-After")
            << 503 << QByteArray("{\"error\":\"busy\"}") << transport << true << 120;
        // A 401 with a non-JSON body is a Transport error that is not worth retrying.
        QTest::newRow("401 without JSON: new settings needed")
            << 401 << QByteArray("no") << transport << false << 0;
    }
    void hostileAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(bool, unreachable);
        QFETCH(int, retryAfter);
        MiniHttpServer server([&](const MiniHttpServer::Request&) {
            MiniHttpServer::Reply reply = MiniHttpServer::answer(status, body);
            // The Retry-After header is spliced in by replacing the blank line that ends the
            // headers. None of these bodies contain that sequence, so only the header end changes.
            if (retryAfter > 0)
                reply.bytes.replace("\r\n\r\n",
                                    "\r\nRetry-After: " + QByteArray::number(retryAfter) + "\r\n\r\n");
            return reply;
        });
        auto c = connectTo(server.port());
        TUSERVER_ServerMethodsClient proxy(c.get());
        // Pre-filled so the check at the end proves the output was cleared even though the call
        // throws.
        QString address = QStringLiteral("left over");
        try {
            proxy.GetUpdateAddress_20171020(QStringLiteral("Quillon"), QStringLiteral("u"),
                                            QStringLiteral("m"), address);
            // Reaching this line means the call returned normally, which every row treats as a
            // failure.
            QFAIL("no error");
        } catch (const ServiceError& e) {
            QCOMPARE(int(e.ErrorKind()), kind);
            QCOMPARE(e.Unreachable(), unreachable);
            QCOMPARE(int(e.RetryAfterSeconds()), retryAfter);
            // Only the two Server rows get here, and their message is the answer's "error" text.
            if (e.ErrorKind() == ServiceError::Kind::Server)
                QVERIFY(e.Message() == QLatin1String("boom") || e.Message() == QLatin1String("denied"));
        }
        // Text outputs are emptied before the call, so a failure leaves none.
        QVERIFY(address.isEmpty());
    }

    void pictureBytes()
    {
        // The third result value is the picture as a JSON array of byte values; the fourth is the
        // Boolean return.
        MiniHttpServer server(fixed(200, "{\"result\":[\"text\",\"http://x/\",[137,80,0,255],true]}"));
        auto c = connectTo(server.port());
        TQZ_CTRL_SRV_MethodsClient proxy(c.get());
        QString text, link;
        QByteArray picture;
        QVERIFY(proxy.SERVER_GET_ADVER_TESSEL_JSON(QStringLiteral("u"), text, link, picture));
        // Each number becomes one byte: 137 is 0x89, 80 is 'P', and 0 and 255 stay as they are.
        // The length 4 is given explicitly because the zero byte would otherwise end the literal
        // early.
        QCOMPARE(picture, QByteArray("\x89P\x00\xff", 4));
        QCOMPARE(text, QStringLiteral("text"));
        QCOMPARE(server.requests().front().target,
                 QByteArray("/datasnap/rest/TQZ_CTRL_SRV_Methods/%22SERVER_GET_ADVER_TESSEL_JSON%22/"));
    }

    // Each row breaks the byte rule in one way: a value above 255, a value below 0, a non-whole
    // number, a string inside the array, or a string in place of the array.
    void badPictureBytes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("256") << QByteArray("{\"result\":[\"t\",\"l\",[1,256],true]}");
        QTest::newRow("negative") << QByteArray("{\"result\":[\"t\",\"l\",[-1],true]}");
        QTest::newRow("fraction") << QByteArray("{\"result\":[\"t\",\"l\",[1.5],true]}");
        QTest::newRow("text inside") << QByteArray("{\"result\":[\"t\",\"l\",[\"1\"],true]}");
        QTest::newRow("not an array") << QByteArray("{\"result\":[\"t\",\"l\",\"AQID\",true]}");
    }
    void badPictureBytes()
    {
        QFETCH(QByteArray, body);
        MiniHttpServer server(fixed(200, body));
        auto c = connectTo(server.port());
        TQZ_CTRL_SRV_MethodsClient proxy(c.get());
        // All three outputs start non-empty, so the final check proves the failed call emptied
        // each of them.
        QString text = QStringLiteral("old"), link = QStringLiteral("old");
        QByteArray picture("old");
        QVERIFY_THROWS_EXCEPTION(
            ServiceError, proxy.SERVER_GET_ADVER_TESSEL_JSON(QStringLiteral("u"), text, link, picture));
        QVERIFY(text.isEmpty() && link.isEmpty() && picture.isEmpty());
    }

    void neverEndingAnswerTimesOut()
    {
        // Headers promise a body that never comes, and the connection stays open.
        MiniHttpServer server([](const MiniHttpServer::Request&) {
            // Only a few of the announced 1000 bytes arrive and the connection is never closed, so
            // without a read timeout the client would keep waiting.
            return MiniHttpServer::Reply{"HTTP/1.1 200 OK\r\nContent-Type: "
                                         "application/json\r\nContent-Length: 1000\r\n\r\n{\"result\":[",
                                         true};
        });
        // This timeout setting is what bounds the wait. The 5000 ms limit below leaves a wide
        // margin above it.
        auto c = connectTo(server.port(), {QStringLiteral("CommunicationTimeout=700")});
        TQZ_Tessel_ServerMethodsClient proxy(c.get());
        QElapsedTimer t;
        t.start();
        QVERIFY_THROWS_EXCEPTION(ServiceError, proxy.Orvel_Tessel_UserAvailable(QString()));
        // The elapsed time goes into the failure message to show how long the call hung.
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
    }

    void serviceDown()
    {
        quint16 port;
        {
            // The server lives only inside this block, so nothing listens on its port by the time
            // the call is made.
            MiniHttpServer gone(fixed(200, "{}"));
            port = gone.port();
        }
        auto c = connectTo(port);
        TQZ_Tessel_ServerMethodsClient proxy(c.get());
        try {
            proxy.Orvel_Tessel_UserAvailable(QString());
            QFAIL("no error");
        } catch (const ServiceError& e) {
            QCOMPARE(e.ErrorKind(), ServiceError::Kind::Transport);
            // A refused connection is a Transport error worth retrying.
            QVERIFY(e.Unreachable());
        }
    }

    void throughTheConnectionsProxy()
    {
        // DSProxyHost/DSProxyPort: the request goes to the proxy with the
        // service's absolute URL; the service's host is never resolved here.
        MiniHttpServer proxyServer(fixed(200, "{\"result\":[true]}"));
        // The .invalid host never resolves. The call can only succeed if the client hands the
        // whole URL to the proxy instead of looking the host up itself.
        auto c = std::make_unique<ServiceConnection>(
            ConnectionParams::Parse(QStringLiteral("DataSnap"), QStringLiteral("DataSnapCONNECTION"),
                                    {QStringLiteral("HostName=service.invalid"), QStringLiteral("Port=8080"),
                                     QStringLiteral("DSProxyHost=127.0.0.1"),
                                     QStringLiteral("DSProxyPort=%1").arg(proxyServer.port())}));
        TQZ_Tessel_ServerMethodsClient proxy(c.get());
        QVERIFY(proxy.Orvel_Tessel_UserAvailable(QStringLiteral("1")));
        // The request target is the absolute URL with the service's host and port, the form an
        // HTTP proxy receives.
        QCOMPARE(proxyServer.requests().front().target,
                 QByteArray("http://service.invalid:8080/datasnap/rest/TQZ_Tessel_ServerMethods/"
                            "%22Orvel_Tessel_UserAvailable%22/"));
    }

    void proxyNeedsAnOpenConnection()
    {
        try {
            // The proxy constructor checks the connection itself and throws with this exact
            // message when it is null.
            TQZ_Tessel_ServerMethodsClient proxy(nullptr);
            QFAIL("no error");
        } catch (const ServiceError& e) {
            QCOMPARE(e.Message(),
                     QStringLiteral("Connection cannot be nil.  Make sure the connection has been opened."));
        }
        // The connection is closed before the proxy is built. The constructor rejects a closed
        // connection just as it rejects a null one.
        auto c = connectTo(1);
        c->Close();
        QVERIFY_THROWS_EXCEPTION(ServiceError, TQZ_Tessel_ServerMethodsClient{c.get()});
    }
};

// Runs the tests with a core application object only, so no display is needed.
QTEST_GUILESS_MAIN(TestServiceTransport)
#include "test_service_transport.moc"
