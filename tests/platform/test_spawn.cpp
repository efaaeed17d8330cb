// Starting the tunnel client: from a file held from its check to its start,
// so that what runs is what was checked, even when another program puts
// other bytes in its place between the two (as real-time protection may, or
// anybody who can write the folder); and without the environment variables
// it must not see.
#include "platform/HeldFile.h"
#include "platform/Spawn.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quillon::platform;

#ifndef _WIN32
namespace {

// The output of a started child, up to its end, and its exit code.
QByteArray OutputOf(SpawnedChild& child, std::uint32_t& exitCode)
{
    QByteArray out;
    char buffer[256];
    long n;
    while ((n = ReadPipe(child.readFd, buffer, sizeof buffer)) > 0)
        out.append(buffer, n);
    WaitForExitUnreaped(child.pid);
    exitCode = ReapExitCode(child.pid);
    ClosePipe(child.readFd);
    return out;
}

} // namespace
#endif

class TestSpawn : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void onlyTheCheckedFileRuns_data()
    {
        QTest::addColumn<bool>("replaced"); // other bytes put in its place after the check
        QTest::addColumn<bool>("held");     // started with the held file
        QTest::addColumn<bool>("started");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("held, intact: runs") << false << true << true << QByteArray("1\n");
        QTest::newRow("held, replaced: refused") << true << true << false << QByteArray();
        QTest::newRow("by its name, replaced: the other bytes run") << true << false << true << QByteArray();
    }
    void onlyTheCheckedFileRuns()
    {
#ifdef _WIN32
        QSKIP("Windows keeps a held file from being replaced at all (its share mode); the Linux check of "
              "the started program is what this shows");
#else
        QFETCH(bool, replaced);
        QFETCH(bool, held);
        QFETCH(bool, started);
        QFETCH(QByteArray, output);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("_quillonfc.exe"));
        QVERIFY(QFile::copy(QStringLiteral("/bin/echo"), path));
        HeldFile file;
        std::string error;
        QVERIFY2(file.Open(path.toStdString(), &error), error.c_str());
        if (replaced) {
            // Another program's bytes in its place, as a new file under the
            // name: one that runs a while (a second), so that it is still
            // there to be told apart.
            QVERIFY(QFile::remove(path));
            QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), path));
        }
        SpawnedChild child;
        SpawnOptions options;
        options.program = held ? &file : nullptr;
        int code = 0;
        QCOMPARE(SpawnWithOutputPipe({path.toStdString(), "1"}, child, &error, options, &code), started);
        file.Close();
        if (!started) {
            QCOMPARE(code, ProgramReplaced);
            QCOMPARE(child.readFd, -1);
            return;
        }
        std::uint32_t exitCode = 99;
        QCOMPARE(OutputOf(child, exitCode), output);
        QCOMPARE(exitCode, 0u);
#endif
    }

    // Left-out variables do not reach the child; the rest do.
    void variablesLeftOut()
    {
#ifdef _WIN32
        QSKIP("the child that prints its environment is a Linux program here");
#else
        qputenv("http_proxy", "http://proxy.invalid:3128");
        qputenv("QUILLON_KEPT", "kept");
        SpawnedChild child;
        SpawnOptions options;
        options.withoutEnvironment = {"http_proxy", "HTTPS_PROXY"};
        std::string error;
        QVERIFY2(SpawnWithOutputPipe({"/usr/bin/env"}, child, &error, options), error.c_str());
        std::uint32_t exitCode = 99;
        const QByteArray out = OutputOf(child, exitCode);
        QCOMPARE(exitCode, 0u);
        QVERIFY(!out.contains("http_proxy="));
        QVERIFY(out.contains("\nQUILLON_KEPT=kept\n") || out.startsWith("QUILLON_KEPT=kept\n"));
        qunsetenv("http_proxy");
        qunsetenv("QUILLON_KEPT");
#endif
    }

    // A file that cannot be opened says why, with the system's code.
    void aMissingFileIsTold()
    {
        QTemporaryDir dir;
        HeldFile file;
        std::string error;
        int code = 0;
        QVERIFY(!file.Open(dir.filePath(QStringLiteral("gone.exe")).toStdString(), &error, &code));
        QVERIFY(!file.IsOpen());
        QVERIFY(!error.empty());
        QVERIFY(code != 0);
    }
};

QTEST_GUILESS_MAIN(TestSpawn)
#include "test_spawn.moc"
