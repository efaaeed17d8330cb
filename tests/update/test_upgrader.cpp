// The upgrader against the real back end serving signed releases: a stand-in
// program in a temporary folder is upgraded to a newer signed build, and every
// way a release can be wrong leaves it untouched.
#include "ReleaseBackend.h"
#include "update/HttpDownload.h"
#include "update/Upgrader.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace quillon;
using quillon::test::readAll;
using quillon::test::ReleaseBackend;
using quillon::test::standIn;

namespace {

// A server that answers one GET with the full length announced but only half
// of the body, then drops the connection.
class CuttingServer
{
public:
    explicit CuttingServer(QByteArray body) : m_body(std::move(body))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 4);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serveOne(); });
    }
    ~CuttingServer()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_port); }

private:
    void serveOne()
    {
        const int c = ::accept(m_fd, nullptr, nullptr);
        if (c < 0)
            return;
        QByteArray request;
        char buf[1024];
        while (!request.contains("\r\n\r\n")) {
            const ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0)
                break;
            request.append(buf, n);
        }
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(m_body.size()) +
                                "\r\nConnection: close\r\n\r\n";
        const QByteArray reply = head + m_body.left(m_body.size() / 2);
        (void)!::write(c, reply.constData(), size_t(reply.size()));
        ::close(c);
    }
    QByteArray m_body;
    int m_fd = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

} // namespace

class TestUpgrader : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        ReleaseBackend backend;
        QTemporaryDir install;
        QString program;
        QByteArray publicKey;
        QStringList informed;
        QStringList asked;
        QStringList done;
        qint64 lastReceived = -1;

        bool setUp(const QString& releaseDate = QStringLiteral("06/05/2030"))
        {
            program = install.filePath(QStringLiteral("quillon"));
            QFile f(program);
            if (!f.open(QIODevice::WriteOnly) || f.write(standIn("v1")) < 0)
                return false;
            f.close();
            f.setPermissions(QFile::Permissions(0x7755));
            publicKey = QByteArray::fromHex(backend.genKey().toLatin1());
            return publicKey.size() == 32 && backend.putFile(QStringLiteral("quillon"), standIn("v2")) &&
                   backend.signRelease(releaseDate) && backend.start();
        }
        Upgrader upgrader(const QString& localDate = QStringLiteral("03/31/2018"))
        {
            Upgrader u;
            u.InfoFileURL = backend.infoUrl();
            u.VersionDate = localDate;
            u.PublicKey = publicKey;
            u.ExecutablePath = program;
            u.RestartArguments = {QStringLiteral("--flag")};
            u.hooks.inform = [this](const QString& t) { informed << t; };
            u.hooks.ask = [this](const QString& t) {
                asked << t;
                return true;
            };
            u.hooks.fileDone = [this](const QString& name) {
                done << name;
                return true;
            };
            u.hooks.progress = [this](const QString&, qint64 received, qint64) {
                lastReceived = received;
                return true;
            };
            return u;
        }
        // The installed program is the old build and nothing else was left
        // in its folder.
        bool untouched() const
        {
            return readAll(program) == standIn("v1") &&
                   QDir(install.path()).entryList(QDir::Files | QDir::Hidden) ==
                       QStringList{QStringLiteral("quillon")};
        }
    };

private Q_SLOTS:
    void checkComparesVersionDates_data()
    {
        QTest::addColumn<QString>("local");
        QTest::addColumn<bool>("available");
        QTest::newRow("older") << QStringLiteral("03/31/2018") << true;
        // As text "12/31/2029" sorts after "06/05/2030"; as dates it is older.
        QTest::newRow("older, later as text") << QStringLiteral("12/31/2029") << true;
        QTest::newRow("same day") << QStringLiteral("06/05/2030") << false;
        QTest::newRow("newer") << QStringLiteral("01/01/2031") << false;
    }
    void checkComparesVersionDates()
    {
        QFETCH(QString, local);
        QFETCH(bool, available);
        Fixture fx;
        QVERIFY2(fx.setUp(), qPrintable(fx.backend.lastError()));
        Upgrader u = fx.upgrader(local);
        QCOMPARE(u.CheckUpdate(true), available);
        // The check asks, reports and changes nothing.
        QVERIFY(fx.informed.isEmpty() && fx.asked.isEmpty() && fx.done.isEmpty());
        QVERIFY(fx.untouched());
        QVERIFY(!QFile::exists(fx.install.filePath(QStringLiteral("argv.txt"))));
    }

    void checkRefusesUnsignedRelease()
    {
        Fixture fx;
        QVERIFY(fx.setUp());
        Upgrader u = fx.upgrader();
        u.PublicKey = GenerateEd25519KeyPair().publicKey;
        QVERIFY(!u.CheckUpdate(true));
        u.PublicKey.clear();
        QVERIFY(!u.CheckUpdate(true));
        QVERIFY(fx.informed.isEmpty());
    }

    void upgradeReplacesAndRestarts()
    {
        Fixture fx;
        QVERIFY2(fx.setUp(), qPrintable(fx.backend.lastError()));
        Upgrader u = fx.upgrader();
        QCOMPARE(u.Run(false), Upgrader::Outcome::Upgraded);
        QCOMPARE(fx.asked.size(), 1);
        QVERIFY(fx.asked[0].contains(QStringLiteral("06/05/2030")));
        QCOMPARE(fx.done, QStringList{QStringLiteral("quillon")});
        QCOMPARE(fx.lastReceived, qint64(standIn("v2").size()));
        QCOMPARE(readAll(fx.program), standIn("v2"));
        QCOMPARE(QFile(fx.program).permissions() & QFile::Permissions(0x7777), QFile::Permissions(0x7755));
        // The new build runs, with " /afterupgrade" appended.
        const QString argv = fx.install.filePath(QStringLiteral("argv.txt"));
        QVERIFY2(fx.informed.isEmpty(), qPrintable(fx.informed.join(QLatin1Char('\n'))));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(argv) && !readAll(argv).isEmpty(), 10000);
        QCOMPARE(readAll(argv), QByteArray("v2 --flag /afterupgrade\n"));
        QVERIFY(fx.informed.isEmpty());
    }

    // Every way a release can be wrong: nothing is put in place or run, and the
    // user is told so.
    void badReleaseLeavesProgramUntouched_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("tampered file") << QStringLiteral("tampered");
        QTest::newRow("wrong signature") << QStringLiteral("wrong key");
        QTest::newRow("wrong size, shorter") << QStringLiteral("shorter");
        QTest::newRow("wrong size, longer") << QStringLiteral("longer");
        QTest::newRow("cut download") << QStringLiteral("cut");
        QTest::newRow("file missing") << QStringLiteral("missing");
        QTest::newRow("no release key configured") << QStringLiteral("no key");
        QTest::newRow("second of two files tampered") << QStringLiteral("second tampered");
    }
    void badReleaseLeavesProgramUntouched()
    {
        QFETCH(QString, kind);
        Fixture fx;
        QVERIFY2(fx.setUp(), qPrintable(fx.backend.lastError()));
        std::unique_ptr<CuttingServer> cutter;
        const QString releaseFile = QDir(fx.backend.filesFolder()).filePath(QStringLiteral("quillon"));
        if (kind == QLatin1String("tampered")) {
            QByteArray evil = standIn("v2");
            evil.replace("v2", "v6"); // same size, other content
            QVERIFY(fx.backend.putFile(QStringLiteral("quillon"), evil));
        } else if (kind == QLatin1String("wrong key")) {
            QVERIFY(!fx.backend.genKey().isEmpty());
            QVERIFY(fx.backend.signRelease(QStringLiteral("06/05/2030")));
        } else if (kind == QLatin1String("shorter")) {
            QVERIFY(fx.backend.putFile(QStringLiteral("quillon"), standIn("v2").left(10)));
        } else if (kind == QLatin1String("longer")) {
            QVERIFY(fx.backend.putFile(QStringLiteral("quillon"), standIn("v2") + "rm -rf /tmp/x\n"));
        } else if (kind == QLatin1String("cut")) {
            cutter = std::make_unique<CuttingServer>(standIn("v2"));
            QVERIFY(fx.backend.signRelease(QStringLiteral("06/05/2030"), cutter->baseUrl()));
        } else if (kind == QLatin1String("second tampered")) {
            // Signed in name order: extra.dat, then quillon.
            QVERIFY(fx.backend.putFile(QStringLiteral("extra.dat"), QByteArray(4096, 'x')));
            QVERIFY(fx.backend.signRelease(QStringLiteral("06/05/2030")));
            QByteArray evil = standIn("v2");
            evil.replace("v2", "v6");
            QVERIFY(fx.backend.putFile(QStringLiteral("quillon"), evil));
        } else if (kind == QLatin1String("missing")) {
            QVERIFY(QFile::remove(releaseFile));
        }
        Upgrader u = fx.upgrader();
        if (kind == QLatin1String("no key"))
            u.PublicKey.clear();
        QCOMPARE(u.Run(false), Upgrader::Outcome::Failed);
        QVERIFY2(fx.untouched(), qPrintable(u.LastError()));
        QVERIFY(fx.done.isEmpty());
        QCOMPARE(fx.informed.size(), 1);
        QVERIFY2(fx.informed[0].contains(QStringLiteral("已安装的程序没有改动")) ||
                     fx.informed[0].contains(QStringLiteral("签名")),
                 qPrintable(fx.informed[0]));
        QTest::qWait(300);
        QVERIFY(!QFile::exists(fx.install.filePath(QStringLiteral("argv.txt"))));
    }

    void cancelAndRefusedFileDoneLeaveProgramUntouched()
    {
        Fixture fx;
        QVERIFY(fx.setUp());
        Upgrader u = fx.upgrader();
        u.hooks.progress = [](const QString&, qint64, qint64) { return false; };
        QCOMPARE(u.Run(false), Upgrader::Outcome::Cancelled);
        QVERIFY(fx.untouched());

        Upgrader v = fx.upgrader();
        v.hooks.fileDone = [](const QString&) { return false; };
        QCOMPARE(v.Run(false), Upgrader::Outcome::Failed);
        QVERIFY(fx.untouched());

        fx.asked.clear();
        Upgrader w = fx.upgrader();
        w.hooks.ask = [&fx](const QString& t) {
            fx.asked << t;
            return false;
        };
        QCOMPARE(w.Run(false), Upgrader::Outcome::Declined);
        QCOMPARE(fx.asked.size(), 1);
        QVERIFY(fx.untouched());
    }

    // The program runs once per executable name, so the new build starts only
    // after the old process has ended.
    void restartWaitsForTheOldProcess()
    {
        Fixture fx;
        QVERIFY(fx.setUp());
        QProcess old;
        old.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(old.waitForStarted());
        Upgrader u = fx.upgrader();
        u.RestartAfterPid = old.processId();
        QCOMPARE(u.Run(false), Upgrader::Outcome::Upgraded);
        const QString argv = fx.install.filePath(QStringLiteral("argv.txt"));
        QTest::qWait(700);
        QVERIFY(!QFile::exists(argv));
        old.kill();
        old.waitForFinished();
        QTRY_VERIFY_WITH_TIMEOUT(!readAll(argv).isEmpty(), 10000);
        QCOMPARE(readAll(argv), QByteArray("v2 --flag /afterupgrade\n"));
    }

    // The back end serves the release folder and nothing above it.
    void releaseFolderOnly()
    {
        Fixture fx;
        QVERIFY(fx.setUp());
        QByteArray body;
        const auto sink = [&body](const char* d, size_t n) {
            body.append(d, qsizetype(n));
            return true;
        };
        QVERIFY(HttpDownload(fx.backend.baseUrl() + QStringLiteral("files/quillon"), sink, 1 << 20).Ok());
        QCOMPARE(body, standIn("v2"));
        for (const char* path :
             {"files/%2e%2e/backend.db", "files/..%2fbackend.db", "files/%2e%2e%2fbackend.db"}) {
            body.clear();
            const DownloadResult r = HttpDownload(fx.backend.baseUrl() + QLatin1String(path), sink, 1 << 20);
            QVERIFY2(!r.Ok() && !body.startsWith("SQLite"), path);
        }
    }

    void unreachableServerFailsQuietlyByDefault()
    {
        Fixture fx;
        QVERIFY(fx.setUp());
        Upgrader u = fx.upgrader();
        fx.backend.stop();
        QCOMPARE(u.Run(false), Upgrader::Outcome::Failed);
        // mHostUnreachable is not in the default message set.
        QVERIFY(fx.informed.isEmpty());
        QVERIFY(fx.untouched());
        u.ShowMessages |= UpgradeMessageBit(UpgradeMessage::mHostUnreachable);
        QCOMPARE(u.Run(false), Upgrader::Outcome::Failed);
        QCOMPARE(fx.informed.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestUpgrader)
#include "test_upgrader.moc"
