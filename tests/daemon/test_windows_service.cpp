// The Windows service's own pieces against the system (Wine in CI): its
// control handler driven as the service control manager calls it (Wine's
// manager never sends a shutdown), the password protected with DPAPI for the
// machine, the access list its files get, and the folders it makes or takes
// over. Wine keeps no access lists: it shows every file as its one user's
// (read as the Administrators') and maps what a list gives every user to the
// Unix mode bits of others, so what shows here is whether every user may,
// and whether the system refused a list.
#include "core/SystemService.h"
#include "daemon/DaemonCommands.h"
#include "daemon/ProtectedPasswordFile.h"
#include "daemon/SignalWatcher.h"
#include "daemon/windows/WindowsService.h"
#include "platform/MachineProtection.h"
#include "support/IniFile.h"
#include "support/RememberedLogin.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <windows.h>

#include <sddl.h>

using namespace quillon;

namespace {

bool UnderWine()
{
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// A folder every user may do everything with, handed down to what it holds.
// The list is set after the folder is made: Wine makes a folder with its
// process's umask, whatever the list asks.
bool MakeOpenFolder(const QString& path)
{
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    PSECURITY_DESCRIPTOR open = nullptr;
    if (!::CreateDirectoryW(native.c_str(), nullptr) ||
        !::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;WD)",
                                                                SDDL_REVISION_1, &open, nullptr))
        return false;
    const bool set = ::SetFileSecurityW(native.c_str(), DACL_SECURITY_INFORMATION, open);
    ::LocalFree(open);
    return set;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the service finds where one of its folders goes.
enum Found { Missing, OpenToAll, Administrations, AFile, NoParent, ListRefused };

platform::FileAccess AccessOf(const QString& path)
{
    return platform::ReadFileAccess(path.toStdString());
}

} // namespace

class TestWindowsService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Stop and shutdown ask the run for its orderly stop, as the SCM's stop
    // does under `sc stop` (windows-service-check.sh); the rest is answered
    // or refused without stopping anything.
    void controls_data()
    {
        QTest::addColumn<unsigned long>("control");
        QTest::addColumn<unsigned long>("answer");
        QTest::addColumn<bool>("stops");
        QTest::newRow("interrogate") << (unsigned long)SERVICE_CONTROL_INTERROGATE << (unsigned long)NO_ERROR
                                     << false;
        QTest::newRow("pause") << (unsigned long)SERVICE_CONTROL_PAUSE
                               << (unsigned long)ERROR_CALL_NOT_IMPLEMENTED << false;
        QTest::newRow("a user's code") << 200ul << (unsigned long)ERROR_CALL_NOT_IMPLEMENTED << false;
        QTest::newRow("shutdown") << (unsigned long)SERVICE_CONTROL_SHUTDOWN << (unsigned long)NO_ERROR
                                  << true;
        // The first request is the one reported; a second changes nothing.
        QTest::newRow("stop after it")
            << (unsigned long)SERVICE_CONTROL_STOP << (unsigned long)NO_ERROR << true;
    }
    void controls()
    {
        QFETCH(unsigned long, control);
        QFETCH(unsigned long, answer);
        QFETCH(bool, stops);
        SignalWatcher watcher;
        QSignalSpy stopped(&watcher, &SignalWatcher::StopRequested);
        const int before = SignalWatcher::Caught();
        QCOMPARE(winservice::ControlHandler(control, 0, nullptr, nullptr), answer);
        if (stops) {
            QVERIFY(stopped.wait(5000));
            QCOMPARE(stopped.first().first().toInt(), int(SignalWatcher::ServiceStop));
            QCOMPARE(SignalWatcher::Caught(), int(SignalWatcher::ServiceStop));
        } else {
            QVERIFY(!stopped.wait(300));
            QCOMPARE(SignalWatcher::Caught(), before);
        }
    }

    // What a manager is told at the end of the run: a clean stop, or the run's
    // code as the service's own, which does not set off the restarts.
    void stoppedStatus_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<unsigned long>("win32");
        QTest::addColumn<unsigned long>("own");
        QTest::newRow("clean") << 0 << (unsigned long)NO_ERROR << 0ul;
        QTest::newRow("no remembered login") << 2 << (unsigned long)ERROR_SERVICE_SPECIFIC_ERROR << 2ul;
        QTest::newRow("refused") << 1 << (unsigned long)ERROR_SERVICE_SPECIFIC_ERROR << 1ul;
    }
    void stoppedStatus()
    {
        QFETCH(int, exitCode);
        QFETCH(unsigned long, win32);
        QFETCH(unsigned long, own);
        const winservice::StoppedStatus s = winservice::StoppedStatusFor(exitCode);
        QCOMPARE(s.win32ExitCode, win32);
        QCOMPARE(s.serviceExitCode, own);
    }

    // DPAPI for the machine: the file holds no clear text, the blob opens for
    // its account only.
    void passwordWithDpapi()
    {
        QTemporaryDir dir;
        const QString settings = dir.filePath(QStringLiteral("setting.ini"));
        const std::unique_ptr<CredentialStore> store = SystemPasswordStore(settings);
        QVERIFY(store);
        RememberedLogin(settings, store.get())
            .Write(QStringLiteral("bob"), QStringLiteral("s3cret-密码"), true);
        QFile file(settings);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY2(!bytes.contains("s3cret") && bytes.contains("ProtectedPassword="), bytes.constData());
        QCOMPARE(ReadRememberedLogin(settings, store.get()).password, QStringLiteral("s3cret-密码"));
        QString other;
        QCOMPARE(store->ReadPassword(QStringLiteral("alice"), other), CredentialStore::ReadResult::NotFound);
    }

    // The message file install-service names for the event log source:
    // quillond.exe's one message is the line it was given, as it was given.
    void eventLogMessageIsTheLine()
    {
        const QString program = QDir::toNativeSeparators(QStringLiteral(QUILLOND));
        const HMODULE module = ::LoadLibraryExW(reinterpret_cast<const wchar_t*>(program.utf16()), nullptr,
                                                LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        QVERIFY2(module, qPrintable(program));
        const std::wstring line = QStringLiteral("隧道已恢复: 所有映射均已连通。 100%").toStdWString();
        const DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(line.c_str())};
        wchar_t text[512] = {};
        const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, module,
                                         1, 0, text, DWORD(std::size(text)),
                                         reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(arguments)));
        ::FreeLibrary(module);
        QVERIFY2(n > 0, qPrintable(QString::number(::GetLastError())));
        QCOMPARE(QString::fromWCharArray(text, int(n)).trimmed(), QString::fromStdWString(line));
    }

    // A file limited to the machine's administration is read back so, and
    // passes the rules the service applies to its settings; the service's
    // record lets the users read it, and nothing more.
    void restrictedFile_data()
    {
        QTest::addColumn<bool>("usersMayRead");
        QTest::newRow("settings") << false;
        QTest::newRow("the service's record") << true;
    }
    void restrictedFile()
    {
        QFETCH(bool, usersMayRead);
        // Wine keeps no access list of its own on a file: it reports
        // LocalSystem and the owner, whatever was set, so a list that admits
        // more can only be read back on Windows.
        if (usersMayRead && ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
            QSKIP("Wine keeps no access list on files");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("setting.ini"));
        IniWriteString(path, QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("V"));
        QVERIFY(platform::RestrictToMachineAdministration(path.toStdString(), false, usersMayRead));
        const platform::FileAccess access = platform::ReadFileAccess(path.toStdString());
        QVERIFY(access.known);
        QCOMPARE(platform::OrdinaryUsersMay(access, platform::ReadRights), usersMayRead);
        QVERIFY(!platform::OrdinaryUsersMay(access, platform::WriteRights));
        QVERIFY(!platform::ReadFileAccess(dir.filePath(QStringLiteral("missing")).toStdString()).known);
        QVERIFY(!platform::MachineDataFolder().empty());
    }

    // The service's settings file is used only while nobody but SYSTEM and
    // the Administrators may read or change it (a list naming one other user
    // Wine cannot keep; the rule over it is in test_access_rules).
    void settingsFile_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("as login --system leaves it") << QString() << QString();
        QTest::newRow("every user may read it")
            << QStringLiteral("D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;WD)") << QStringLiteral("every user");
        QTest::newRow("every user may change it")
            << QStringLiteral("D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;WD)") << QStringLiteral("every user");
    }
    void settingsFile()
    {
        QFETCH(QString, list);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("setting.ini"));
        IniWriteString(path, QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("V"));
        QVERIFY(platform::RestrictToMachineAdministration(path.toStdString(), false));
        if (!list.isEmpty()) {
            PSECURITY_DESCRIPTOR open = nullptr;
            QVERIFY(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                reinterpret_cast<const wchar_t*>(list.utf16()), SDDL_REVISION_1, &open, nullptr));
            const bool set =
                ::SetFileSecurityW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                                   DACL_SECURITY_INFORMATION, open);
            ::LocalFree(open);
            QVERIFY(set);
        }
        const QString problem = SystemSettingsProblem(path);
        if (refusal.isEmpty())
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        else
            QVERIFY2(problem.contains(refusal), qPrintable(problem));
    }

    // The folders of the service: made when missing; found, taken over, and
    // made afresh when others could use them and their files are the
    // service's alone; refused when they are no plain folder or the system
    // will not set their list.
    void serviceFolder_data()
    {
        QTest::addColumn<int>("found");
        QTest::addColumn<bool>("renew");
        QTest::addColumn<int>("outcome");
        QTest::newRow("missing: made") << int(Missing) << true << int(platform::FolderOutcome::Made);
        QTest::newRow("open to every user: taken over, its files kept (settings)")
            << int(OpenToAll) << false << int(platform::FolderOutcome::TakenOver);
        QTest::newRow("open to every user: emptied and made afresh (state, logs)")
            << int(OpenToAll) << true << int(platform::FolderOutcome::Renewed);
        QTest::newRow("the administration's: kept with its files")
            << int(Administrations) << true << int(platform::FolderOutcome::Kept);
        QTest::newRow("a file in its place: refused")
            << int(AFile) << true << int(platform::FolderOutcome::Refused);
        QTest::newRow("no folder to make it in: refused")
            << int(NoParent) << true << int(platform::FolderOutcome::Refused);
        // Only ever taken over, never emptied: nothing of /proc is removed
        // should the system set the list after all.
        QTest::newRow("a list the system refuses (Wine: a folder of /proc): refused")
            << int(ListRefused) << false << int(platform::FolderOutcome::Refused);
    }
    void serviceFolder()
    {
        QFETCH(int, found);
        QFETCH(bool, renew);
        QFETCH(int, outcome);
        if (!platform::RunsAsMachineAdministration())
            QSKIP("making a folder the Administrators' needs administrator rights (Wine has them)");
        QTemporaryDir dir;
        QString folder = dir.filePath(QStringLiteral("state"));
        const QString planted = folder + QStringLiteral("/_quillonfc.exe");
        const QString plantedInner = folder + QStringLiteral("/inner/x.ini");
        switch (Found(found)) {
        case Missing:
            break;
        case OpenToAll:
            QVERIFY(MakeOpenFolder(folder));
            QVERIFY2(platform::OrdinaryUsersMay(AccessOf(folder), platform::WriteRights),
                     "the folder made open is not");
            QVERIFY(MakeOpenFolder(folder + QStringLiteral("/inner")));
            QVERIFY(WriteFile(planted, "planted") && WriteFile(plantedInner, "planted"));
            break;
        case Administrations:
            QCOMPARE(platform::MakeServiceFolder(folder.toStdString(), true).outcome,
                     platform::FolderOutcome::Made);
            QVERIFY(WriteFile(planted, "the service's"));
            break;
        case AFile:
            QVERIFY(WriteFile(folder, "a file"));
            break;
        case NoParent:
            folder = dir.filePath(QStringLiteral("missing/state"));
            break;
        case ListRefused:
            if (!UnderWine())
                QSKIP("a folder whose list the system refuses is made so under Wine only");
            folder = QStringLiteral("Z:/proc/1");
            QVERIFY(QFileInfo(folder).isDir());
            break;
        }
        const platform::FolderResult result = platform::MakeServiceFolder(folder.toStdString(), renew);
        QCOMPARE(int(result.outcome), outcome);
        const platform::FileAccess after = AccessOf(folder);
        if (result.outcome == platform::FolderOutcome::Refused) {
            QVERIFY(!result.why.empty());
            if (Found(found) == AFile) {
                QCOMPARE(ReadFile(folder), QByteArray("a file"));
                QVERIFY2(QString::fromStdString(result.why).contains(QStringLiteral("not a folder")),
                         result.why.c_str());
            }
            if (Found(found) == NoParent)
                QVERIFY(!QFileInfo::exists(folder));
            if (Found(found) == ListRefused)
                QCOMPARE(result.error, (unsigned long)ERROR_ACCESS_DENIED);
            return;
        }
        QVERIFY(result.why.empty());
        QVERIFY(QFileInfo(folder).isDir());
        QVERIFY2(platform::OnlyAdministrationMayUse(after), "others may still use the folder");
        QVERIFY(!platform::OrdinaryUsersMay(after, platform::ReadRights | platform::WriteRights));
        const bool filesKept = Found(found) == Administrations || !renew;
        QCOMPARE(QFileInfo::exists(planted), filesKept && Found(found) != Missing);
        QCOMPARE(QFileInfo::exists(plantedInner), filesKept && Found(found) == OpenToAll);
        // Made so, it is the administration's at the next start: kept.
        QCOMPARE(platform::MakeServiceFolder(folder.toStdString(), renew).outcome,
                 platform::FolderOutcome::Kept);
    }

    // `quillond run --system` in the real %ProgramData%\Quillon (Wine runs
    // it as an administrator): a state folder every user may change is made
    // afresh before anything goes in, a file in its place stops the run with
    // the refusals' code, and nothing more is made.
    void runTakesOverItsFolders()
    {
        if (!platform::RunsAsMachineAdministration())
            QSKIP("the system service's folders are made with administrator rights (Wine has them)");
        const QString data = QDir::cleanPath(SystemDataFolder());
        if (QFileInfo::exists(data))
            QSKIP("the system service's folder exists; this test makes and removes it");
        const auto removeData = qScopeGuard([&data] { QDir(data).removeRecursively(); });
        const QString state = QDir::cleanPath(SystemStateFolder());
        const QString logs = QDir::cleanPath(SystemLogFolder());
        QVERIFY(QDir().mkpath(data));
        auto run = [](QString& output) {
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(QStringLiteral(QUILLOND), {QStringLiteral("run"), QStringLiteral("--system")});
            if (!p.waitForFinished(60000))
                return -1;
            output = QString::fromUtf8(p.readAll());
            return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        };

        // A file where the state folder goes.
        QVERIFY(WriteFile(state, "not a folder"));
        QString output;
        QCOMPARE(run(output), int(ExitUsage));
        QVERIFY2(output.contains(QDir::toNativeSeparators(state) + QStringLiteral(" is not a folder")),
                 qPrintable(output));
        QVERIFY2(!output.contains(QStringLiteral("No remembered login")), qPrintable(output));
        QCOMPARE(ReadFile(state), QByteArray("not a folder"));
        QVERIFY(!QFileInfo::exists(logs));
        QVERIFY(QFile::remove(state));

        // A state folder every user may change, holding a tunnel client of
        // somebody's: emptied and made afresh, then the run goes on (to the
        // missing login).
        QVERIFY(MakeOpenFolder(state));
        const QString planted = state + QStringLiteral("/_quillonfc.exe");
        QVERIFY(WriteFile(planted, "somebody's program"));
        QCOMPARE(run(output), int(ExitUsage));
        QVERIFY2(output.contains(QStringLiteral("made afresh")), qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("No remembered login")), qPrintable(output));
        QVERIFY(!QFileInfo::exists(planted));
        QVERIFY2(platform::OnlyAdministrationMayUse(AccessOf(state)),
                 "others may still use the state folder");
        QVERIFY2(platform::OnlyAdministrationMayUse(AccessOf(data)), "others may use the service's folder");
        // The logs folder is the service's alone to make.
        QVERIFY(!QFileInfo::exists(logs));
    }
};

QTEST_GUILESS_MAIN(TestWindowsService)
#include "test_windows_service.moc"
