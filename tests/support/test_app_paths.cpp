// Where the program keeps its files: beside itself when it may (a portable
// copy), in the data folder otherwise, and always there for a copy installed
// into the system's program folders, even when the user (root) could write
// into them.
#include "support/AppPaths.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace quillon;

class TestAppPaths : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void programFolder_data()
    {
        QTest::addColumn<QString>("executable"); // {tmp} stands for a writable temporary folder
        QTest::addColumn<bool>("besideItself");
        QTest::newRow("portable copy") << QStringLiteral("{tmp}/quillon") << true;
        QTest::newRow("portable copy in a folder named usr")
            << QStringLiteral("{tmp}/usr/bin/quillon") << true;
#ifndef Q_OS_WIN
        QTest::newRow("installed") << QStringLiteral("/usr/bin/quillon") << false;
        QTest::newRow("installed locally") << QStringLiteral("/usr/local/bin/quillond") << false;
        QTest::newRow("bin") << QStringLiteral("/bin/quillond") << false;
#endif
        QTest::newRow("missing folder") << QStringLiteral("{tmp}/gone/quillon") << false;
    }
    void programFolder()
    {
        QFETCH(QString, executable);
        QFETCH(bool, besideItself);
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("usr/bin")));
        executable.replace(QStringLiteral("{tmp}"), tmp.path());
        const QString data = tmp.filePath(QStringLiteral("data/Quillon"));

        const AppPaths paths = AppPaths::ForExecutable(executable, data);

        const QString expected = besideItself ? QFileInfo(executable).absolutePath() : data;
        QCOMPARE(paths.AppPath(), QDir::cleanPath(expected) + QLatin1Char('/'));
    }

#ifndef Q_OS_WIN
    // A folder whose permissions allow writing but where no file can be
    // created (a file system out of inodes, as a full disk): the data folder.
    void folderThatRefusesNewFiles()
    {
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("full"));
        QVERIFY(QDir().mkpath(folder));
        // Needs its own mount namespace and root, as the suite's runs have.
        if (QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=64k,nr_inodes=1"), QStringLiteral("quillon-full"),
                               folder}) != 0)
            QSKIP("cannot mount a file system here");
        const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {folder}); });
        QVERIFY(QFileInfo(folder).isWritable());
        const QString data = tmp.filePath(QStringLiteral("data/Quillon"));
        const AppPaths paths = AppPaths::ForExecutable(folder + QStringLiteral("/quillon"), data);
        QCOMPARE(paths.AppPath(), data + QLatin1Char('/'));
        // The check leaves nothing behind where it could create its file.
        const AppPaths portable = AppPaths::ForExecutable(tmp.filePath(QStringLiteral("quillon")), data);
        QCOMPARE(portable.AppPath(), tmp.path() + QLatin1Char('/'));
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
#endif
};

QTEST_MAIN(TestAppPaths)
#include "test_app_paths.moc"
