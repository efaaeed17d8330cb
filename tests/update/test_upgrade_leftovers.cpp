// A start of the built client in a portable folder (its files beside it, as a
// copy on the desktop or in the downloads has them): the files the last
// upgrade listed as moved aside go, and a NAME.old of the user's own stays,
// in the program's folder and below it.
#include "common/LoopbackSettings.h"
#include "support/AppPaths.h"
#include "update/Upgrader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace quillon;

namespace {

bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

} // namespace

class TestUpgradeLeftovers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startRemovesOnlyWhatTheUpgradeListed()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The client keeps its own suffix (".exe" on Windows); a name of its
        // own, as the client allows one instance per name.
        const QString suffix = QFileInfo(QStringLiteral(QUILLON_CLIENT)).completeSuffix();
        const QString name = QStringLiteral("quillon-leftovers-%1").arg(QCoreApplication::applicationPid()) +
                             (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
        const QString program = folder.filePath(name);
        QVERIFY(QFile::copy(QStringLiteral(QUILLON_CLIENT), program));
        QVERIFY(test::writeLoopbackSettings(folder.filePath(QStringLiteral("setting.ini"))));

        const QStringList users{QStringLiteral("notes.txt"), QStringLiteral("notes.txt.old"),
                                QStringLiteral("docs/notes.txt"), QStringLiteral("docs/notes.txt.old")};
        for (const QString& file : users)
            QVERIFY(writeFile(folder.filePath(file), "the user's " + file.toUtf8()));
        // What the last upgrade moved aside and could not remove while it was
        // in use, beside the files that replaced it.
        const QStringList movedAside{program + QStringLiteral(".old"),
                                     folder.filePath(QStringLiteral("plugins/probe.dll.old"))};
        QVERIFY(writeFile(folder.filePath(QStringLiteral("plugins/probe.dll")), "new probe"));
        for (const QString& old : movedAside)
            QVERIFY(writeFile(old, "old build"));
        const QString list = AppPaths::ForFolder(folder.path()).UpgradeLeftoversFile();
        QVERIFY(ListUpgradeLeftovers(list, movedAside));

        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.setWorkingDirectory(folder.path());
        client.start(program, {});
        QVERIFY(client.waitForStarted());
        const auto stop = qScopeGuard([&client] {
            client.kill();
            client.waitForFinished();
        });
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(movedAside[0]) && !QFile::exists(movedAside[1]), 20000);
        QVERIFY(!QFile::exists(list));
        for (const QString& file : users)
            QVERIFY2(readAll(folder.filePath(file)) == "the user's " + file.toUtf8(), qPrintable(file));
        QVERIFY(QFile::exists(program));
        QVERIFY(QFile::exists(folder.filePath(QStringLiteral("plugins/probe.dll"))));
        // The start went on: the client runs.
        QCOMPARE(client.state(), QProcess::Running);
    }

private:
    static QByteArray readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

QTEST_GUILESS_MAIN(TestUpgradeLeftovers)
#include "test_upgrade_leftovers.moc"
