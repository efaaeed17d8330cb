// The Windows service's own pieces against the system (Wine in CI): its
// control handler driven as the service control manager calls it (Wine's
// manager never sends a shutdown), the password protected with DPAPI for the
// machine, and the access list its files get.
#include "daemon/ProtectedPasswordFile.h"
#include "daemon/SignalWatcher.h"
#include "daemon/windows/WindowsService.h"
#include "platform/MachineProtection.h"
#include "support/IniFile.h"
#include "support/RememberedLogin.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <windows.h>

using namespace quillon;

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
};

QTEST_GUILESS_MAIN(TestWindowsService)
#include "test_windows_service.moc"
