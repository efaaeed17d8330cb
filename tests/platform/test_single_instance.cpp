#include "common/LoopbackSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestSingleInstance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void secondStartEndsAndCopyRuns();

private:
    void startClient(QProcess& p, const QString& exe)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(exe, {});
        QVERIFY(p.waitForStarted());
    }
};

void TestSingleInstance::secondStartEndsAndCopyRuns()
{
    QTemporaryDir first, second;
    // The copies keep the client's own suffix (".exe" on Windows, which
    // starts nothing without it).
    const QString suffix = QFileInfo(QStringLiteral(QUILLON_CLIENT)).completeSuffix();
    const QString dotSuffix = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    const QString name = QStringLiteral("quillon-si-%1").arg(QCoreApplication::applicationPid());
    const QString exe = first.filePath(name + dotSuffix);
    const QString sameNameElsewhere = second.filePath(name + dotSuffix);
    const QString otherName = first.filePath(name + QStringLiteral("-copy") + dotSuffix);
    for (const QString& target : {exe, sameNameElsewhere, otherName})
        QVERIFY(QFile::copy(QStringLiteral(QUILLON_CLIENT), target));
    QVERIFY(quillon::test::writeLoopbackSettings(first.filePath(QStringLiteral("setting.ini"))));
    QVERIFY(quillon::test::writeLoopbackSettings(second.filePath(QStringLiteral("setting.ini"))));

    QProcess running;
    startClient(running, exe);
    // Give the first instance time to create its window; it must still run.
    QVERIFY(!running.waitForFinished(1500));

    // Same executable name, from the same and from another folder: ends at
    // once with exit code 0.
    for (const QString& again : {exe, sameNameElsewhere}) {
        QProcess refused;
        startClient(refused, again);
        QVERIFY2(refused.waitForFinished(10000), qPrintable(again));
        QCOMPARE(refused.exitStatus(), QProcess::NormalExit);
        QCOMPARE(refused.exitCode(), 0);
    }
    QCOMPARE(running.state(), QProcess::Running);

    // Another file name counts only its own processes, so it starts.
    QProcess copy;
    startClient(copy, otherName);
    QVERIFY(!copy.waitForFinished(1500));

    copy.kill();
    running.kill();
    copy.waitForFinished();
    running.waitForFinished();
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
