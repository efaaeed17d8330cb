// The Windows platform layer against the system itself: processes started and
// found by name, the hidden child's output through the pipe, the Run value,
// the shell link, the credential store, the machine identity and the TCP
// probe, with Chinese characters and blanks in names and paths.
#include "platform/Autostart.h"
#include "platform/DesktopShortcut.h"
#include "platform/MachineIdentity.h"
#include "platform/Processes.h"
#include "platform/SecretStore.h"
#include "platform/Spawn.h"
#include "platform/SystemProxy.h"
#include "platform/TcpProbe.h"
#include "platform/windows/CommandLine.h"
#include "support/SystemCredentialStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <thread>

// winsock2.h before windows.h, and windows.h before the other system
// headers, which rely on it.
#include <winsock2.h>

#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <shellapi.h>
#include <shlobj.h>

using namespace quillon::platform;

namespace {

// UTF-8 is the form the platform functions take for names and paths.
std::string utf8(const QString& s)
{
    return s.toStdString();
}

// Everything the child writes until the pipe reports its end.
QByteArray readAll(int fd)
{
    // Reads until ReadPipe returns zero or less: the end of the child's output, or an error.
    QByteArray out;
    char buffer[4096];
    long n;
    while ((n = ReadPipe(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, qsizetype(n));
    return out;
}

// Reads a string value straight from the current user's Run key, apart from the code under test.
// Any failure, a missing value included, gives an empty string.
QString runValue(const QString& name)
{
    wchar_t value[2048] = {};
    // RegGetValueW takes and returns the size in bytes, here 4096 for the 2048 wide characters.
    DWORD bytes = sizeof value;
    if (::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                       reinterpret_cast<const wchar_t*>(name.utf16()), RRF_RT_REG_SZ, nullptr, value,
                       &bytes) != ERROR_SUCCESS)
        return {};
    return QString::fromWCharArray(value);
}

// Writes a Run value directly, so a test can plant values that SetAutoStart would not write.
bool writeRunValue(const QString& name, const QString& value)
{
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, nullptr,
                          0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    // The size is in bytes and includes the terminating zero that utf16() provides: "abc" takes (3
    // + 1) * 2 = 8 bytes.
    const bool ok = ::RegSetValueExW(key, reinterpret_cast<const wchar_t*>(name.utf16()), 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(value.utf16()),
                                     DWORD((value.size() + 1) * 2)) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    return ok;
}

// The target a shell link points at, read back through the link object.
QString linkTarget(const QString& linkPath, QString* workFolder)
{
    // Stays empty when creating, querying or loading the link fails, so a missing or broken link
    // compares unequal.
    QString target;
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    // The link is loaded through its IPersistFile interface, with the path in native separators.
    if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                     reinterpret_cast<void**>(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
        SUCCEEDED(file->Load(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(linkPath).utf16()),
                             STGM_READ))) {
        wchar_t path[MAX_PATH * 4] = {};
        // SLGP_RAWPATH returns the stored path without expanding environment variables.
        if (SUCCEEDED(link->GetPath(path, MAX_PATH * 4, nullptr, SLGP_RAWPATH)))
            target = QString::fromWCharArray(path);
        wchar_t folder[MAX_PATH * 4] = {};
        // The working folder is read only when the caller asks for it; otherwise *workFolder stays
        // as it was.
        if (workFolder && SUCCEEDED(link->GetWorkingDirectory(folder, MAX_PATH * 4)))
            *workFolder = QString::fromWCharArray(folder);
    }
    // Each interface that was obtained is released before the CoUninitialize that pairs with the
    // CoInitializeEx above.
    if (file)
        file->Release();
    if (link)
        link->Release();
    ::CoUninitialize();
    return target;
}

} // namespace

// Runs against the real registry, credential store, shell and network of the test machine. Where
// it writes to shared places, the names carry this test's process id.
class TestWindowsPlatform : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void nameCompare_data();
    void nameCompare();
    void commandLineRoundTrip_data();
    void commandLineRoundTrip();
    void hiddenChildOutputThroughPipe();
    void childThatCannotStart();
    void processesFoundAndKilledByName();
    void runValueWrittenAndReadBack();
    void shortcutCreatedAndReplaced();
    void secretsStoredReadAndDeleted();
    void machineIdentity();
    void tcpProbe();
    void systemProxyFromTheUsersSettings();
};

// Unlike the Linux name rule, non-ASCII case folds here. The last row shows that a name is not
// matched by a longer name that starts with it.
void TestWindowsPlatform::nameCompare_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("ascii case") << "QUILLON.EXE"
                                << "quillon.exe" << true;
    QTest::newRow("non-ascii case folds") << "\u00c4PFEL.exe"
                                          << "\u00e4pfel.exe" << true;
    QTest::newRow("chinese and blank") << "\u4ee3\u7406 \u5ba2\u6237.exe"
                                       << "\u4ee3\u7406 \u5ba2\u6237.EXE" << true;
    QTest::newRow("other name") << "\u4ee3\u7406.exe"
                                << "\u5ba2\u6237.exe" << false;
    QTest::newRow("longer") << "quillon.exe"
                            << "quillon.exe2" << false;
}

void TestWindowsPlatform::nameCompare()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(SameFileName(utf8(a), utf8(b)), same);
    // The same pair must also match when a is the last part of a path whose folder has Chinese
    // characters and a blank.
    QCOMPARE(ExeNameMatches(utf8(QStringLiteral("C:\\\u6587\u4ef6 \u5939\\") + a), utf8(b)), same);
}

// The rows cover what a command line must encode: empty arguments, blanks and tabs, double quotes,
// backslashes before a quote and at the end, and non-ASCII text.
void TestWindowsPlatform::commandLineRoundTrip_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("plain") << QStringList{"-c", "frpc.ini"};
    QTest::newRow("empty") << QStringList{"", "x", ""};
    QTest::newRow("blanks") << QStringList{"C:\\Program Files\\a b\\c.ini", "\ttab"};
    QTest::newRow("quotes") << QStringList{"say \"hi\"", "\"", "a\\\"b"};
    QTest::newRow("trailing backslashes") << QStringList{"C:\\dir with blank\\", "x\\\\", "\\"};
    QTest::newRow("chinese") << QStringList{"\u6620\u5c04 \u540d\u79f0", "\u5f20\u4e09"};
}

void TestWindowsPlatform::commandLineRoundTrip()
{
    QFETCH(QStringList, args);
    // argv[0] is a program path with a blank and non-ASCII characters; it is left out of the
    // comparison.
    std::vector<std::wstring> argv{L"C:\\\u7a0b\u5e8f \u76ee\u5f55\\prog.exe"};
    for (const QString& a : args)
        argv.push_back(a.toStdWString());
    const std::wstring line = win::BuildCommandLine(argv);
    int argc = 0;
    // CommandLineToArgvW, the system's own splitter, decides what the built line means; LocalFree
    // releases its array.
    wchar_t** split = ::CommandLineToArgvW(line.c_str(), &argc);
    QVERIFY(split);
    QStringList back;
    for (int i = 1; i < argc; ++i)
        back << QString::fromWCharArray(split[i]);
    ::LocalFree(split);
    // Comparing the count catches empty arguments that vanish and arguments that merge.
    QCOMPARE(argc, int(argv.size()));
    QCOMPARE(back, args);
}

void TestWindowsPlatform::hiddenChildOutputThroughPipe()
{
    // The child itself sits in a folder with Chinese characters and a blank.
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("\u5ba2\u6237 \u7aef"));
    QVERIFY(QDir().mkpath(folder));
    const QString exe = folder + QStringLiteral("/child \u5b50.exe");
    // WINDOWS_CHILD is a helper program that the test runs below in its "args", "exit" and "sleep"
    // modes.
    QVERIFY(QFile::copy(QStringLiteral(WINDOWS_CHILD), exe));

    const QStringList args{QStringLiteral("\u6620\u5c04 \u4e00"), QStringLiteral("say \"hi\""),
                           QStringLiteral("C:\\a b\\")};
    // In "args" mode the child is expected to print each following argument on its own line.
    std::vector<std::string> argv{utf8(exe), "args"};
    for (const QString& a : args)
        argv.push_back(utf8(a));
    SpawnedChild child;
    std::string error;
    QVERIFY2(SpawnWithOutputPipe(argv, child, &error), error.c_str());
    QVERIFY(child.pid > 0 && child.readFd >= 0);
    // The output is read to its end before waiting, since a child blocked on a full pipe would
    // never exit.
    const QByteArray out = readAll(child.readFd);
    WaitForExitUnreaped(child.pid);
    QCOMPARE(ReapExitCode(child.pid), 0u);
    ClosePipe(child.readFd);
    // Three arguments give three lines, each ending in a newline, so the quotes, the blanks and
    // the trailing backslash must all come through unchanged.
    QCOMPARE(QString::fromUtf8(out), args.join(QLatin1Char('\n')) + QLatin1Char('\n'));

    // The exit code comes through; a killed child reads as exit code 0.
    QVERIFY(SpawnWithOutputPipe({utf8(exe), "exit", "7"}, child));
    // Drained and discarded; only the exit code 7 matters.
    readAll(child.readFd);
    WaitForExitUnreaped(child.pid);
    QCOMPARE(ReapExitCode(child.pid), 7u);
    ClosePipe(child.readFd);

    QVERIFY(SpawnWithOutputPipe({utf8(exe), "sleep"}, child));
    char ready[6];
    // Six bytes from the sleeping child show that it has started before it is killed.
    QCOMPARE(ReadPipe(child.readFd, ready, sizeof ready), 6L);
    QVERIFY(KillProcess(child.pid));
    WaitForExitUnreaped(child.pid);
    // Nothing more arrives after the kill.
    QCOMPARE(readAll(child.readFd), QByteArray());
    QCOMPARE(ReapExitCode(child.pid), 0u);
    ClosePipe(child.readFd);
}

void TestWindowsPlatform::childThatCannotStart()
{
    QTemporaryDir dir;
    SpawnedChild child;
    std::string error;
    // A missing program fails, fills in an error text and leaves readFd at -1.
    QVERIFY(!SpawnWithOutputPipe({utf8(dir.filePath(QStringLiteral("\u4e0d\u5b58\u5728 missing.exe")))},
                                 child, &error));
    QVERIFY(!error.empty());
    QCOMPARE(child.readFd, -1);
    // An empty argument list fails too.
    QVERIFY(!SpawnWithOutputPipe({}, child, &error));
}

void TestWindowsPlatform::processesFoundAndKilledByName()
{
    QTemporaryDir dir;
    // A Chinese name with a blank, made unique by this test's process id.
    const QString name =
        QStringLiteral("\u8fdb\u7a0b Sleeper-%1.exe").arg(QCoreApplication::applicationPid());
    const QString exe = dir.filePath(name);
    QVERIFY(QFile::copy(QStringLiteral(WINDOWS_CHILD), exe));
    // The lower-case name here and the upper-case name below check the case folding on real
    // processes.
    const std::string lower = utf8(name.toLower());
    QCOMPARE(GetProcessCountByName(lower), 0);

    SpawnedChild a, b;
    QVERIFY(SpawnWithOutputPipe({utf8(exe), "sleep"}, a));
    QVERIFY(SpawnWithOutputPipe({utf8(exe), "sleep"}, b));
    QCOMPARE(GetProcessCountByName(lower), 2);
    QVERIFY(IsProcessRunning(utf8(name.toUpper())));
    // Started by this user: its token's user is ours.
    QVERIFY(IsOwnUsersProcess(a.pid));
    QVERIFY(IsProcessRunningForThisUser(lower));
    bool listed = false;
    // The walk must list the child under its exact file name, letter case and Chinese characters
    // included.
    for (const ProcessEntry& p : ListProcesses())
        listed = listed || (p.pid == a.pid && QString::fromStdString(p.exeName) == name);
    QVERIFY2(listed, "the walk names the child by its Chinese file name");

    // After the kill by name, each child is waited for and reaped, reads as exit code 0, and has
    // its pipe closed.
    KillProcessByName(lower);
    for (SpawnedChild* c : {&a, &b}) {
        WaitForExitUnreaped(c->pid);
        QCOMPARE(ReapExitCode(c->pid), 0u);
        ClosePipe(c->readFd);
    }
    QCOMPARE(GetProcessCountByName(lower), 0);
    QVERIFY(!IsProcessRunningForThisUser(lower));
    QVERIFY(IsOwnUsersProcess(CurrentProcessId()));

    // The running test finds itself by its own file name (the snapshot holds
    // bare names, no folders).
    const QString self = QString::fromStdString(CurrentExecutablePath());
    // CurrentExecutablePath uses native backslashes; once converted, it equals Qt's own path of
    // this test.
    QCOMPARE(QDir::fromNativeSeparators(self), QCoreApplication::applicationFilePath());
    QVERIFY(GetProcessCountByName(utf8(QFileInfo(self).fileName())) >= 1);
}

void TestWindowsPlatform::runValueWrittenAndReadBack()
{
    // The value name has non-ASCII characters, a blank and this test's process id, so no other
    // entry in the shared Run key is touched.
    const QString name = QStringLiteral("Quillon \u6d4b\u8bd5 %1").arg(QCoreApplication::applicationPid());
    const QString exe = QString::fromStdString(CurrentExecutablePath());
    // No value of that name exists before the test.
    QVERIFY(!IsAutoStartSet(utf8(name)));

    QVERIFY(SetAutoStart(utf8(name), true));
    QVERIFY(IsAutoStartSet(utf8(name)));
    // Quoted, so that a blank in the path cannot start another program.
    QCOMPARE(runValue(name), QLatin1Char('"') + exe + QLatin1Char('"'));
    // Writing it again over the existing value succeeds.
    QVERIFY(SetAutoStart(utf8(name), true));

    // A value naming another program does not count as set.
    QVERIFY(writeRunValue(name, QStringLiteral("\"C:\\other\\quillon.exe\"")));
    // A quoted value naming another executable is not this program's.
    QVERIFY(!IsAutoStartSet(utf8(name)));
    // An unquoted value naming this program does.
    QVERIFY(writeRunValue(name, exe));
    // Reading therefore accepts this path both with and without quotes.
    QVERIFY(IsAutoStartSet(utf8(name)));

    QVERIFY(SetAutoStart(utf8(name), false));
    QVERIFY(!IsAutoStartSet(utf8(name)));
    // After removal the value is gone from the key.
    QCOMPARE(runValue(name), QString());
    // Removing a missing value is no failure.
    QVERIFY(SetAutoStart(utf8(name), false));
}

void TestWindowsPlatform::shortcutCreatedAndReplaced()
{
    QTemporaryDir dir;
    // The desktop folder does not exist yet, so the call is expected to create it; its name holds
    // Chinese characters and a blank.
    const QString desktop = dir.filePath(QStringLiteral("\u684c\u9762 folder"));
    const QString name = QStringLiteral("Quillon \u5feb\u6377");
    const QString link = desktop + QLatin1Char('/') + name + QStringLiteral(".lnk");
    const QString exe = QString::fromStdString(CurrentExecutablePath());

    QVERIFY(CreateDesktopShortcut(utf8(desktop), utf8(name)));
    QVERIFY(QFile::exists(link));
    QString folder;
    QCOMPARE(linkTarget(link, &folder), exe);
    // The working folder is the executable's folder without the trailing backslash, cut at the
    // last backslash of the native path.
    QCOMPARE(folder, exe.left(exe.lastIndexOf(QLatin1Char('\\'))));

    // An existing link of that name is replaced.
    QFile junk(link);
    // The link file is overwritten with junk, which the next call must replace with a real link.
    QVERIFY(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
    junk.write("not a link");
    junk.close();
    QVERIFY(CreateDesktopShortcut(utf8(desktop), utf8(name)));
    QCOMPARE(linkTarget(link, nullptr), exe);

    // A desktop folder that cannot be made (a file stands in its way) fails.
    const QString blocked = dir.filePath(QStringLiteral("file"));
    QFile block(blocked);
    QVERIFY(block.open(QIODevice::WriteOnly));
    block.close();
    // A path under a plain file cannot become a folder, so creation fails.
    QVERIFY(!CreateDesktopShortcut(utf8(blocked + QStringLiteral("/sub")), utf8(name)));
}

void TestWindowsPlatform::secretsStoredReadAndDeleted()
{
    // A service name unique to this run, so secrets of other runs or programs are not read.
    const std::string service =
        utf8(QStringLiteral("Quillon-test-%1").arg(QCoreApplication::applicationPid()));
    const std::string account = utf8(QStringLiteral("\u5f20\u4e09 user"));
    std::string secret;
    // With nothing stored yet the result is NotFound, not an error.
    QCOMPARE(ReadSecret(service, account, secret), SecretRead::NotFound);
    QVERIFY(WriteSecret(service, account, utf8(QStringLiteral("first \u5bc6\u7801"))));
    // A second write under the same service and account replaces the first.
    QVERIFY(WriteSecret(service, account, utf8(QStringLiteral("second \u5bc6\u7801"))));
    QCOMPARE(ReadSecret(service, account, secret), SecretRead::Found);
    QCOMPARE(QString::fromStdString(secret), QStringLiteral("second \u5bc6\u7801"));
    // Another account of the same service is another secret.
    QCOMPARE(ReadSecret(service, "other", secret), SecretRead::NotFound);

    // The program's store over the same calls.
    quillon::SystemCredentialStore store(QString::fromStdString(service));
    QString password;
    QCOMPARE(store.ReadPassword(QString::fromStdString(account), password),
             quillon::CredentialStore::ReadResult::Found);
    QCOMPARE(password, QStringLiteral("second \u5bc6\u7801"));
    QVERIFY(store.WritePassword(QStringLiteral("li si"), QStringLiteral("p")));
    QCOMPARE(store.ReadPassword(QStringLiteral("li si"), password),
             quillon::CredentialStore::ReadResult::Found);
    QCOMPARE(password, QStringLiteral("p"));

    QVERIFY(DeleteSecret(service, account));
    QVERIFY(DeleteSecret(service, "li si"));
    QCOMPARE(ReadSecret(service, account, secret), SecretRead::NotFound);
    // Deleting a secret that is no longer there still reports success.
    QVERIFY(DeleteSecret(service, account));
}

void TestWindowsPlatform::machineIdentity()
{
    // The serial of the system drive, as the volume call reports it for C:\.
    const std::optional<std::uint32_t> serial = RootVolumeSerial();
    QVERIFY(serial.has_value());
    DWORD direct = 0;
    // The expected value comes straight from the volume call for C:\.
    QVERIFY(::GetVolumeInformationW(L"C:\\", nullptr, 0, &direct, nullptr, nullptr, nullptr, 0));
    QCOMPARE(*serial, std::uint32_t(direct));
    // MachineDriveSerial is that number in the text form FormatVolumeSerial gives.
    QCOMPARE(MachineDriveSerial(), FormatVolumeSerial(*serial));

    // The computer name the system gives every program in its environment.
    const QString name = QString::fromStdString(MachineComputerName());
    QVERIFY(!name.isEmpty());
    // Only the first 15 characters of COMPUTERNAME are compared.
    QCOMPARE(name, qEnvironmentVariable("COMPUTERNAME").left(15));

    // The first adapter's address, when the system lists one with an address.
    const std::string mac = MachineMac();
    const std::vector<NetworkAdapter> adapters = ListNetworkAdapters();
    // MachineMac must equal what SelectAdapterMac picks from the listed adapters; an empty result
    // means no adapter qualified.
    QCOMPARE(mac, SelectAdapterMac(adapters));
    if (mac.empty())
        QSKIP("no adapter with a hardware address here");
    // Six pairs of upper-case hex digits joined by dashes, such as 00-1A-2B-3C-4D-5E.
    QVERIFY(QRegularExpression(QStringLiteral("^([0-9A-F]{2}-){5}[0-9A-F]{2}$"))
                .match(QString::fromStdString(mac))
                .hasMatch());
}

namespace {

// Winsock started and a socket listening on 127.0.0.1 at a port the system
// chose; listener stays INVALID_SOCKET when that failed.
void ListenOnLoopback(SOCKET& listener, int& port)
{
    // Every call starts Winsock; the caller balances it with WSACleanup.
    WSADATA data;
    QCOMPARE(::WSAStartup(MAKEWORD(2, 2), &data), 0);
    listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    QVERIFY(listener != INVALID_SOCKET);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0 in the address, so bind lets the system pick a free port. getsockname reads
    // it back, and ntohs converts it from network order.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    QCOMPARE(::listen(listener, 4), 0);
    int length = sizeof address;
    QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port = ntohs(address.sin_port);
}

} // namespace

void TestWindowsPlatform::tcpProbe()
{
    SOCKET listener = INVALID_SOCKET;
    int port = 0;
    ListenOnLoopback(listener, port);
    // A QCOMPARE or QVERIFY inside the helper returns only from the helper, so the test checks for
    // a failure here before using the socket.
    if (QTest::currentTestFailed())
        return;

    // Both the address and the name localhost reach the listener within three seconds.
    QVERIFY(TcpConnectWithin("127.0.0.1", port, 3000));
    QVERIFY(TcpConnectWithin("localhost", port, 3000));
    ::closesocket(listener);
    // With the listener closed, the connection is refused.
    QVERIFY(!TcpConnectWithin("127.0.0.1", port, 3000));
    // A name under .invalid cannot resolve, so the probe fails within its second.
    QVERIFY(!TcpConnectWithin("\u4e0d\u5b58\u5728.invalid", port, 1000));
    // Port 0 cannot be connected to.
    QVERIFY(!TcpConnectWithin("127.0.0.1", 0, 1000));
    ::WSACleanup();
}

namespace {

// The current user's Internet settings as the system keeps them: a binary
// value with flags and the proxy, bypass and script address, each after its
// length.
void WriteConnectionSettings(DWORD flags, const std::string& proxy, const std::string& bypass,
                             const std::string& script)
{
    // The blob holds three DWORDs, then the proxy, bypass and script texts, each as a DWORD length
    // followed by its bytes without a terminator, then 32 zero bytes. A proxy of "ab", for
    // instance, adds 02 00 00 00 'a' 'b'.
    std::string blob;
    const auto putDword = [&blob](DWORD v) { blob.append(reinterpret_cast<const char*>(&v), sizeof v); };
    putDword(0x46);
    putDword(1);
    putDword(flags);
    for (const std::string* text : {&proxy, &bypass, &script}) {
        putDword(DWORD(text->size()));
        blob += *text;
    }
    blob.append(32, '\0');
    HKEY key = nullptr;
    // This writes the current user's real setting; the test writes a direct setting back at its
    // end.
    QCOMPARE(RegCreateKeyExW(HKEY_CURRENT_USER,
                             L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections",
                             0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
             LONG(ERROR_SUCCESS));
    QCOMPARE(RegSetValueExW(key, L"DefaultConnectionSettings", 0, REG_BINARY,
                            reinterpret_cast<const BYTE*>(blob.data()), DWORD(blob.size())),
             LONG(ERROR_SUCCESS));
    RegCloseKey(key);
}

} // namespace

void TestWindowsPlatform::systemProxyFromTheUsersSettings()
{
    // A fixed proxy per scheme with its bypass list, as the settings page
    // writes it.
    WriteConnectionSettings(0x1 | 0x2, "http=10.9.9.9:8081;https=10.9.9.8:3128", "<local>;*.corp", {});
    // The query is for an https URL, yet the per-scheme list comes back as written, not cut to its
    // https entry.
    SystemProxySetting setting = SystemProxyFor("https://relay.example.com/");
    QVERIFY(setting.found);
    QCOMPARE(QString::fromStdString(setting.proxyList),
             QStringLiteral("http=10.9.9.9:8081;https=10.9.9.8:3128"));
    QCOMPARE(QString::fromStdString(setting.bypassList), QStringLiteral("<local>;*.corp"));

    // Direct: nothing found.
    WriteConnectionSettings(0x1, {}, {}, {});
    QVERIFY(!SystemProxyFor("https://relay.example.com/").found);

    // A proxy script served on loopback decides per host.
    SOCKET listener = INVALID_SOCKET;
    int port = 0;
    ListenOnLoopback(listener, port);
    if (QTest::currentTestFailed())
        return;
    // Serves the same script to every connection until accept fails, which happens once the
    // listener is closed after both queries.
    std::thread server([listener] {
        const std::string script = "function FindProxyForURL(url, host) {\n"
                                   "  if (dnsDomainIs(host, \".corp\")) return \"DIRECT\";\n"
                                   "  return \"PROXY 10.7.7.7:8888; DIRECT\";\n"
                                   "}\n";
        const std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\n"
                                   "Content-Length: " +
                                   std::to_string(script.size()) + "\r\n\r\n" + script;
        // The script is fetched once and kept for a while.
        for (;;) {
            const SOCKET c = ::accept(listener, nullptr, nullptr);
            if (c == INVALID_SOCKET)
                return;
            // The request is read once and its content is not used.
            char request[2048];
            ::recv(c, request, sizeof request, 0);
            ::send(c, answer.data(), int(answer.size()), 0);
            ::closesocket(c);
        }
    });
    const std::string scriptUrl = "http://127.0.0.1:" + std::to_string(port) + "/proxy.pac";
    // Points the settings at the script on the loopback server.
    WriteConnectionSettings(0x1 | 0x4, {}, {}, scriptUrl);
    setting = SystemProxyFor("https://relay.example.com/");
    // Both queries run while the server is still up; for the relay.corp host the script answers
    // DIRECT.
    const SystemProxySetting corp = SystemProxyFor("https://relay.corp/");
    ::closesocket(listener);
    // Closing the listener ends the server loop, so join returns.
    server.join();
    ::WSACleanup();
    // The direct setting is written back before the checks, so a failing check does not leave the
    // script address in place.
    WriteConnectionSettings(0x1, {}, {}, {});
    QVERIFY(setting.found);
    QCOMPARE(QString::fromStdString(setting.proxyList), QStringLiteral("10.7.7.7:8888"));
    // A DIRECT answer counts as no proxy found.
    QVERIFY(!corp.found);
}

QTEST_GUILESS_MAIN(TestWindowsPlatform)
#include "test_windows_platform.moc"
