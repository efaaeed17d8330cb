// quillond end to end: its command line, the remembered login it shares with
// the window, the tunnel it keeps up against a real back end and relay
// stand-in, the stop on a signal, and the window and quillond refusing each
// other.
#include "daemon/DaemonFixture.h"

#include "app/StartChecks.h"
#include "common/LoopbackListener.h"
#include "common/OtherUserProcess.h"
#include "common/RecordingPrompter.h"
#include "platform/Processes.h"
#include "support/AppPaths.h"
#include "support/IniFile.h"
#include "support/RememberedLogin.h"
#include "support/SettingCodec.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <csignal>
#include <unistd.h>

using namespace quillon;
using namespace quillon::test;

namespace {

// The account and password that init creates on the back end; login() and the run tests sign in
// with them.
const QString Account = QStringLiteral("bob");
const QString Password = QStringLiteral("bob-pw");
// The tunnel-up line for this account's two default mappings; with the extra busy mapping the
// count becomes 3, as in statusLinesKeepTheSourceWords.
const QString TunnelUpText = QStringLiteral("已成功建立隧道(映射): 2 条");

// Counts running processes named like the client executable; tests expect 1 while the tunnel is up
// and 0 after a stop.
int clientCount()
{
    return platform::GetProcessCountByName(AppPaths::ClientExeName().toStdString());
}

// Sends signalNumber to a running process (never to a process group).
bool sendSignal(QProcess& p, int signalNumber)
{
    // processId() is 0 when the process is not running, and kill with pid 0 would signal the whole
    // process group, so that case returns false instead.
    return p.processId() > 0 && ::kill(pid_t(p.processId()), signalNumber) == 0;
}

// quillond's exit status for a usage error, such as no remembered login.
const int UsageExit = 2;

// Anchored at the start, so it checks one line at a time; the multiline check in
// runKeepsTheTunnelUntilStopped uses the same pattern.
const QRegularExpression Stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "));

// Takes the number just before " logouts" in the back end's listing, or -1 when that word is
// absent. For a listing ending "... 3 logouts", at points at the space before "logouts", start at
// the space before "3", and mid returns "3".
int logoutCount(BackendProcess& backend)
{
    const QString listing = backend.list();
    const int at = listing.indexOf(QStringLiteral(" logouts"));
    if (at < 0)
        return -1;
    const int start = listing.lastIndexOf(QLatin1Char(' '), at - 1);
    return listing.mid(start + 1, at - start - 1).toInt();
}

} // namespace

// init and cleanup give every test function, and every data row, a fresh fixture with the account
// already added.
class TestDaemon : public QObject
{
    Q_OBJECT

    std::unique_ptr<DaemonFixture> m_fx;

    RememberedCredentials remembered() const { return RememberedLogin(m_fx->settingsFile(), nullptr).Read(); }
    QString rememberedKey(const QString& key) const
    {
        return IniReadString(m_fx->settingsFile(), RememberedLogin::Section(), key, QStringLiteral("<none>"));
    }
    // The password goes to quillond's standard input with its newline; only exit 0 counts as
    // success.
    bool login(const QString& account, const QString& password)
    {
        return m_fx->run({QStringLiteral("login"), account}, (password + QLatin1Char('\n')).toUtf8())
                   .exitCode == 0;
    }

    // A mapping of the account whose public port the relay already uses
    // ("占用端口", bob_busy).
    bool addBusyMapping()
    {
        // The remote port is the fixture's busy port, so the relay reports this mapping's port as
        // already used while the other mappings start.
        BackendProcess::Mapping busy;
        busy.account = Account;
        busy.nameSrv = Account + QStringLiteral("_busy");
        busy.nameCs = QStringLiteral("占用端口");
        busy.remotePort = m_fx->busyPort();
        busy.localPort = 23;
        // addMapping returns an empty string when the back end did not add the mapping.
        return !m_fx->backend().addMapping(busy).isEmpty();
    }

private Q_SLOTS:
    void init()
    {
        m_fx = std::make_unique<DaemonFixture>();
        QVERIFY(m_fx->start());
        QVERIFY(m_fx->addAccount(Account, Password));
    }
    void cleanup() { m_fx.reset(); }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // help and version exit 0 on standard output; every usage error exits 2 and writes to
        // standard error.
        QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0
                              << QStringLiteral("Usage: quillond") << QString();
        QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0
                                 << QStringLiteral("quillond 2019.623") << QString();
        QTest::newRow("nothing") << QStringList{} << 2 << QString() << QStringLiteral("Usage: quillond");
        QTest::newRow("unknown") << QStringList{QStringLiteral("start")} << 2 << QString()
                                 << QStringLiteral("unknown command 'start'");
        QTest::newRow("run with argument") << QStringList{QStringLiteral("run"), QStringLiteral("now")} << 2
                                           << QString() << QStringLiteral("Usage: quillond");
        QTest::newRow("login with option") << QStringList{QStringLiteral("login"), QStringLiteral("--force")}
                                           << 2 << QString() << QStringLiteral("Usage: quillond");
        // A fresh fixture has no login remembered yet, so run alone is a usage error.
        QTest::newRow("no remembered login")
            << QStringList{QStringLiteral("run")} << 2 << QString() << QStringLiteral("No remembered login");
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const DaemonResult r = m_fx->run(args);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.out.contains(out), qPrintable(r.out));
        QVERIFY2(r.err.contains(err), qPrintable(r.err));
    }

    // Passwords as people choose them, read from a pipe.
    void loginStoresWhatSignsIn_data()
    {
        // The password is written to the pipe, not passed through a shell, so quotes, backquotes,
        // $HOME and the backslash must arrive and be stored verbatim.
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << QStringLiteral("plain-pw");
        QTest::newRow("spaces") << QStringLiteral("two words and more");
        QTest::newRow("quotes") << QStringLiteral("it's \"quoted\" `x` $HOME \\");
        QTest::newRow("chinese") << QStringLiteral("密码测试一二三");
        QTest::newRow("200 characters") << QString(200, QLatin1Char('p'));
    }
    void loginStoresWhatSignsIn()
    {
        QFETCH(QString, password);
        const QString account = QStringLiteral("carol");
        // A second account with this row's password, so the sign-in succeeds only if quillond
        // sends the password exactly as read.
        QVERIFY(m_fx->addAccount(account, password));
        const DaemonResult r =
            m_fx->run({QStringLiteral("login"), account}, (password + QLatin1Char('\n')).toUtf8());
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const RememberedCredentials c = remembered();
        QCOMPARE(c.userName, account);
        QCOMPARE(c.password, password);
        // A successful login also switches automatic login on, which run relies on.
        QVERIFY(c.autoLogin);
        // No secret store on this machine: the status line says so.
        QVERIFY2(r.out.contains(RememberedLogin::UnprotectedStatusText()), qPrintable(r.out));
    }

    void loginAsksForTheAccountOnStdin()
    {
        // With no account argument, the first line on standard input is the account and the second
        // the password.
        const DaemonResult r =
            m_fx->run({QStringLiteral("login")},
                      (Account + QStringLiteral("\n") + Password + QStringLiteral("\n")).toUtf8());
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(remembered().userName, Account);
        QCOMPARE(remembered().password, Password);
    }

    // Nothing is stored when the sign-in is refused or no password comes.
    void loginStoresNothingOnFailure_data()
    {
        QTest::addColumn<QString>("shell");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("err");
        // Each row runs through /bin/sh so it can control standard input: a wrong password exits 1
        // (sign-in refused), while /dev/null, a closed stdin and a blank password exit 2 as usage
        // errors.
        QTest::newRow("wrong password") << QStringLiteral("printf 'wrong-pw\\n' | \"$Q\" login bob") << 1
                                        << QStringLiteral("Nothing was stored");
        QTest::newRow("empty input") << QStringLiteral("\"$Q\" login bob </dev/null") << 2
                                     << QStringLiteral("No password given");
        QTest::newRow("stdin closed")
            << QStringLiteral("\"$Q\" login bob <&-") << 2 << QStringLiteral("No password given");
        // A password of spaces only counts as no password; with the fixture's environment the
        // Chinese message is expected.
        QTest::newRow("blank password") << QStringLiteral("printf '   \\n' | \"$Q\" login bob") << 2
                                        << QStringLiteral("请输入登录密码！");
    }
    void loginStoresNothingOnFailure()
    {
        QFETCH(QString, shell);
        QFETCH(int, exitCode);
        QFETCH(QString, err);
        QProcess sh;
        QProcessEnvironment env = m_fx->environment();
        // $Q carries the program path, and the rows quote it so a path with spaces still runs.
        env.insert(QStringLiteral("Q"), m_fx->program());
        sh.setProcessEnvironment(env);
        sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), shell});
        QVERIFY(sh.waitForFinished(30000));
        QCOMPARE(sh.exitCode(), exitCode);
        QVERIFY2(QString::fromUtf8(sh.readAllStandardError()).contains(err), qPrintable(shell));
        // All three keys must be absent from the file, not merely emptied.
        for (const QString& key : {RememberedLogin::UserNameKey(), RememberedLogin::PasswordKey(),
                                   RememberedLogin::AutoLoginKey()})
            QCOMPARE(rememberedKey(key), QStringLiteral("<none>"));
    }

    // quillond speaks as the window does: Language in setting.ini decides,
    // else the system's language, English only for an English one.
    void speaksTheChosenLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("setting"); // Language=; empty: none
        QTest::addColumn<QString>("err");
        const QString english = QStringLiteral("Please enter the password!");
        const QString chinese = QStringLiteral("请输入登录密码！");
        // The locale is set through LC_ALL; an empty setting leaves Language unwritten, so the
        // system decides.
        QTest::newRow("English system") << "en_US.UTF-8"
                                        << "" << english;
        QTest::newRow("Chinese system") << "zh_CN.UTF-8"
                                        << "" << chinese;
        // A German system gets Chinese: only an English system language gives English.
        QTest::newRow("German system") << "de_DE.UTF-8"
                                       << "" << chinese;
        QTest::newRow("setting over system") << "en_US.UTF-8"
                                             << "zh" << chinese;
        // Under the neutral C locale, the setting "EN" in capitals still selects English.
        QTest::newRow("English setting") << "C.UTF-8"
                                         << "EN" << english;
    }
    void speaksTheChosenLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(QString, setting);
        QFETCH(QString, err);
        m_fx->setEnvironmentValue(QStringLiteral("LC_ALL"), locale);
        if (!setting.isEmpty())
            IniWriteString(m_fx->settingsFile(), QStringLiteral("QUILLON_C"), QStringLiteral("Language"),
                           setting);
        // Three spaces is a blank password, so quillond exits 2 with the prompt text in the chosen
        // language.
        const DaemonResult r = m_fx->run({QStringLiteral("login"), QStringLiteral("bob")}, "   \n");
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(err), qPrintable(r.err));
    }

    // The status lines (here a mapping's cause) keep the words the program
    // is written in whatever the language; quillond's own lines speak it.
    void statusLinesKeepTheSourceWords_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("own");
        QTest::newRow("English system") << "en_US.UTF-8"
                                        << "Tunnel up, mappings: 3";
        // 3 mappings: the account's two plus the busy one added below.
        QTest::newRow("Chinese system") << "zh_CN.UTF-8" << QStringLiteral("已成功建立隧道(映射): 3 条");
    }
    void statusLinesKeepTheSourceWords()
    {
        QFETCH(QString, locale);
        QFETCH(QString, own);
        m_fx->setEnvironmentValue(QStringLiteral("LC_ALL"), locale);
        QVERIFY(addBusyMapping());
        QVERIFY(login(Account, Password));
        auto p = m_fx->launch({QStringLiteral("run")});
        QString seen;
        // Waits for each text in turn; seen keeps everything read so far and is printed when a
        // wait fails.
        for (const QString& text :
             {own, QStringLiteral(
                       "映射 占用端口: 中转服务器上的外网端口已被占用，请稍后重试或联系我司更换端口。")})
            QVERIFY2(DaemonFixture::waitForOutput(*p, seen, text), qPrintable(seen));
        // SIGTERM during a running tunnel must end in exit 0.
        QVERIFY(sendSignal(*p, SIGTERM));
        QVERIFY(p->waitForFinished(20000));
        QCOMPARE(p->exitCode(), 0);
    }

    // A stop signal while the sign-in hangs: nothing stored, nothing started.
    void signalDuringSignIn_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("exitCode");
        // The same signal gives exit 1 for login, which did not finish, and 0 for run, which stops
        // as asked.
        QTest::newRow("login") << QStringLiteral("login") << 1;
        QTest::newRow("run") << QStringLiteral("run") << 0;
    }
    void signalDuringSignIn()
    {
        QFETCH(QString, command);
        QFETCH(int, exitCode);
        // run needs a remembered login first; login takes the account on its command line instead.
        if (command == QLatin1String("run"))
            QVERIFY(login(Account, Password));
        LoopbackListener silent;
        QVERIFY(silent.port() > 0);
        // Points the service entry at the local listener with a 4000 ms timeout, so the sign-in is
        // still waiting when the signal comes.
        IniWriteString(
            m_fx->settingsFile(), QStringLiteral("QUILLON_SERVICES"), QStringLiteral("NatData"),
            QStringLiteral("CommunicationProtocol=http;HostName=127.0.0.1;Port=%1;CommunicationTimeout=4000")
                .arg(silent.port()));
        // A byte copy of the settings file taken after the service entry is written, compared at
        // the end so that neither command writes anything during the aborted sign-in.
        const QString before = QString::fromUtf8([&] {
            QFile f(m_fx->settingsFile());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }());
        auto p = m_fx->launch(command == QLatin1String("run") ? QStringList{command}
                                                              : QStringList{command, Account});
        p->write((Password + QLatin1Char('\n')).toUtf8());
        // The sign-in starts at once (login) or after three seconds (run).
        QTest::qWait(command == QLatin1String("run") ? 3800 : 800);
        QVERIFY(sendSignal(*p, SIGTERM));
        QVERIFY(p->waitForFinished(20000));
        QCOMPARE(p->exitCode(), exitCode);
        // No client may be running, nor may its executable have been put into the folder.
        QCOMPARE(clientCount(), 0);
        QVERIFY(!QFile::exists(m_fx->folder() + AppPaths::ClientExeName()));
        QFile f(m_fx->settingsFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()), before);
    }

    // The password sits in a secret store this machine cannot reach: logout
    // fails and says whose password may be left there.
    void logoutSaysWhatIsLeftWhenTheStoreIsOutOfReach()
    {
        // Writes a user name, a list of stored accounts and automatic login, but no password, so
        // logout cannot find the password where it looks.
        const QString file = m_fx->settingsFile();
        IniWriteString(file, RememberedLogin::Section(), RememberedLogin::UserNameKey(),
                       EncodeSetting(Account));
        IniWriteString(file, RememberedLogin::Section(), RememberedLogin::StoredAccountsKey(),
                       EncodeSetting(QStringLiteral("[\"earlier\",\"bob\"]")));
        IniWriteString(file, RememberedLogin::Section(), RememberedLogin::AutoLoginKey(),
                       QStringLiteral("1"));
        const DaemonResult r = m_fx->run({QStringLiteral("logout")});
        // Logout exits 1 and names every stored account from the list, joined by ", ".
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("earlier, bob")), qPrintable(r.err));
        QVERIFY2(!r.out.contains(QStringLiteral("forgotten")), qPrintable(r.out));
        // Automatic login is still switched off even though logout failed.
        QCOMPARE(rememberedKey(RememberedLogin::AutoLoginKey()), QStringLiteral("0"));
    }

    void logoutForgetsThePassword()
    {
        QVERIFY(login(Account, Password));
        const DaemonResult r = m_fx->run({QStringLiteral("logout")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // The password key is removed, automatic login is off, the user name stays, and run then
        // fails as a usage error (2).
        QCOMPARE(rememberedKey(RememberedLogin::PasswordKey()), QStringLiteral("<none>"));
        QCOMPARE(rememberedKey(RememberedLogin::AutoLoginKey()), QStringLiteral("0"));
        QCOMPARE(remembered().userName, Account);
        QCOMPARE(m_fx->run({QStringLiteral("run")}).exitCode, 2);
    }

    // The tunnel comes up with the remembered login and a stop signal takes
    // it down: no client, no files, a logout on the back end, exit 0.
    void runKeepsTheTunnelUntilStopped_data()
    {
        // Each of the three stop signals must give the same clean stop.
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void runKeepsTheTunnelUntilStopped()
    {
        QFETCH(int, signalNumber);
        QVERIFY(login(Account, Password));
        // Taken before the run so the stop can be checked for exactly one more logout on the back
        // end.
        const int logoutsBefore = logoutCount(m_fx->backend());
        auto p = m_fx->launch({QStringLiteral("run")});
        QString seen;
        QVERIFY2(DaemonFixture::waitForOutput(*p, seen, TunnelUpText), qPrintable(seen));
        QVERIFY2(DaemonFixture::waitForOutput(*p, seen, QStringLiteral("start proxy success")),
                 qPrintable(seen));
        QCOMPARE(clientCount(), 1);
        // The status lines carry a local time stamp.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "),
                                   QRegularExpression::MultilineOption)
                    .match(seen)
                    .hasMatch());

        const DaemonResult status = m_fx->run({QStringLiteral("status")});
        QCOMPARE(status.exitCode, 0);
        QVERIFY2(status.out.contains(QStringLiteral("quillond: running")), qPrintable(status.out));
        QVERIFY2(status.out.contains(QStringLiteral("tunnel up")), qPrintable(status.out));
        // The status lists the mapping named 远程登录.
        QVERIFY2(status.out.contains(QStringLiteral("远程登录")), qPrintable(status.out));

        // A second quillond is refused while the first runs.
        const DaemonResult second = m_fx->run({QStringLiteral("run")});
        QCOMPARE(second.exitCode, 1);
        QVERIFY(second.err.contains(QStringLiteral("already runs")));

        QVERIFY(sendSignal(*p, signalNumber));
        QVERIFY(p->waitForFinished(20000));
        // Output written between the last wait and the exit, such as "quillond stopped.", is read
        // only here.
        seen += QString::fromUtf8(p->readAll());
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        QVERIFY2(seen.contains(QStringLiteral("quillond stopped.")), qPrintable(seen));
        QCOMPARE(clientCount(), 0);
        QVERIFY(!QFile::exists(m_fx->folder() + AppPaths::ClientExeName()));
        // The generated client configuration is removed along with the client executable.
        QVERIFY(!QFile::exists(m_fx->folder() + QStringLiteral("_quillonfc.ini")));
        QCOMPARE(logoutCount(m_fx->backend()), logoutsBefore + 1);

        const DaemonResult after = m_fx->run({QStringLiteral("status")});
        QVERIFY2(after.out.contains(QStringLiteral("quillond: not running")), qPrintable(after.out));
        QVERIFY2(after.out.contains(QStringLiteral("tunnel down")), qPrintable(after.out));
    }

    // A refused sign-in prints the service's hint and waits for the next try.
    void runWithARefusedLoginRetries()
    {
        QVERIFY(login(Account, Password));
        // With the account disabled the sign-in is refused and quillond waits 60 minutes; the test
        // stops it during that wait.
        QVERIFY(m_fx->backend().disableAccount(Account));
        auto p = m_fx->launch({QStringLiteral("run")});
        QString seen;
        QVERIFY2(DaemonFixture::waitForOutput(*p, seen, QStringLiteral("next attempt in 60 minutes")),
                 qPrintable(seen));
        QVERIFY2(seen.contains(QStringLiteral("无法获取NAT数据！")), qPrintable(seen));
        QCOMPARE(clientCount(), 0);
        QVERIFY(sendSignal(*p, SIGTERM));
        QVERIFY(p->waitForFinished(20000));
        QCOMPARE(p->exitCode(), 0);
        // No sign-in in this run, none before: nothing is recorded.
        const DaemonResult status = m_fx->run({QStringLiteral("status")});
        QVERIFY2(status.out.contains(QStringLiteral("No sign-in of quillond recorded")),
                 qPrintable(status.out));
    }

    // A back end that is down when quillond starts (a machine that boots
    // before its network) is tried again until it answers; the console says
    // so once per wait, and nothing that only makes sense in a window.
    void runTriesAgainWhileTheServiceIsDown()
    {
        QVERIFY(login(Account, Password));
        // The back end is down before quillond starts, so the first sign-in gets no answer.
        m_fx->backend().stop();
        auto p = m_fx->launch({QStringLiteral("run")});
        QString seen;
        QVERIFY2(DaemonFixture::waitForOutput(*p, seen, QStringLiteral("秒后重试")), qPrintable(seen));
        QVERIFY2(seen.contains(QStringLiteral("网络不可用或服务器无响应，")), qPrintable(seen));
        // An unreachable service gets the short retry, not the 60-minute wait of a refused
        // sign-in.
        QVERIFY2(!seen.contains(QStringLiteral("next attempt in 60 minutes")), qPrintable(seen));
        QVERIFY(m_fx->backend().restart());
        QVERIFY2(DaemonFixture::waitForOutput(*p, seen, TunnelUpText), qPrintable(seen));
        QVERIFY2(DaemonFixture::waitForOutput(*p, seen, QStringLiteral("隧道已恢复")), qPrintable(seen));
        // The retry notice appears exactly once for the single wait before the back end came back.
        QCOMPARE(int(seen.count(QStringLiteral("秒后重试"))), 1);
        // The hint to sign in through the window must not reach the console.
        QVERIFY2(!seen.contains(QStringLiteral("请点击右上角登录")), qPrintable(seen));
        QCOMPARE(clientCount(), 1);
        QVERIFY(sendSignal(*p, SIGTERM));
        QVERIFY(p->waitForFinished(20000));
        QCOMPARE(p->exitCode(), 0);
    }

    // A run that cannot sign in keeps the record of the last one that did.
    void recordOfTheLastSignInOutlivesAFailedRun()
    {
        QVERIFY(login(Account, Password));
        auto first = m_fx->launch({QStringLiteral("run")});
        QString seen;
        QVERIFY2(DaemonFixture::waitForOutput(*first, seen, TunnelUpText), qPrintable(seen));
        QVERIFY(sendSignal(*first, SIGTERM));
        QVERIFY(first->waitForFinished(20000));

        // The second run signs in with a disabled account, so it fails while the record from the
        // first run exists.
        QVERIFY(m_fx->backend().disableAccount(Account));
        auto second = m_fx->launch({QStringLiteral("run")});
        seen.clear();
        QVERIFY2(DaemonFixture::waitForOutput(*second, seen, QStringLiteral("Sign-in failed")),
                 qPrintable(seen));
        // A few supervision ticks pass before the stop.
        QTest::qWait(4500);
        QVERIFY(sendSignal(*second, SIGTERM));
        QVERIFY(second->waitForFinished(20000));
        const DaemonResult status = m_fx->run({QStringLiteral("status")});
        // The status still names the account of the first run's sign-in and that mapping, with the
        // tunnel down.
        QVERIFY2(status.out.contains(QStringLiteral("Last sign-in: bob, tunnel down")),
                 qPrintable(status.out));
        QVERIFY2(status.out.contains(QStringLiteral("远程登录")), qPrintable(status.out));
    }

    // Signed in, but the configuration cannot be written: said as it is, no
    // client, and not called a failed sign-in.
    void runReportsATunnelThatCouldNotStart()
    {
        QVERIFY(login(Account, Password));
        // A folder at the configuration path makes writing the file fail even though the sign-in
        // succeeded.
        QVERIFY(QDir().mkpath(m_fx->folder() + QStringLiteral("_quillonfc.ini"))); // a folder in its place
        auto p = m_fx->launch({QStringLiteral("run")});
        QString seen;
        QVERIFY2(DaemonFixture::waitForOutput(*p, seen, QStringLiteral("next attempt in 60 minutes")),
                 qPrintable(seen));
        QVERIFY2(seen.contains(QStringLiteral("error: Unable to write to")), qPrintable(seen));
        QVERIFY2(seen.contains(QStringLiteral("the tunnel was not started")), qPrintable(seen));
        // The failure must not be reported as a failed sign-in, nor the tunnel as up.
        QVERIFY2(!seen.contains(QStringLiteral("Sign-in failed")), qPrintable(seen));
        QVERIFY2(!seen.contains(TunnelUpText), qPrintable(seen));
        QCOMPARE(clientCount(), 0);
        QVERIFY(sendSignal(*p, SIGTERM));
        QVERIFY(p->waitForFinished(20000));
        QCOMPARE(p->exitCode(), 0);
    }

    // Each mapping's mark and reason reach `quillond status`, and the
    // journal holds one stamped line per line of the client.
    void statusShowsEachMappingAsTheClientReportedIt()
    {
        QVERIFY(addBusyMapping());
        QVERIFY(login(Account, Password));
        auto p = m_fx->launch({QStringLiteral("run")});
        QString seen;
        for (const QString& text : {QStringLiteral("[bob_busy] start error: port already used"),
                                    QStringLiteral("[bob_ssh] start proxy success"),
                                    QStringLiteral("[bob_web] start proxy success")})
            QVERIFY2(DaemonFixture::waitForOutput(*p, seen, text), qPrintable(seen));

        // Finds the status line that starts with two spaces, the name and two spaces, and returns
        // its last field split on double spaces; for "  占用端口  failed (start error: port already
        // used)" that is the whole reason text. Returns "<no line>" when no line matches.
        const auto markOf = [](const QString& status, const QString& name) {
            for (const QString& line : status.split(QLatin1Char('\n')))
                if (line.startsWith(QStringLiteral("  ") + name + QStringLiteral("  ")))
                    return line.section(QStringLiteral("  "), -1);
            return QStringLiteral("<no line>");
        };
        QString status;
        // The comma expression re-runs status on each retry before testing it; retries go on for
        // up to 10000 ms, since status may lag behind the console lines.
        QTRY_VERIFY2_WITH_TIMEOUT((status = m_fx->run({QStringLiteral("status")}).out,
                                   markOf(status, QStringLiteral("远程登录")) == QStringLiteral("up") &&
                                       markOf(status, QStringLiteral("网站")) == QStringLiteral("up")),
                                  qPrintable(status), 10000);
        QCOMPARE(markOf(status, QStringLiteral("占用端口")),
                 QStringLiteral("failed (start error: port already used)"));

        // The stand-in writes its proxy lines in one go: still one journal
        // line each, and every line stamped.
        int proxyLines = 0;
        // Every console line must carry a stamp and hold at most one proxy report, and the three
        // reports must add up to exactly 3.
        for (const QString& line : seen.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            QVERIFY2(Stamp.match(line).hasMatch(), qPrintable(line));
            const int proxies = int(line.count(QStringLiteral("start proxy success")) +
                                    line.count(QStringLiteral("start error:")));
            QVERIFY2(proxies <= 1, qPrintable(line));
            proxyLines += proxies;
        }
        QCOMPARE(proxyLines, 3);

        QVERIFY(sendSignal(*p, SIGTERM));
        QVERIFY(p->waitForFinished(20000));
        const DaemonResult after = m_fx->run({QStringLiteral("status")});
        // After the stop the busy mapping is shown as down, no longer as failed.
        QCOMPARE(markOf(after.out, QStringLiteral("占用端口")), QStringLiteral("down"));
    }

    // The unit does not restart a quillond that exits for want of a login.
    void unitDoesNotRestartAUsageExit()
    {
        // QUILLOND_UNIT names the unit file; Restart=on-failure together with
        // RestartPreventExitStatus=2 keeps a usage exit from being restarted.
        QFile unit(QStringLiteral(QUILLOND_UNIT));
        QVERIFY(unit.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(unit.readAll()).split(QLatin1Char('\n'));
        QVERIFY(lines.contains(QStringLiteral("Restart=on-failure")));
        QVERIFY(lines.contains(QStringLiteral("RestartPreventExitStatus=%1").arg(UsageExit)));
        QVERIFY(lines.contains(QStringLiteral("ExecStart=/usr/bin/quillond run")));
        // run with no remembered login exits with exactly the status the unit excludes.
        QCOMPARE(m_fx->run({QStringLiteral("run")}).exitCode, UsageExit);
    }

    // An account line without end on standard input is refused, not read
    // into memory.
    void loginRefusesAnOverlongLine()
    {
        // 200000 bytes with no newline within the first 4096 is refused with exit 2, and no user
        // name is written.
        const QByteArray longLine(200000, 'x');
        const DaemonResult r =
            m_fx->run({QStringLiteral("login")}, longLine + "\n" + Password.toUtf8() + "\n");
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QStringLiteral("longer than 4096 bytes")), qPrintable(r.err));
        QCOMPARE(rememberedKey(RememberedLogin::UserNameKey()), QStringLiteral("<none>"));
        // 4096 bytes still pass (the back end then refuses the account).
        const DaemonResult edge =
            m_fx->run({QStringLiteral("login")}, QByteArray(4096, 'y') + "\r\n" + Password.toUtf8() + "\n");
        QVERIFY2(!edge.err.contains(QStringLiteral("longer than")), qPrintable(edge.err));
        QCOMPARE(edge.exitCode, 1);
    }

    // Programs of another user neither stop quillond nor the window.
    void anotherUsersProgramsDoNotCount()
    {
        // Starting programs as another user needs root, so without it the test is skipped.
        if (!OtherUserProcess::Possible())
            QSKIP("starting a process as another user needs root");
        OtherUserProcess window, daemon;
        QVERIFY(window.start(AppPaths::WindowExeName()));
        QVERIFY(daemon.start(AppPaths::DaemonExeName()));
        // The other user's window is seen by name, yet login succeeds and the window check stays
        // silent, so only processes of the current user may count.
        QVERIFY(platform::IsProcessRunning(AppPaths::WindowExeName().toStdString()));
        const DaemonResult r =
            m_fx->run({QStringLiteral("login"), Account}, (Password + QLatin1Char('\n')).toUtf8());
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        RecordingPrompter prompter;
        QVERIFY(!RefuseWhileDaemonRuns(prompter));
        QVERIFY(prompter.messages.isEmpty());
    }

    // The window refuses to start while quillond runs, and quillond refuses
    // while the window runs.
    void windowAndDaemonRefuseEachOther()
    {
        // A quillond waiting for a password on its standard input.
        auto daemon = m_fx->launch({QStringLiteral("login"), Account});
        // Gives the launched login time to start and block on its standard input before the check.
        QTest::qWait(500);
        RecordingPrompter prompter;
        QVERIFY(RefuseWhileDaemonRuns(prompter));
        QCOMPARE(prompter.messages.size(), 1);
        QVERIFY(prompter.messages.first().text.contains(QStringLiteral("quillond")));
        // Closing standard input gives login no password, so it exits and the next check finds no
        // quillond.
        daemon->closeWriteChannel();
        QVERIFY(daemon->waitForFinished(10000));
        RecordingPrompter quiet;
        QVERIFY(!RefuseWhileDaemonRuns(quiet));
        QVERIFY(quiet.messages.isEmpty());

        // The window, offscreen, from its own folder; no remembered login.
        QTemporaryDir windowDir;
        // The copy is named quillon so the process-name checks find it; the settings file is
        // copied beside it without a login.
        const QString window = windowDir.filePath(QStringLiteral("quillon"));
        QVERIFY(QFile::copy(QStringLiteral(QUILLON_WINDOW), window));
        QFile::copy(m_fx->settingsFile(), windowDir.filePath(QStringLiteral("setting.ini")));
        QProcess w;
        QProcessEnvironment env = m_fx->environment();
        // The offscreen platform lets the window run with no display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        w.setProcessEnvironment(env);
        w.start(window, {});
        QVERIFY(w.waitForStarted(10000));
        QVERIFY(QTest::qWaitFor([] { return platform::IsProcessRunning("quillon"); }, 10000));
        // Each of run, login and logout exits 1 while the window runs, whereas status still exits
        // 0.
        for (const QString& command :
             {QStringLiteral("run"), QStringLiteral("login"), QStringLiteral("logout")}) {
            const DaemonResult r = m_fx->run({command}, (Password + QLatin1Char('\n')).toUtf8());
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(r.err.contains(QStringLiteral("window is running")), qPrintable(r.err));
        }
        const DaemonResult status = m_fx->run({QStringLiteral("status")});
        QCOMPARE(status.exitCode, 0);
        // The window is killed and waited for so it does not outlive the test.
        w.kill();
        w.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(TestDaemon)
#include "test_daemon.moc"
