// The upgrade on the system it runs on (Linux, or Windows under Wine): a
// running program and a library it has loaded are replaced, the restarted
// copy waits for the old one, a failure in the middle puts every file back
// while they are in use, and the version date is recorded only after success.
#include "support/IniFile.h"
#include "update/ReleaseInfo.h"
#include "update/Upgrader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <atomic>
#include <mutex>
#include <thread>
#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace quillon;

namespace {

#ifdef Q_OS_WIN
const QString ProgramName = QStringLiteral("quillon.exe");
#else
const QString ProgramName = QStringLiteral("quillon");
#endif
const QString ProbeName = QStringLiteral("plugins/probe.dll");

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

QStringList filesBelow(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

// Serves fixed files over HTTP/1.0 on 127.0.0.1 with a port the system picks,
// one request per connection, on a thread of its own (the upgrader's
// download blocks the test's thread). Plain sockets: the same code under
// Winsock and POSIX.
class FileServer
{
public:
    FileServer()
    {
#ifdef Q_OS_WIN
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
#endif
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listener, 8);
        socklen_t len = sizeof a;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~FileServer()
    {
        m_stopping = true;
#ifdef Q_OS_WIN
        ::closesocket(m_listener);
#else
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
#endif
        m_thread.join();
#ifdef Q_OS_WIN
        WSACleanup();
#endif
    }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(path);
    }
    void put(const QString& path, const QByteArray& content)
    {
        std::lock_guard lock(m_lock);
        m_files[path] = content;
    }

private:
#ifdef Q_OS_WIN
    using Socket = SOCKET;
    static void CloseSocket(Socket s)
    {
        ::closesocket(s);
    }
#else
    using Socket = int;
    static void CloseSocket(Socket s)
    {
        ::close(s);
    }
#endif

    void Serve()
    {
        while (!m_stopping) {
            const Socket c = ::accept(m_listener, nullptr, nullptr);
#ifdef Q_OS_WIN
            if (c == INVALID_SOCKET)
                return;
#else
            if (c < 0)
                return;
#endif
            QByteArray request;
            char buf[4096];
            while (!request.contains("\r\n\r\n")) {
                const int n = int(::recv(c, buf, sizeof buf, 0));
                if (n <= 0)
                    break;
                request.append(buf, n);
            }
            // "GET /path HTTP/1.1"
            const QList<QByteArray> words = request.left(request.indexOf('\r')).split(' ');
            QByteArray reply;
            {
                std::lock_guard lock(m_lock);
                const QString path = words.size() >= 2 ? QString::fromUtf8(words[1].mid(1)) : QString();
                const auto it = m_files.constFind(QUrl::fromPercentEncoding(path.toUtf8()));
                if (it == m_files.constEnd())
                    reply = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                else
                    reply = "HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(it->size()) +
                            "\r\nConnection: close\r\n\r\n" + *it;
            }
            for (qsizetype sent = 0; sent < reply.size();) {
                const int n = int(::send(c, reply.constData() + sent, int(reply.size() - sent), 0));
                if (n <= 0)
                    break;
                sent += n;
            }
            CloseSocket(c);
        }
    }

    Socket m_listener;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
    std::mutex m_lock;
    QMap<QString, QByteArray> m_files;
    int m_port = 0;
};

} // namespace

class TestUpgradeInPlace : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        FileServer server;
        QTemporaryDir install;
        QProcess running;
        Ed25519KeyPair key = GenerateEd25519KeyPair();
        QByteArray programBytes;
        QByteArray probeBytes;
        QStringList informed;

        QString path(const QString& name) const { return install.filePath(name); }
        QString settings() const { return install.filePath(QStringLiteral("setting.ini")); }
        // Beside the settings, as a copy that keeps its files beside itself has it.
        QString leftoverList() const { return install.filePath(QStringLiteral("_quillonleftovers.lst")); }

        // The old build installed and running with its library loaded, and a
        // newer signed release of both on the server.
        bool setUp()
        {
            programBytes = readAll(QStringLiteral(UPGRADE_TARGET));
            probeBytes = readAll(QStringLiteral(UPGRADE_PROBE));
            if (programBytes.isEmpty() || probeBytes.isEmpty() || !install.isValid())
                return false;
            if (!writeFile(path(ProgramName), programBytes + "OLDBUILD") ||
                !writeFile(path(ProbeName), probeBytes + "OLDPROBE") ||
                !QFile(path(ProgramName)).setPermissions(QFile::Permissions(0x7755)))
                return false;
            running.setWorkingDirectory(install.path());
            running.start(path(ProgramName), {});
            if (!running.waitForStarted(20000) || !running.waitForReadyRead(20000))
                return false;
            const QByteArray line = running.readLine().trimmed();
            if (line != "ready OLDBUILD") {
                qWarning("the old build says %s", line.constData());
                return false;
            }
            ReleaseInfo info;
            info.versionDate = QStringLiteral("06/05/2030");
            const auto add = [&](const QString& name, const QByteArray& content) {
                server.put(name, content);
                info.files.append({name, name, content.size(),
                                   QCryptographicHash::hash(content, QCryptographicHash::Sha256)});
            };
            add(ProgramName, programBytes + "NEWBUILD");
            add(ProbeName, probeBytes + "NEWPROBE");
            info.Sign(key.privateKey);
            server.put(QStringLiteral("info.json"), info.ToJson());
            return true;
        }

        Upgrader upgrader()
        {
            Upgrader u;
            u.InfoFileURL = server.url(QStringLiteral("info.json"));
            u.VersionDate = QStringLiteral("03/31/2018");
            u.PublicKey = key.publicKey;
            u.ExecutablePath = path(ProgramName);
            u.RestartAfterPid = running.processId();
            u.LeftoverList = leftoverList();
            u.hooks.ask = [](const QString&) { return true; };
            u.hooks.inform = [this](const QString& t) { informed << t; };
            // As the window does: the version date goes into the settings.
            u.hooks.fileDone = [this](const QString&) {
                IniWriteString(settings(), QStringLiteral("QUILLON_C"), QStringLiteral("UPDATEDATE"),
                               QStringLiteral("06/05/2030"));
                return true;
            };
            return u;
        }
        QString storedDate() const
        {
            return IniReadString(settings(), QStringLiteral("QUILLON_C"), QStringLiteral("UPDATEDATE"), {});
        }
        void endOld()
        {
            running.closeWriteChannel();
            if (!running.waitForFinished(20000))
                running.kill();
            running.waitForFinished(5000);
        }
    };

private Q_SLOTS:
    void replacesRunningProgramAndLoadedLibrary()
    {
        Fixture fx;
        QVERIFY(fx.setUp());
        // The user's own files of the same kind of name, which no upgrade
        // moved aside.
        for (const QString& name :
             {QStringLiteral("notes.txt"), QStringLiteral("notes.txt.old"),
              QStringLiteral("plugins/notes.txt"), QStringLiteral("plugins/notes.txt.old")})
            QVERIFY(writeFile(fx.path(name), name.toUtf8()));
        Upgrader u = fx.upgrader();
        QCOMPARE(u.Run(false), Upgrader::Outcome::Upgraded);
        QVERIFY2(fx.informed.isEmpty(), qPrintable(fx.informed.join(QLatin1Char('\n'))));
        QVERIFY(readAll(fx.path(ProgramName)).endsWith("NEWBUILD"));
        QVERIFY(readAll(fx.path(ProbeName)).endsWith("NEWPROBE"));
        QCOMPARE(fx.storedDate(), QStringLiteral("06/05/2030"));

        // The new build is started and waits while the old one runs.
        const QString restarted = fx.path(QStringLiteral("restarted.txt"));
        QTest::qWait(1500);
        QVERIFY(!QFile::exists(restarted));
        QCOMPARE(fx.running.state(), QProcess::Running);
        const qint64 oldPid = fx.running.processId();
        fx.endOld();
        QTRY_VERIFY_WITH_TIMEOUT(!readAll(restarted).isEmpty(), 20000);
        QCOMPARE(readAll(restarted),
                 "NEWBUILD waited=1 pid=" + QByteArray::number(oldPid) + " args=/afterupgrade\n");

        // What was moved aside and still in use (on Windows) goes at the next
        // start, and nothing else.
        RemoveUpgradeLeftovers(fx.leftoverList());
        QStringList expected{ProgramName,
                             ProbeName,
                             QStringLiteral("restarted.txt"),
                             QStringLiteral("setting.ini"),
                             QStringLiteral("notes.txt"),
                             QStringLiteral("notes.txt.old"),
                             QStringLiteral("plugins/notes.txt"),
                             QStringLiteral("plugins/notes.txt.old")};
        expected.sort();
        QCOMPARE(filesBelow(fx.install.path()), expected);
    }

    // The library is in place when the program cannot be (a folder where it
    // would be moved aside), or every file is when the date cannot be
    // stored: the files in use go back, nothing restarts, no date is kept.
    void failureRestoresFilesInUse_data()
    {
        QTest::addColumn<bool>("refuseDate");
        QTest::newRow("program cannot be moved aside") << false;
        QTest::newRow("date cannot be stored") << true;
    }
    void failureRestoresFilesInUse()
    {
        QFETCH(bool, refuseDate);
        Fixture fx;
        QVERIFY(fx.setUp());
        if (!refuseDate)
            QVERIFY(QDir(fx.install.path()).mkpath(ProgramName + QStringLiteral(".old/keep")));
        const QStringList before = filesBelow(fx.install.path());
        Upgrader u = fx.upgrader();
        QByteArray programWhenAsked;
        if (refuseDate) {
            u.hooks.fileDone = [&](const QString&) {
                programWhenAsked = readAll(fx.path(ProgramName)).right(8);
                return false;
            };
        }
        QCOMPARE(u.Run(false), Upgrader::Outcome::Failed);
        QVERIFY(readAll(fx.path(ProgramName)).endsWith("OLDBUILD"));
        QVERIFY(readAll(fx.path(ProbeName)).endsWith("OLDPROBE"));
        QCOMPARE(filesBelow(fx.install.path()), before);
        QVERIFY(fx.storedDate().isEmpty());
        if (refuseDate) {
            QCOMPARE(programWhenAsked, QByteArray("NEWBUILD"));
        } else {
            QCOMPARE(fx.informed.size(), 1);
            QVERIFY2(fx.informed[0].contains(ProgramName), qPrintable(fx.informed[0]));
        }
        // The old build still runs and nothing was started.
        QCOMPARE(fx.running.state(), QProcess::Running);
        fx.endOld();
        QTest::qWait(500);
        QVERIFY(!QFile::exists(fx.path(QStringLiteral("restarted.txt"))));
        // The same release is offered again.
        QVERIFY(fx.upgrader().CheckUpdate(true));
    }
};

QTEST_GUILESS_MAIN(TestUpgradeInPlace)
#include "test_upgrade_in_place.moc"
