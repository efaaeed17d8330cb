// The frp client and relay stand-ins against each other on 127.0.0.1.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

class TestStandins : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Starts a relay; returns its port (0 on failure).
    int startRelay(QProcess& relay, const QStringList& extra = {}, int port = 0)
    {
        // Merged channels let readLine see the relay's announcement whether it goes to stdout or
        // stderr.
        relay.setProcessChannelMode(QProcess::MergedChannels);
        relay.start(QStringLiteral(RELAY_STANDIN),
                    QStringList{"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--token", "tok"} +
                        extra);
        // The bound port is read from the relay's output, not taken from the argument, so port 0
        // works too.
        int real = 0;
        (void)QTest::qWaitFor(
            [&] {
                // Drains every complete line buffered so far. The last ':' field of the
                // announcement is the port, and the wait ends once it is positive. With no
                // announcement within 10 s the result stays 0, which callers check.
                while (relay.canReadLine()) {
                    const QString line = QString::fromUtf8(relay.readLine()).trimmed();
                    if (line.startsWith(QLatin1String("listening on 127.0.0.1:")))
                        real = line.section(QLatin1Char(':'), -1).toInt();
                }
                return real > 0;
            },
            10000);
        return real;
    }
    QString writeConfig(const QString& name, int port, const QString& token, const QStringList& sections)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        // On failure the path is empty and the client is started with an empty config path.
        if (!f.open(QIODevice::WriteOnly))
            return {};
        // Lines end in CR LF like the bytes FRPClientCfgBytes produces, and one token fills both
        // token keys.
        QString text =
            QStringLiteral("# client build from Quillon_c Beta\r\n[common]\r\nserver_addr = 127.0.0.1\r\n"
                           "server_port = %1\r\nauth_token = %2\r\nprivilege_token = %2\r\n")
                .arg(port)
                .arg(token);
        // The leading CR LF leaves a blank line before each section.
        for (const QString& s : sections)
            text += QStringLiteral("\r\n") + s;
        f.write(text.toUtf8());
        return path;
    }
    // An empty remote gives an empty remote_port value, as used for the http section.
    static QString section(const QString& name, const QString& type, const QString& remote)
    {
        return QStringLiteral(
                   "[%1]\r\ntype = %2\r\nlocal_ip = 127.0.0.1\r\nremote_port = %3\r\nlocal_port = 22\r\n"
                   "subdomain = \r\nauthentication_timeout=0\r\nuse_compression = true\r\n"
                   "use_encryption = true\r\n")
            .arg(name, type, remote);
    }
    static void startClient(QProcess& client, const QString& config)
    {
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(QStringLiteral(FRPC_STANDIN), {"-c", config});
    }
    // Appends everything read so far to all, so the caller keeps the whole output for later
    // contains() checks and a second call goes on from there. Returns false on timeout.
    static bool waitOutput(QProcess& p, QString& all, const QString& text, int ms = 10000)
    {
        return QTest::qWaitFor(
            [&] {
                all += QString::fromUtf8(p.readAll());
                return all.contains(text);
            },
            ms);
    }
    // The wait reaps the child so the QProcess is not destroyed while it still runs.
    static void stop(QProcess& p)
    {
        p.kill();
        p.waitForFinished(5000);
    }

private Q_SLOTS:
    void proxiesAreAnsweredAndTakenPortsRefused()
    {
        QProcess relay;
        // With --busy-port 27002 the test expects proxy "two" to be refused while "one" starts.
        const int port = startRelay(relay, {"--busy-port", "27002"});
        QVERIFY(port > 0);
        QProcess a, b;
        startClient(a, writeConfig("a.ini", port, "tok",
                                   {section("one", "tcp", "27001"), section("two", "tcp", "27002"),
                                    section("web", "http", "")}));
        QString out;
        // Only the web line is awaited. The other lines are then just looked for in out, so they
        // must already have been printed.
        QVERIFY(waitOutput(a, out, "[web] start proxy success"));
        QVERIFY(
            out.contains(QRegularExpression("\\[I\\] login to server success, get run id \\[[0-9a-f]+\\]")));
        QVERIFY(out.contains("[one] start proxy success"));
        QVERIFY(out.contains("[two] start error: port already used"));
        // A second client cannot take a port the first one holds.
        startClient(b, writeConfig("b.ini", port, "tok", {section("other", "tcp", "27001")}));
        QString outB;
        QVERIFY(waitOutput(b, outB, "[other] start error: port already used"));
        stop(a);
        stop(b);
        stop(relay);
    }

    void wrongTokenEndsTheFirstLoginWithExitCodeOne()
    {
        QProcess relay;
        const int port = startRelay(relay);
        QVERIFY(port > 0);
        QProcess client;
        startClient(client, writeConfig("bad.ini", port, "not-tok", {section("one", "tcp", "27011")}));
        // A refused token ends the client by itself, with exit code 1.
        QVERIFY(client.waitForFinished(10000));
        QCOMPARE(client.exitCode(), 1);
        QVERIFY(
            QString::fromUtf8(client.readAll())
                .contains("login to server failed: token in login doesn't match token from configuration"));
        stop(relay);
    }

    void unreachableRelayEndsTheFirstLogin()
    {
        QProcess relay;
        const int port = startRelay(relay);
        stop(relay); // the port is free again: nobody listens
        QProcess client;
        startClient(client, writeConfig("gone.ini", port, "tok", {}));
        // A failing first login ends the client, unlike a drop after a successful login (next
        // test).
        QVERIFY(client.waitForFinished(10000));
        QCOMPARE(client.exitCode(), 1);
        QVERIFY(QString::fromUtf8(client.readAll()).contains("login to server failed: "));
    }

    void laterDropIsFollowedByANewLogin()
    {
        QProcess relay;
        const int port = startRelay(relay);
        QVERIFY(port > 0);
        QProcess client;
        startClient(client, writeConfig("retry.ini", port, "tok", {section("one", "tcp", "27021")}));
        QString out;
        QVERIFY(waitOutput(client, out, "[one] start proxy success"));
        stop(relay);
        // The client keeps running and retries; a relay back on the same port
        // gets a new login.
        QVERIFY(waitOutput(client, out, "reconnecting"));
        QProcess again;
        // The new relay must bind the same port, since the running client's config still names it.
        QCOMPARE(startRelay(again, {}, port), port);
        // Clearing out removes the earlier success line, so only a new login satisfies the wait.
        // The 15 s leaves time for the client's retry.
        out.clear();
        QVERIFY(waitOutput(client, out, "[one] start proxy success", 15000));
        // The client survived the drop instead of exiting.
        QCOMPARE(client.state(), QProcess::Running);
        stop(client);
        stop(again);
    }
};

// QTEST_GUILESS_MAIN provides a QCoreApplication, whose event loop drives QProcess while qWaitFor
// waits.
QTEST_GUILESS_MAIN(TestStandins)
#include "test_standins.moc"
