// Where the program keeps its files: beside itself when it may (a portable
// copy), in the data folder otherwise, and always there for a copy installed
// into the system's program folders, even when the user (root) could write
// into them.
#include "support/AppPaths.h"

#include <QDir>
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
};

QTEST_MAIN(TestAppPaths)
#include "test_app_paths.moc"
