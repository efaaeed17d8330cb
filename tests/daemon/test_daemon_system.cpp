// quillond for the machine-wide system service (--system): its settings in a
// folder of their own that others may not read, written whole by login and
// logout, everything written at run time in the state folder, and the
// user's quillond and window giving way while it runs. The settings folder
// comes from the test hook QUILLON_SYSTEM_CONFIG_DIR, the state folder from
// STATE_DIRECTORY as systemd passes it.
#include "daemon/DaemonFixture.h"

#include "app/ClickableLabel.h"
#include "app/MappingTableModel.h"
#include "app/StartChecks.h"
#include "common/MainWindowFixture.h"
#include "common/RecordingPrompter.h"
#include "core/DaemonState.h"
#include "core/SystemService.h"
#include "platform/Processes.h"
#include "support/AppPaths.h"
#include "support/IniFile.h"
#include "support/RememberedLogin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillon;
using namespace quillon::test;

namespace {

const QString Account = QStringLiteral("bob");
const QString Password = QStringLiteral("bob-pw");
const QString TunnelUpText = QStringLiteral("已成功建立隧道(映射): 2 条");
// quillond's exit status that the units do not restart.
const int UsageExit = 2;
const QStringList System{QStringLiteral("--system")};

QByteArray readAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

int clientCount()
{
    return platform::GetProcessCountByName(AppPaths::ClientExeName().toStdString());
}

} // namespace

class TestDaemonSystem : public QObject
{
    Q_OBJECT

    std::unique_ptr<DaemonFixture> m_fx;

    QString settingsFolder() const { return m_fx->folder() + QStringLiteral("etc/"); }
    QString stateFolder() const { return m_fx->folder() + QStringLiteral("state/"); }
    QString settingsFile() const { return settingsFolder() + QStringLiteral("setting.ini"); }
    QString remembered(const QString& key) const
    {
        return IniReadString(settingsFile(), RememberedLogin::Section(), key, QStringLiteral("<none>"));
    }
    DaemonResult run(const QStringList& args, const QString& stdinText = {})
    {
        return m_fx->run(args + System, stdinText.toUtf8());
    }

private Q_SLOTS:
    void init()
    {
        m_fx = std::make_unique<DaemonFixture>();
        QVERIFY(m_fx->start());
        QVERIFY(m_fx->addAccount(Account, Password));
        QVERIFY(QDir().mkpath(settingsFolder()));
        QVERIFY(QDir().mkpath(stateFolder()));
        QVERIFY(::chmod(QFile::encodeName(settingsFolder()).constData(), 0750) == 0);
        // The back end's address, as an administrator would put it there.
        QVERIFY(QFile::copy(m_fx->settingsFile(), settingsFile()));
        QVERIFY(::chmod(QFile::encodeName(settingsFile()).constData(), 0640) == 0);
        m_fx->setEnvironmentValue(QString::fromLatin1(SystemSettingsFolderVariable), settingsFolder());
        m_fx->setEnvironmentValue(QStringLiteral("STATE_DIRECTORY"), stateFolder());
        // This process looks for the service as the users' programs do.
        qputenv("STATE_DIRECTORY", QFile::encodeName(stateFolder()));
    }
    void cleanup()
    {
        qunsetenv("STATE_DIRECTORY");
        m_fx.reset();
    }

    // The service starts the tunnel client it writes into its state folder,
    // so it runs only from a folder of its own that nobody else may change:
    // whoever could would swap that client and run it as the service.
    void stateFolderOthersMayChangeIsRefused_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("err");
        const QString foreign = QStringLiteral("The state folder %1 belongs to another user or others may "
                                               "write it");
        QTest::newRow("another user's") << QStringLiteral("chown") << foreign;
        QTest::newRow("writable by others") << QStringLiteral("0777") << foreign;
        QTest::newRow("writable by the group") << QStringLiteral("0775") << foreign;
        QTest::newRow("a link to a folder")
            << QStringLiteral("link") << QStringLiteral("The state folder %1 does not exist");
        QTest::newRow("missing") << QStringLiteral("remove")
                                 << QStringLiteral("The state folder %1 does not exist");
    }
    void stateFolderOthersMayChangeIsRefused()
    {
        QFETCH(QString, change);
        QFETCH(QString, err);
        QVERIFY(run({QStringLiteral("login"), Account}, Password + QLatin1Char('\n')).exitCode == 0);
        const QByteArray folder = QFile::encodeName(QDir::cleanPath(stateFolder()));
        if (change == QLatin1String("chown")) {
            if (::geteuid() != 0)
                QSKIP("giving a folder to another user needs root");
            QVERIFY(::chown(folder.constData(), 4242, 4242) == 0);
        } else if (change == QLatin1String("link") || change == QLatin1String("remove")) {
            QVERIFY(QDir(stateFolder()).removeRecursively());
            if (change == QLatin1String("link")) {
                QVERIFY(QDir().mkpath(m_fx->folder() + QStringLiteral("elsewhere")));
                QVERIFY(QFile::link(m_fx->folder() + QStringLiteral("elsewhere"),
                                    QDir::cleanPath(stateFolder())));
            }
        } else {
            QVERIFY(::chmod(folder.constData(), mode_t(change.toInt(nullptr, 8))) == 0);
        }
        const DaemonResult r = run({QStringLiteral("run")}, {});
        QCOMPARE(r.exitCode, UsageExit);
        QVERIFY2(r.err.contains(err.arg(QDir::cleanPath(stateFolder()))), qPrintable(r.err));
        QCOMPARE(clientCount(), 0);
        QVERIFY(entries(stateFolder()).isEmpty());
    }

    // Anybody can start a process whose command line reads `quillond run
    // --system` (exec -a). Such a process of another user is not taken for
    // the service: a user's quillond does not give way to it and status does
    // not show it, while the real service is seen by every user.
    void aCommandLineDoesNotMakeTheService()
    {
        if (::geteuid() != 0)
            QSKIP("running processes as other users needs root");
        const int forger = 4242;
        const int user = 65534;
        // The other user may run the program copy, and nothing more there.
        QVERIFY(::chmod(QFile::encodeName(m_fx->folder()).constData(), 0711) == 0);
        QProcess fake;
        fake.start(QStringLiteral("setpriv"),
                   {QStringLiteral("--reuid=%1").arg(forger), QStringLiteral("--regid=%1").arg(forger),
                    QStringLiteral("--clear-groups"), QStringLiteral("bash"), QStringLiteral("-c"),
                    QStringLiteral("exec -a quillond bash -c 'while sleep 1; do :; done' run --system")});
        QVERIFY(fake.waitForStarted());
        const auto killFake = qScopeGuard([&fake] {
            fake.kill();
            fake.waitForFinished();
        });
        QTRY_VERIFY(readAll(QStringLiteral("/proc/%1/cmdline").arg(fake.processId())).startsWith("quillond"));

        const DaemonResult before =
            m_fx->runAsUser(user, {QStringLiteral("status"), QStringLiteral("--system")});
        QVERIFY2(before.out.contains(QStringLiteral("quillond system service: not running")),
                 qPrintable(before.out + before.err));
        QVERIFY(!SystemServicePids().contains(fake.processId()));

        // The real one, run as the owner of its state folder, is seen by the
        // other user, who cannot see its program file.
        QVERIFY(run({QStringLiteral("login"), Account}, Password + QLatin1Char('\n')).exitCode == 0);
        auto service = m_fx->launch({QStringLiteral("run"), QStringLiteral("--system")});
        QString seen;
        QVERIFY2(DaemonFixture::waitForOutput(*service, seen, TunnelUpText), qPrintable(seen));
        const DaemonResult during =
            m_fx->runAsUser(user, {QStringLiteral("status"), QStringLiteral("--system")});
        QVERIFY2(during.out.contains(
                     QStringLiteral("quillond system service: running (pid %1)\n").arg(service->processId())),
                 qPrintable(during.out + during.err));
        QCOMPARE(SystemServicePids(), QList<std::int64_t>{service->processId()});
        QVERIFY(::kill(pid_t(service->processId()), SIGTERM) == 0);
        QVERIFY(service->waitForFinished(20000));
    }

    // A settings file others may read or write is used by no command, and
    // left as it is; one for the group only is read.
    void settingsOthersMayReadAreRefused_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("err");
        const QString open = QStringLiteral("%1 may be read or changed by every user");
        QTest::newRow("run, readable by others") << 0644 << QStringLiteral("run") << UsageExit << open;
        QTest::newRow("login, writable by others") << 0642 << QStringLiteral("login") << UsageExit << open;
        QTest::newRow("logout, readable by others") << 0604 << QStringLiteral("logout") << UsageExit << open;
        QTest::newRow("status, readable by others") << 0644 << QStringLiteral("status") << UsageExit << open;
        QTest::newRow("run, group only: no login yet")
            << 0640 << QStringLiteral("run") << UsageExit
            << QStringLiteral("No remembered login in %1: run `sudo quillond login ACCOUNT --system`");
    }
    void settingsOthersMayReadAreRefused()
    {
        QFETCH(int, mode);
        QFETCH(QString, command);
        QFETCH(int, exitCode);
        QFETCH(QString, err);
        QVERIFY(::chmod(QFile::encodeName(settingsFile()).constData(), mode_t(mode)) == 0);
        const QByteArray before = readAll(settingsFile());
        const QStringList args =
            command == QLatin1String("login") ? QStringList{command, Account} : QStringList{command};
        const DaemonResult r = run(args, Password + QLatin1Char('\n'));
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(err.arg(settingsFile())), qPrintable(r.err));
        QCOMPARE(readAll(settingsFile()), before);
        QCOMPARE(entries(settingsFolder()), QStringList{QStringLiteral("setting.ini")});
        QCOMPARE(QFileInfo(settingsFile()).permissions() & QFileDevice::ReadOther,
                 mode & 04 ? QFileDevice::ReadOther : QFileDevice::Permissions());
    }

    // login --system keeps the password in the service's file (no secret
    // store serves a service), readable by the folder's group; logout
    // --system forgets it. The user's own settings stay untouched.
    void loginAndLogoutWriteTheServiceFile()
    {
        const QByteArray userSettings = readAll(m_fx->settingsFile());
        const DaemonResult refused = run({QStringLiteral("login"), Account}, QStringLiteral("wrong\n"));
        QCOMPARE(refused.exitCode, 1);
        QCOMPARE(remembered(RememberedLogin::UserNameKey()), QStringLiteral("<none>"));

        const DaemonResult in = run({QStringLiteral("login"), Account}, Password + QLatin1Char('\n'));
        QVERIFY2(in.exitCode == 0, qPrintable(in.err));
        QVERIFY2(
            in.out.contains(QStringLiteral("remembered for the system service in %1").arg(settingsFile())),
            qPrintable(in.out));
        const RememberedCredentials c = RememberedLogin(settingsFile(), nullptr).Read();
        QCOMPARE(c.userName, Account);
        QCOMPARE(c.password, Password);
        QVERIFY(c.autoLogin);
        struct stat file
        {
        }, folder{};
        QVERIFY(::stat(QFile::encodeName(settingsFile()).constData(), &file) == 0);
        QVERIFY(::stat(QFile::encodeName(settingsFolder()).constData(), &folder) == 0);
        QCOMPARE(file.st_mode & 07777, mode_t(0640));
        QCOMPARE(file.st_gid, folder.st_gid);
        QCOMPARE(file.st_uid, ::geteuid());
        QCOMPARE(entries(settingsFolder()), QStringList{QStringLiteral("setting.ini")});
        QCOMPARE(readAll(m_fx->settingsFile()), userSettings);

        const DaemonResult out = run({QStringLiteral("logout")});
        QVERIFY2(out.exitCode == 0, qPrintable(out.err));
        QCOMPARE(remembered(RememberedLogin::PasswordKey()), QStringLiteral("<none>"));
        QCOMPARE(remembered(RememberedLogin::AutoLoginKey()), QStringLiteral("0"));
        QVERIFY(::stat(QFile::encodeName(settingsFile()).constData(), &file) == 0);
        QCOMPARE(file.st_mode & 07777, mode_t(0640));
        QCOMPARE(entries(settingsFolder()), QStringList{QStringLiteral("setting.ini")});
        QCOMPARE(run({QStringLiteral("run")}).exitCode, UsageExit);
    }

    // Who may not write the service's folder changes nothing and is told so
    // before a password is asked for.
    void loginAndLogoutNeedWriteAccess_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("folderMissing");
        QTest::addColumn<QString>("err");
        const QString root = QStringLiteral("which needs root (sudo)");
        QTest::newRow("login, not permitted") << QStringLiteral("login") << false << root;
        QTest::newRow("logout, not permitted") << QStringLiteral("logout") << false << root;
        QTest::newRow("login, no folder")
            << QStringLiteral("login") << true << QStringLiteral("does not exist");
    }
    void loginAndLogoutNeedWriteAccess()
    {
        QFETCH(QString, command);
        QFETCH(bool, folderMissing);
        QFETCH(QString, err);
        const QStringList args =
            command == QLatin1String("login") ? QStringList{command, Account} : QStringList{command};
        QByteArray before = readAll(settingsFile());
        DaemonResult r;
        if (folderMissing) {
            QVERIFY(QDir(settingsFolder()).removeRecursively());
            before = "<missing>";
            r = run(args, Password + QLatin1Char('\n'));
        } else if (::geteuid() == 0) {
            // Root may write anywhere: the command runs as nobody, who may
            // reach the program but not the settings folder.
            QVERIFY(::chmod(QFile::encodeName(m_fx->folder()).constData(), 0711) == 0);
            QVERIFY(::chmod(QFile::encodeName(m_fx->program()).constData(), 0755) == 0);
            QProcess p;
            p.setProcessEnvironment(m_fx->environment());
            p.start(QStringLiteral("setpriv"),
                    QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                QStringLiteral("--clear-groups"), m_fx->program()} +
                        args + System);
            QVERIFY(p.waitForStarted());
            p.write((Password + QLatin1Char('\n')).toUtf8());
            p.closeWriteChannel();
            QVERIFY(p.waitForFinished(30000));
            r.exitCode = p.exitCode();
            r.err = QString::fromUtf8(p.readAllStandardError());
        } else {
            QVERIFY(::chmod(QFile::encodeName(settingsFolder()).constData(), 0550) == 0);
            r = run(args, Password + QLatin1Char('\n'));
            ::chmod(QFile::encodeName(settingsFolder()).constData(), 0750);
        }
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(err), qPrintable(r.err));
        QVERIFY2(!r.err.contains(QStringLiteral("Password")), qPrintable(r.err));
        QCOMPARE(readAll(settingsFile()), before);
        if (!folderMissing)
            QCOMPARE(entries(settingsFolder()), QStringList{QStringLiteral("setting.ini")});
    }

    // The service keeps the tunnel with its remembered login and writes only
    // into the state folder; meanwhile the user's quillond and window give
    // way. A stop signal takes the tunnel down and leaves no client behind.
    void serviceKeepsTheTunnelAndTheOthersGiveWay()
    {
        QVERIFY(run({QStringLiteral("login"), Account}, Password + QLatin1Char('\n')).exitCode == 0);
        const QByteArray settings = readAll(settingsFile());
        const QStringList userFiles = entries(m_fx->folder());
        auto p = m_fx->launch({QStringLiteral("run"), QStringLiteral("--system")});
        QString seen;
        QVERIFY2(DaemonFixture::waitForOutput(*p, seen, TunnelUpText), qPrintable(seen));
        QVERIFY2(DaemonFixture::waitForOutput(*p, seen, QStringLiteral("start proxy success")),
                 qPrintable(seen));
        QVERIFY2(seen.contains(QStringLiteral("system service, state folder %1").arg(stateFolder())),
                 qPrintable(seen));
        QCOMPARE(clientCount(), 1);
        QVERIFY(QFile::exists(stateFolder() + QStringLiteral("_quillonfc.ini")));
        QCOMPARE(entries(m_fx->folder()), userFiles);

        const DaemonResult status = run({QStringLiteral("status")});
        QCOMPARE(status.exitCode, 0);
        QVERIFY2(status.out.contains(
                     QStringLiteral("quillond system service: running (pid %1)").arg(p->processId())),
                 qPrintable(status.out));
        QVERIFY2(status.out.contains(QStringLiteral("Last sign-in: bob, tunnel up")), qPrintable(status.out));

        // The user's quillond refuses; a second service too.
        const DaemonResult user = m_fx->run({QStringLiteral("run")});
        QCOMPARE(user.exitCode, 1);
        QVERIFY2(user.err.contains(QStringLiteral("system service (quillond-system) is running")),
                 qPrintable(user.err));
        QCOMPARE(run({QStringLiteral("run")}).exitCode, 1);
        // The user's window starts, but no second tunnel: it shows the
        // service's mappings with their marks and offers no sign-in.
        RecordingPrompter prompter;
        QVERIFY(!RefuseWhileDaemonRuns(prompter));
        QVERIFY(prompter.messages.isEmpty());
        QVERIFY(!RunningSystemServiceRecord().isEmpty());
        const QString recordFile = stateFolder() + QStringLiteral("quillond.state");
        const std::optional<DaemonState> record = DaemonState::Load(recordFile);
        QVERIFY(record && record->mappings.size() == 2);
        {
            MainWindowFixture window;
            window.serviceRecord = recordFile;
            window.create();
            window.window->show();
            const MappingTableModel& grid = *window.window->GridModel();
            QTRY_COMPARE(window.window->StatusPanelText(2), QStringLiteral("系统服务已建立隧道(映射): 2 条"));
            QCOMPARE(component<ClickableLabel>(*window.window, "LUSERNAME")->text(),
                     QStringLiteral("系统服务: bob"));
            for (int r = 0; r < 2; ++r) {
                QCOMPARE(grid.Cell(r, MappingTableModel::ColNatNameCs), record->mappings[r].name);
                QCOMPARE(grid.Cell(r, MappingTableModel::ColPublicAddress),
                         record->mappings[r].publicAddress);
                QCOMPARE(grid.data(grid.index(r, 0), MappingTableModel::LiveStateRole).toInt(),
                         int(MappingLiveState::State::Up));
            }
            window.window->LUSERNAMEClick();
            QCOMPARE(window.prompter.texts(), QStringList{SystemServiceRunsText()});
            // Past two supervision ticks of a tunnel of its own: none came.
            QTest::qWait(4500);
            QCOMPARE(clientCount(), 1);
        }
        QCOMPARE(clientCount(), 1);

        QVERIFY(::kill(pid_t(p->processId()), SIGTERM) == 0);
        QVERIFY(p->waitForFinished(20000));
        seen += QString::fromUtf8(p->readAll());
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        QVERIFY2(seen.contains(QStringLiteral("quillond stopped.")), qPrintable(seen));
        QCOMPARE(clientCount(), 0);
        QCOMPARE(entries(stateFolder()), QStringList{QStringLiteral("quillond.state")});
        QCOMPARE(readAll(settingsFile()), settings);
        const DaemonResult after = run({QStringLiteral("status")});
        QVERIFY2(after.out.contains(QStringLiteral("quillond system service: not running")),
                 qPrintable(after.out));
        QVERIFY2(after.out.contains(QStringLiteral("tunnel down")), qPrintable(after.out));
        QVERIFY(RunningSystemServiceRecord().isEmpty());
    }

    // The system unit runs the service as its own user, hardened, after the
    // network, and does not restart it for want of a login.
    void systemUnit_data()
    {
        QTest::addColumn<QString>("line");
        for (const char* line :
             {"ExecStart=/usr/bin/quillond run --system", "User=quillon", "StateDirectory=quillon",
              "ProtectSystem=strict", "ProtectHome=yes", "NoNewPrivileges=yes", "After=network-online.target",
              "Wants=network-online.target", "Restart=on-failure", "WantedBy=multi-user.target"})
            QTest::newRow(line) << QString::fromLatin1(line);
        QTest::newRow("no restart for a usage exit")
            << QStringLiteral("RestartPreventExitStatus=%1").arg(UsageExit);
    }
    void systemUnit()
    {
        QFETCH(QString, line);
        QFile unit(QStringLiteral(QUILLOND_SYSTEM_UNIT));
        QVERIFY(unit.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(unit.readAll()).split(QLatin1Char('\n')).contains(line));
    }
};

QTEST_MAIN(TestDaemonSystem)
#include "test_daemon_system.moc"
