/*
 * Checks the process lookup functions, first ExeNameMatches against fixed name pairs, then the
 * counting, running and killing functions against real processes. The real-process tests copy
 * /bin/sleep into a temporary folder under a name that carries this test's process id, so only
 * their own children can match. They then look the children up by that name in another letter
 * case. One test leaves an exited child unreaped and expects it not to count. Another runs only
 * where a process can be started as another user, and expects that process to be seen machine-wide
 * but not as this user's.
 */
#include "platform/Processes.h"

#include "common/OtherUserProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

using namespace quillon::platform;
using quillon::test::OtherUserProcess;

class TestProcesses : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void nameMatch_data();
    void nameMatch();
    void countAndKillRealProcesses();
    void unreapedProcessDoesNotCount();
    void onlyThisUsersProcessesCountForThisUser();
};

// Together the rows give the rule: only the last path part is compared, and compared whole. ASCII
// letters are folded, either kind of separator ends a folder, and an equal full string also
// matches.
void TestProcesses::nameMatch_data()
{
    QTest::addColumn<QString>("exeName");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("matches");
    QTest::newRow("file part") << "/opt/q/quillon.exe"
                               << "quillon.exe" << true;
    QTest::newRow("ascii case") << "/opt/q/QUILLON.EXE"
                                << "quillon.exe" << true;
    // The extension is part of the name, so quillon does not match quillon.exe.
    QTest::newRow("no extension") << "/opt/q/quillon.exe"
                                  << "quillon" << false;
    QTest::newRow("whole name") << "/opt/q/a"
                                << "/opt/q/a" << true;
    QTest::newRow("bare name") << "_quillonfc.exe"
                               << "_QuillonFC.exe" << true;
    // A matching folder name earlier in the path does not count; only the last part, x, is
    // compared.
    QTest::newRow("other folder part") << "/opt/quillon.exe/x"
                                       << "quillon.exe" << false;
    // The first letters differ only in non-ASCII case, which is not folded.
    QTest::newRow("non-ascii case differs") << "/x/\xc3\x89t\xc3\xa9"
                                            << "\xc3\xa9t\xc3\xa9" << false;
    QTest::newRow("windows separators") << "C:\\Q\\Quillon.exe"
                                        << "quillon.exe" << true;
}

void TestProcesses::nameMatch()
{
    QFETCH(QString, exeName);
    QFETCH(QString, name);
    QFETCH(bool, matches);
    QCOMPARE(ExeNameMatches(exeName.toStdString(), name.toStdString()), matches);
}

void TestProcesses::countAndKillRealProcesses()
{
    QTemporaryDir dir;
    // A name no other test uses, in mixed case, to see the case rule at work.
    const QString name = QStringLiteral("QSleeper-%1").arg(QCoreApplication::applicationPid());
    const QString exe = dir.filePath(name);
    // A copy of sleep under that name, so the process list shows it by the chosen name.
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), exe));

    const std::string lower = name.toLower().toStdString();
    // Before anything is started, no process of that name exists.
    QCOMPARE(GetProcessCountByName(lower), 0);
    QVERIFY(!IsProcessRunning(lower));

    QProcess a, b;
    a.start(exe, {QStringLiteral("30")});
    b.start(exe, {QStringLiteral("30")});
    QVERIFY(a.waitForStarted() && b.waitForStarted());
    // QTRY_COMPARE polls, since a started process may not show in the walk at once.
    QTRY_COMPARE(GetProcessCountByName(lower), 2);
    // The upper-case name still finds both.
    QVERIFY(IsProcessRunning(name.toUpper().toStdString()));

    KillProcessByName(lower);
    QVERIFY(a.waitForFinished(5000) && b.waitForFinished(5000));
    QCOMPARE(a.exitStatus(), QProcess::CrashExit); // ended by a signal
    // Zero once waitForFinished has reaped both.
    QCOMPARE(GetProcessCountByName(lower), 0);

    // The walk sees this test itself under its own name.
    QVERIFY(GetProcessCountByName(CurrentExecutablePath()) >= 1);
}

// A child that has exited but is not reaped keeps its /proc entry and its
// comm name; it must not block a start as if it were still running.
void TestProcesses::unreapedProcessDoesNotCount()
{
    QTemporaryDir dir;
    // Short enough to fit the 15 characters comm keeps.
    const QString name = QStringLiteral("QZomb%1").arg(QCoreApplication::applicationPid());
    const QString exe = dir.filePath(name);
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), exe));
    const QByteArray exePath = QFile::encodeName(exe);

    // The child runs sleep 0 and exits at once; it exits with 127 if the exec itself fails.
    const pid_t pid = ::fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        ::execl(exePath.constData(), exePath.constData(), "0", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Wait until the child has ended without reaping it.
    siginfo_t info{};
    // WNOWAIT waits for the exit but leaves the child unreaped, a zombie that keeps its /proc
    // entry.
    QCOMPARE(::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT), 0);
    QCOMPARE(info.si_code, CLD_EXITED);
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    QVERIFY(comm.open(QIODevice::ReadOnly)); // still listed by the system

    const std::string lower = name.toLower().toStdString();
    // Both values are sampled while the zombie exists. The child is then reaped before the checks,
    // so a failing check does not leave it behind.
    const int count = GetProcessCountByName(lower);
    const bool running = IsProcessRunning(lower);
    QCOMPARE(::waitpid(pid, nullptr, 0), pid);
    QCOMPARE(count, 0);
    QVERIFY(!running);
}

void TestProcesses::onlyThisUsersProcessesCountForThisUser()
{
    if (!OtherUserProcess::Possible())
        QSKIP("starting a process as another user needs root");
    QVERIFY(IsOwnUsersProcess(CurrentProcessId()));
    // Process id 0 is not reported as this user's.
    QVERIFY(!IsOwnUsersProcess(0));
    const QString name = QStringLiteral("QOtherUser-%1").arg(QCoreApplication::applicationPid());
    OtherUserProcess other;
    QVERIFY(other.start(name));
    // other.pid runs as another user.
    QVERIFY(!IsOwnUsersProcess(other.pid()));
    // Seen machine-wide, but not as this user's.
    QVERIFY(IsProcessRunning(name.toStdString()));
    QVERIFY(!IsProcessRunningForThisUser(name.toStdString()));

    QTemporaryDir dir;
    const QString exe = dir.filePath(name);
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), exe));
    // A process of this user under the same name makes the per-user check true, and false again
    // once it is killed and waited for.
    QProcess own;
    own.start(exe, {QStringLiteral("60")});
    QVERIFY(own.waitForStarted());
    QVERIFY(IsOwnUsersProcess(own.processId()));
    QVERIFY(IsProcessRunningForThisUser(name.toStdString()));
    own.kill();
    own.waitForFinished();
    QVERIFY(!IsProcessRunningForThisUser(name.toStdString()));
}

QTEST_GUILESS_MAIN(TestProcesses)
#include "test_processes.moc"
