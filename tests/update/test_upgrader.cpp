// The upgrader against the real back end serving signed releases: a stand-in
// program in a temporary folder is upgraded to a newer signed build, and every
// way a release can be wrong leaves it untouched.
#include "ReleaseBackend.h"
#include "common/MiniHttpServer.h"
#include "service/CallCancel.h"
#include "update/HttpDownload.h"
#include "update/Upgrader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace quillon;
using quillon::test::HeldRelease;
using quillon::test::MiniHttpServer;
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

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// Every file below folder, hidden ones too, as sorted relative paths.
QStringList filesBelow(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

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

    // The program runs once per executable name, so the new build is told
    // which process to wait for, and waits for it before anything else.
    void restartNamesTheOldProcess()
    {
        Fixture fx;
        QVERIFY(fx.setUp());
        Upgrader u = fx.upgrader();
        u.RestartAfterPid = 424242;
        QCOMPARE(u.Run(false), Upgrader::Outcome::Upgraded);
        const QString waitPid = fx.install.filePath(QStringLiteral("waitpid.txt"));
        QTRY_VERIFY_WITH_TIMEOUT(!readAll(waitPid).isEmpty(), 10000);
        QCOMPARE(readAll(waitPid), QByteArray("424242\n"));
        QCOMPARE(readAll(fx.install.filePath(QStringLiteral("argv.txt"))),
                 QByteArray("v2 --flag /afterupgrade\n"));
    }

    void restartedProgramWaitsForTheOldOne()
    {
        QProcess old;
        old.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(old.waitForStarted());
        const qint64 pid = old.processId();
        qputenv(UpgradeWaitPidVariable, QByteArray::number(pid));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!WaitForUpgradedPredecessor(300)); // still running: the bound holds
        QVERIFY(clock.elapsed() >= 300);
        // The variable is gone; nothing started later waits again.
        QVERIFY(!qEnvironmentVariableIsSet(UpgradeWaitPidVariable));
        QVERIFY(WaitForUpgradedPredecessor(300));

        qputenv(UpgradeWaitPidVariable, QByteArray::number(pid));
        std::thread killer([pid] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            ::kill(pid_t(pid), SIGKILL);
        });
        clock.restart();
        const bool ended = WaitForUpgradedPredecessor(20000);
        const qint64 waited = clock.elapsed();
        killer.join();
        QVERIFY(ended);
        QVERIFY2(waited >= 450 && waited < 10000, qPrintable(QString::number(waited)));
        old.waitForFinished();
    }

    // Several files, one in a folder of its own: every one replaced, what was
    // moved aside removed, and the program restarted.
    void upgradeReplacesFilesInFolders()
    {
        Fixture fx;
        QVERIFY(fx.setUp());
        QVERIFY(QDir(fx.install.path()).mkpath(QStringLiteral("platforms")));
        QVERIFY(writeFile(fx.install.filePath(QStringLiteral("platforms/qwindows.dll")), "old plugin"));
        QVERIFY(fx.backend.putFile(QStringLiteral("platforms/qwindows.dll"), "new plugin"));
        QVERIFY(fx.backend.putFile(QStringLiteral("styles/qstyle.dll"), "new style"));
        QVERIFY(fx.backend.signRelease(QStringLiteral("06/05/2030")));
        Upgrader u = fx.upgrader();
        QCOMPARE(u.Run(false), Upgrader::Outcome::Upgraded);
        QCOMPARE(readAll(fx.program), standIn("v2"));
        QCOMPARE(readAll(fx.install.filePath(QStringLiteral("platforms/qwindows.dll"))),
                 QByteArray("new plugin"));
        QCOMPARE(readAll(fx.install.filePath(QStringLiteral("styles/qstyle.dll"))), QByteArray("new style"));
        fx.done.sort();
        QCOMPARE(fx.done, (QStringList{QStringLiteral("platforms/qwindows.dll"), QStringLiteral("quillon"),
                                       QStringLiteral("styles/qstyle.dll")}));
        // The restarted stand-in writes waitpid.txt after argv.txt.
        QTRY_VERIFY_WITH_TIMEOUT(!readAll(fx.install.filePath(QStringLiteral("waitpid.txt"))).isEmpty(),
                                 10000);
        // Nothing staged or moved aside stays (Linux removes a running file).
        QCOMPARE(filesBelow(fx.install.path()),
                 (QStringList{QStringLiteral("argv.txt"), QStringLiteral("platforms/qwindows.dll"),
                              QStringLiteral("quillon"), QStringLiteral("styles/qstyle.dll"),
                              QStringLiteral("waitpid.txt")}));
    }

    // A file that cannot be put in place after others were: every file goes
    // back as it was, a file that was new goes away, and the host never
    // learns of a finished file (so it records no new version date).
    void failureInTheMiddleRollsBack_data()
    {
        QTest::addColumn<bool>("refuseDate");
        QTest::newRow("program cannot be moved aside") << false;
        QTest::newRow("date cannot be recorded") << true;
    }
    void failureInTheMiddleRollsBack()
    {
        QFETCH(bool, refuseDate);
        Fixture fx;
        QVERIFY(fx.setUp());
        QVERIFY(writeFile(fx.install.filePath(QStringLiteral("aaa.dll")), "old aaa"));
        QVERIFY(fx.backend.putFile(QStringLiteral("aaa.dll"), "new aaa"));
        QVERIFY(fx.backend.putFile(QStringLiteral("lib/new.dll"), "brand new"));
        QVERIFY(fx.backend.signRelease(QStringLiteral("06/05/2030")));
        QStringList before = filesBelow(fx.install.path());
        if (!refuseDate) {
            // A folder where the program would be moved aside: that move fails
            // on either system, after the other two files are in place.
            QVERIFY(QDir(fx.install.path()).mkpath(QStringLiteral("quillon.old/keep")));
            before = filesBelow(fx.install.path());
        }
        Upgrader u = fx.upgrader();
        QStringList placedWhenAsked;
        if (refuseDate) {
            u.hooks.fileDone = [&](const QString& name) {
                fx.done << name;
                // Asked only once the files are in place.
                placedWhenAsked << QString::fromLatin1(
                    readAll(fx.install.filePath(QStringLiteral("aaa.dll"))));
                return false;
            };
        }
        QCOMPARE(u.Run(false), Upgrader::Outcome::Failed);
        QCOMPARE(readAll(fx.program), standIn("v1"));
        QCOMPARE(readAll(fx.install.filePath(QStringLiteral("aaa.dll"))), QByteArray("old aaa"));
        QCOMPARE(filesBelow(fx.install.path()), before);
        // The folder made for the new file went again.
        QVERIFY(!QFileInfo::exists(fx.install.filePath(QStringLiteral("lib"))));
        if (refuseDate) {
            QCOMPARE(placedWhenAsked, QStringList{QStringLiteral("new aaa")});
            QVERIFY(fx.informed.isEmpty());
        } else {
            QVERIFY(fx.done.isEmpty());
            QCOMPARE(fx.informed.size(), 1);
            QVERIFY2(fx.informed[0].contains(QStringLiteral("quillon")) &&
                         fx.informed[0].contains(QStringLiteral("已安装的程序没有改动")),
                     qPrintable(fx.informed[0]));
        }
        QTest::qWait(300);
        QVERIFY(!QFile::exists(fx.install.filePath(QStringLiteral("argv.txt"))));
    }

    // A file list that names a place outside the program folder, or two
    // names one file system takes for one: refused before any download,
    // always told.
    void unsafeNamesRefusedBeforeDownload_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::newRow("climbing out") << QStringList{QStringLiteral("quillon"), QStringLiteral("..\\x.dll")};
        QTest::newRow("drive") << QStringList{QStringLiteral("quillon"), QStringLiteral("C:\\x")};
        QTest::newRow("stream") << QStringList{QStringLiteral("quillon"), QStringLiteral("a:b")};
        QTest::newRow("absolute") << QStringList{QStringLiteral("quillon"), QStringLiteral("/tmp/x")};
        QTest::newRow("case only") << QStringList{QStringLiteral("quillon"), QStringLiteral("QUILLON")};
    }
    void unsafeNamesRefusedBeforeDownload()
    {
        QFETCH(QStringList, names);
        Fixture fx;
        QVERIFY(fx.setUp());
        // Signed correctly, so only the names can be the reason.
        const Ed25519KeyPair key = GenerateEd25519KeyPair();
        ReleaseInfo info;
        info.versionDate = QStringLiteral("06/05/2030");
        const QByteArray content = standIn("v2");
        for (const QString& name : names)
            info.files.append({name, QStringLiteral("quillon"), content.size(),
                               QCryptographicHash::hash(content, QCryptographicHash::Sha256)});
        info.Sign(key.privateKey);
        QVERIFY(info.Verify(key.publicKey));
        QVERIFY(fx.backend.putFile(QStringLiteral("info.json"), info.ToJson()));
        fx.publicKey = key.publicKey;
        Upgrader u = fx.upgrader();
        QCOMPARE(u.Run(false), Upgrader::Outcome::Failed);
        QCOMPARE(fx.lastReceived, qint64(-1)); // nothing was downloaded
        QVERIFY(fx.asked.isEmpty());
        QVERIFY(fx.done.isEmpty());
        QCOMPARE(fx.informed.size(), 1);
        QVERIFY2(fx.informed[0].contains(QStringLiteral("文件名不安全")) && fx.informed[0].contains(names[1]),
                 qPrintable(fx.informed[0]));
        QVERIFY(fx.untouched());
        // The silent check finds nothing in it either.
        QVERIFY(!u.CheckUpdate(true));
    }

    // At the next start, what an upgrade listed goes; nothing else does, a
    // NAME.old of the user's own beside its NAME least of all.
    void leftoversRemovedAtNextStart_data()
    {
        QTest::addColumn<QString>("file");     // made below the program folder, with its NAME
        QTest::addColumn<QString>("listedAs"); // "full": its full path; "relative"; empty: not listed
        QTest::addColumn<bool>("removed");
        QTest::newRow("program moved aside")
            << QStringLiteral("quillon.exe.old") << QStringLiteral("full") << true;
        QTest::newRow("library moved aside, in a folder")
            << QStringLiteral("platforms/qwindows.dll.old") << QStringLiteral("full") << true;
        QTest::newRow("the user's own") << QStringLiteral("notes.txt.old") << QString() << false;
        QTest::newRow("the user's own, in a folder")
            << QStringLiteral("docs/notes.txt.old") << QString() << false;
        QTest::newRow("listed, but not moved aside")
            << QStringLiteral("notes.txt") << QStringLiteral("full") << false;
        QTest::newRow("listed without its folder")
            << QStringLiteral("quillon.exe.old") << QStringLiteral("relative") << false;
    }
    void leftoversRemovedAtNextStart()
    {
        QFETCH(QString, file);
        QFETCH(QString, listedAs);
        QFETCH(bool, removed);
        QTemporaryDir dir, data;
        const QString path = dir.filePath(file);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QVERIFY(writeFile(path, "old"));
        if (file.endsWith(QLatin1String(".old")))
            QVERIFY(writeFile(path.chopped(4), "current"));
        // A user's own NAME.old beside its NAME is always there too.
        QVERIFY(writeFile(dir.filePath(QStringLiteral("user.txt")), "current"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("user.txt.old")), "old"));
        const QStringList before = filesBelow(dir.path());
        const QString list = data.filePath(QStringLiteral("leftovers.lst"));
        if (listedAs == QLatin1String("full"))
            QVERIFY(ListUpgradeLeftovers(list, {path}));
        else if (!listedAs.isEmpty())
            QVERIFY(ListUpgradeLeftovers(list, {file}));

        QCOMPARE(RemoveUpgradeLeftovers(list), removed ? 1 : 0);
        QStringList expected = before;
        if (removed)
            expected.removeAll(file);
        QCOMPARE(filesBelow(dir.path()), expected);
        // Nothing is left to do at a later start: the list is gone.
        QVERIFY(!QFile::exists(list));
    }

    // What an upgrade moved aside and could not remove (in use, as Windows
    // keeps a running program; here a folder took its place) is listed for
    // the next start; what it could remove is not.
    void upgradeListsWhatItCouldNotRemove()
    {
        Fixture fx;
        QVERIFY(fx.setUp());
        QVERIFY(fx.backend.putFile(QStringLiteral("extra.dat"), QByteArray(4096, 'x')));
        QVERIFY(fx.backend.signRelease(QStringLiteral("06/05/2030")));
        QVERIFY(writeFile(fx.install.filePath(QStringLiteral("extra.dat")), "old extra"));
        QTemporaryDir data;
        const QString list = data.filePath(QStringLiteral("leftovers.lst"));
        const QString busy = fx.program + QStringLiteral(".old");
        Upgrader u = fx.upgrader();
        u.LeftoverList = list;
        u.hooks.fileDone = [&](const QString&) {
            // Every file is in place and the old ones moved aside.
            if (QFileInfo(busy).isFile())
                return QFile::remove(busy) && QDir().mkpath(busy + QStringLiteral("/in-use"));
            return true;
        };
        QCOMPARE(u.Run(false), Upgrader::Outcome::Upgraded);
        QCOMPARE(readAll(fx.program), standIn("v2"));
        QVERIFY(!QFile::exists(fx.install.filePath(QStringLiteral("extra.dat.old"))));
        QCOMPARE(readAll(list), QFileInfo(busy).absoluteFilePath().toUtf8() + "\n");

        // By the next start the old program has ended and its file is free.
        QVERIFY(QDir(busy).removeRecursively());
        QVERIFY(writeFile(busy, "old program"));
        QCOMPARE(RemoveUpgradeLeftovers(list), 1);
        QVERIFY(!QFile::exists(busy));
        QVERIFY(!QFile::exists(list));
        // The restarted build has written what it was started with.
        const QString argv = fx.install.filePath(QStringLiteral("argv.txt"));
        QTRY_VERIFY_WITH_TIMEOUT(!readAll(argv).isEmpty(), 10000);
    }

    // A transfer that hangs ends once the cancel flag of the calling thread
    // is set (the program is ending), long before the stall would end it:
    // nothing is changed.
    void cancelFlagEndsHeldTransfer_data()
    {
        QTest::addColumn<QString>("held");
        QTest::addColumn<QStringList>("informed");
        QTest::newRow("information file") << QStringLiteral("info") << QStringList{};
        QTest::newRow("release file")
            << QStringLiteral("file") << QStringList{QStringLiteral("升级已取消，已安装的程序没有改动。")};
    }
    void cancelFlagEndsHeldTransfer()
    {
        QFETCH(QString, held);
        QFETCH(QStringList, informed);
        const QByteArray release = standIn("v2");
        MiniHttpServer server(HeldRelease(release));
        const QString heldBase = QStringLiteral("http://127.0.0.1:%1/held/").arg(server.port());
        Fixture fx;
        QVERIFY(fx.setUp());
        if (held == QLatin1String("file"))
            QVERIFY(fx.backend.signRelease(QStringLiteral("06/05/2030"), heldBase));
        Upgrader u = fx.upgrader();
        if (held == QLatin1String("info"))
            u.InfoFileURL = heldBase + QStringLiteral("info.json");
        // Only the flag can stop the transfer.
        u.hooks.progress = {};
        std::atomic<bool> cancelled{false};
        std::atomic<bool> finished{false};
        Upgrader::Outcome outcome = Upgrader::Outcome::Failed;
        std::thread run([&] {
            const CancelScope scope(&cancelled);
            outcome = u.Run(false);
            finished = true;
        });
        const auto join = qScopeGuard([&] {
            cancelled = true;
            run.join();
        });
        QTRY_VERIFY_WITH_TIMEOUT(!server.requests().empty(), 10000);
        QVERIFY(!finished);
        cancelled = true;
        // The stall would end it after 30 s.
        QTRY_VERIFY_WITH_TIMEOUT(finished, 10000);
        QCOMPARE(outcome, Upgrader::Outcome::Cancelled);
        QCOMPARE(fx.informed, informed);
        QVERIFY(fx.done.isEmpty());
        QVERIFY(fx.untouched());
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
