// The rules the Windows service applies to access lists before it trusts a
// file or folder, over lists written out here: they are plain data, so they
// are tested on every system (Windows reads the real lists, see
// test_windows_service).
#include "platform/AccessRules.h"

#include <QTest>

using namespace quillon::platform;

Q_DECLARE_METATYPE(FileAccess)

namespace {

const std::string System = "S-1-5-18";
const std::string Administrators = "S-1-5-32-544";
const std::string TrustedInstaller = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
const std::string Everyone = "S-1-1-0";
const std::string Users = "S-1-5-32-545";
const std::string AuthenticatedUsers = "S-1-5-11";
const std::string SomeUser = "S-1-5-21-1004336348-1177238915-682003330-1001";
// Full control, read and execute, and modify (read, write, delete), as the
// file functions' masks.
constexpr std::uint32_t Full = 0x1f01ff;
constexpr std::uint32_t ReadExecute = 0x1200a9;
constexpr std::uint32_t Modify = 0x1301bf;
constexpr std::uint32_t GenericWrite = 0x40000000;

FileAccess access(const std::string& owner, std::vector<AccessEntry> entries)
{
    FileAccess a;
    a.known = true;
    a.owner = owner;
    a.entries = std::move(entries);
    return a;
}

FileAccess unrestricted()
{
    FileAccess a = access(Administrators, {});
    a.unrestricted = true;
    return a;
}

} // namespace

class TestAccessRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Who the rules trust and who they count as every user.
    void principals()
    {
        for (const std::string& sid : {System, Administrators, TrustedInstaller})
            QVERIFY2(IsMachineAdministration(sid) && !IsOrdinaryUsersGroup(sid), sid.c_str());
        for (const std::string& sid : {Everyone, Users, AuthenticatedUsers, std::string("S-1-5-4")})
            QVERIFY2(IsOrdinaryUsersGroup(sid) && !IsMachineAdministration(sid), sid.c_str());
        QVERIFY(!IsOrdinaryUsersGroup(SomeUser) && !IsMachineAdministration(SomeUser));
    }

    void ordinaryUsers_data()
    {
        QTest::addColumn<FileAccess>("list");
        QTest::addColumn<bool>("mayRead");
        QTest::addColumn<bool>("mayWrite");
        QTest::newRow("SYSTEM and Administrators only")
            << access(Administrators, {{System, Full, true}, {Administrators, Full, true}}) << false << false;
        QTest::newRow("Users may read and run (Program Files)")
            << access(TrustedInstaller, {{System, Full, true}, {Users, ReadExecute, true}}) << true << false;
        QTest::newRow("Everyone may read (Wine's list of a 0644 file)")
            << access(SomeUser, {{System, Full, true}, {SomeUser, Full, true}, {Everyone, ReadExecute, true}})
            << true << false;
        QTest::newRow("Authenticated Users may modify")
            << access(Administrators, {{AuthenticatedUsers, Modify, true}}) << true << true;
        QTest::newRow("Users get generic write")
            << access(Administrators, {{Users, GenericWrite, true}}) << false << true;
        QTest::newRow("one user, not a group: not every user")
            << access(SomeUser, {{SomeUser, Full, true}}) << false << false;
        QTest::newRow("a denying entry is no grant")
            << access(Administrators, {{Everyone, Full, false}}) << false << false;
        QTest::newRow("no list at all: everybody everything") << unrestricted() << true << true;
        QTest::newRow("unreadable list: unknown, no grant") << FileAccess{} << false << false;
    }
    void ordinaryUsers()
    {
        QFETCH(FileAccess, list);
        QFETCH(bool, mayRead);
        QFETCH(bool, mayWrite);
        QCOMPARE(OrdinaryUsersMay(list, ReadRights), mayRead);
        QCOMPARE(OrdinaryUsersMay(list, WriteRights), mayWrite);
    }

    // Whom a LocalSystem service may trust with its program's folder.
    void onlyAdministration_data()
    {
        QTest::addColumn<FileAccess>("list");
        QTest::addColumn<bool>("only");
        QTest::newRow("Administrators' folder, Users read")
            << access(Administrators,
                      {{System, Full, true}, {Administrators, Full, true}, {Users, ReadExecute, true}})
            << true;
        QTest::newRow("TrustedInstaller's folder")
            << access(TrustedInstaller, {{TrustedInstaller, Full, true}, {System, Modify, true}}) << true;
        QTest::newRow("a user's folder (LOCALAPPDATA)")
            << access(SomeUser, {{System, Full, true}, {Administrators, Full, true}, {SomeUser, Full, true}})
            << false;
        QTest::newRow("Administrators' folder a user may change")
            << access(Administrators, {{System, Full, true}, {SomeUser, Modify, true}}) << false;
        QTest::newRow("Administrators' folder Users may change")
            << access(Administrators, {{Administrators, Full, true}, {Users, Modify, true}}) << false;
        QTest::newRow("a user may only read")
            << access(Administrators, {{Administrators, Full, true}, {SomeUser, ReadExecute, true}}) << true;
        QTest::newRow("no list") << unrestricted() << false;
        QTest::newRow("unknown") << FileAccess{} << false;
    }
    void onlyAdministration()
    {
        QFETCH(FileAccess, list);
        QFETCH(bool, only);
        QCOMPARE(OnlyAdministrationMayChange(list), only);
    }

    void insideFolder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("inside");
        const QString pf = QStringLiteral("C:\\Program Files");
        QTest::newRow("inside") << QStringLiteral("C:\\Program Files\\Quillon\\quillond.exe") << pf << true;
        QTest::newRow("other case, other separators")
            << QStringLiteral("c:/PROGRAM FILES/Quillon/quillond.exe") << pf << true;
        QTest::newRow("the folder itself, trailing separator")
            << QStringLiteral("C:\\Program Files\\") << pf << true;
        QTest::newRow("a name that only starts the same")
            << QStringLiteral("C:\\Program Files Evil\\quillond.exe") << pf << false;
        QTest::newRow("out again through ..")
            << QStringLiteral("C:\\Program Files\\..\\Users\\x\\quillond.exe") << pf << false;
        QTest::newRow(". parts") << QStringLiteral("C:\\.\\Program Files\\.\\q.exe") << pf << true;
        QTest::newRow("another drive") << QStringLiteral("D:\\Program Files\\q.exe") << pf << false;
        QTest::newRow("a user's folder")
            << QStringLiteral("C:\\Users\\x\\AppData\\Local\\Programs\\Quillon\\quillond.exe") << pf << false;
        QTest::newRow("an empty folder is no folder") << QStringLiteral("C:\\q.exe") << QString() << false;
    }
    void insideFolder()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(bool, inside);
        QCOMPARE(IsInsideFolder(path.toStdString(), folder.toStdString()), inside);
    }
};

QTEST_GUILESS_MAIN(TestAccessRules)
#include "test_access_rules.moc"
