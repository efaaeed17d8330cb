// A program file held from its check to its start: what runs is what was
// checked, even when another program puts other bytes in its place between
// the two (as real-time protection may, or anybody who can write the folder).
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

class TestHeldFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theCheckedBytesRunThoughTheFileWasReplaced_data()
    {
        QTest::addColumn<bool>("held");
        QTest::newRow("started from the held file") << true;
        QTest::newRow("started by its name") << false;
    }
    void theCheckedBytesRunThoughTheFileWasReplaced()
    {
#ifdef _WIN32
        QSKIP("Windows keeps a held file from being replaced at all (its share mode); the Linux start "
              "from the descriptor is what this shows");
#else
        QFETCH(bool, held);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("_quillonfc.exe"));
        QVERIFY(QFile::copy(QStringLiteral("/bin/echo"), path));
        HeldFile file;
        std::string error;
        QVERIFY2(file.Open(path.toStdString(), &error), error.c_str());
        // Another program's bytes in its place, as a new file under the name.
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::copy(QStringLiteral("/bin/false"), path));

        SpawnedChild child;
        SpawnOptions options;
        options.program = held ? &file : nullptr;
        QVERIFY2(SpawnWithOutputPipe({path.toStdString(), "checked"}, child, &error, options), error.c_str());
        file.Close();
        std::uint32_t exitCode = 99;
        const QByteArray out = OutputOf(child, exitCode);
        QCOMPARE(out, held ? QByteArray("checked\n") : QByteArray());
        QCOMPARE(exitCode, held ? 0u : 1u);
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

QTEST_GUILESS_MAIN(TestHeldFile)
#include "test_held_file.moc"
