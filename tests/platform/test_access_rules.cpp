// The rules the Windows service applies to access lists before it trusts a
// file or folder, over lists written out here: they are plain data, so they
// are tested on every system (Windows reads the real lists, see
// test_windows_service).
#include "platform/AccessRules.h"

#include <QTest>

using namespace quillon::platform;

// Registers both types so they can be used as QTest data columns in the _data functions.
Q_DECLARE_METATYPE(FileAccess)
Q_DECLARE_METATYPE(std::vector<FileAccess>)

namespace {

const std::string System = "S-1-5-18";
const std::string Administrators = "S-1-5-32-544";
const std::string TrustedInstaller = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
const std::string Everyone = "S-1-1-0";
const std::string Users = "S-1-5-32-545";
const std::string AuthenticatedUsers = "S-1-5-11";
// A single account rather than a group. principals checks that it counts neither as the machine's
// administration nor as every user.
const std::string SomeUser = "S-1-5-21-1004336348-1177238915-682003330-1001";
// Domain Users of a domain: a group, but not the machine's administration.
const std::string DomainUsers = "S-1-5-21-3623811015-3361044348-30300820-513";
// Seen as a folder-only entry it is a fault (programPath), while as a handed-down entry the
// standard folders carry it without fault.
const std::string CreatorOwner = "S-1-3-0";
// The rows judge it by the list's owner: with the Administrators as owner it passes, with a user
// as owner it is a fault.
const std::string OwnerRights = "S-1-3-4";
const std::string AllApplicationPackages = "S-1-15-2-1";
// Full control, read and execute, and modify (read, write, delete), as the
// file functions' masks.
constexpr std::uint32_t Full = 0x1f01ff;
constexpr std::uint32_t ReadExecute = 0x1200a9;
constexpr std::uint32_t Modify = 0x1301bf;
// The generic masks count as the rights they stand for. Users with GenericWrite count as able to
// write but not to read (ordinaryUsers).
constexpr std::uint32_t GenericWrite = 0x40000000;
constexpr std::uint32_t GenericAll = 0x10000000;
constexpr std::uint32_t GenericReadExecute = 0xa0000000;
// Single rights of a folder: add file, add subfolder, delete child; of any
// file: delete, change the list, take ownership.
constexpr std::uint32_t AddFile = 0x2;
constexpr std::uint32_t AddFolder = 0x4;
// On a folder above the program, this right is enough to remove the next element on the way (the
// "delete what Program Files holds" row).
constexpr std::uint32_t DeleteChild = 0x40;
constexpr std::uint32_t Delete = 0x10000;
constexpr std::uint32_t ChangeList = 0x40000;
constexpr std::uint32_t TakeOwnership = 0x80000;

// An entry only handed down to what a folder holds.
AccessEntry handedDown(const std::string& sid, std::uint32_t mask)
{
    // The third field true makes it a grant. The fourth marks it as applying only to what the
    // folder holds, so the folder itself is unaffected.
    return {sid, mask, true, true};
}

// known is set so the rules read the entries. A default FileAccess{} is the unreadable list that
// the rows expect to be refused.
FileAccess access(const std::string& owner, std::vector<AccessEntry> entries)
{
    FileAccess a;
    a.known = true;
    a.owner = owner;
    a.entries = std::move(entries);
    return a;
}

// No list at all. The rows treat it as granting every right to everybody, and ProgramPathFault
// names Everyone for it.
FileAccess unrestricted()
{
    FileAccess a = access(Administrators, {});
    a.unrestricted = true;
    return a;
}

// The lists of a program installed by an administrator into C:\Program
// Files\Quillon Service on a Windows left as it comes: what each element on
// the way shows, the program first, up to C:\.
FileAccess standardProgram()
{
    // Only SYSTEM and the Administrators may change the program, while Users and packages may only
    // read and run it.
    return access(Administrators, {{System, Full, true},
                                   {Administrators, Full, true},
                                   {Users, ReadExecute, true},
                                   {AllApplicationPackages, ReadExecute, true}});
}
// Its two handed-down entries, CREATOR OWNER and Users, touch only what the folder holds, so the
// folder itself is still one only the administration may change.
FileAccess standardProgramFolder()
{
    return access(Administrators, {{TrustedInstaller, Full, true},
                                   {System, Full, true},
                                   {Administrators, Full, true},
                                   {Users, ReadExecute, true},
                                   {AllApplicationPackages, ReadExecute, true},
                                   handedDown(CreatorOwner, GenericAll),
                                   handedDown(Users, GenericReadExecute)});
}
// TrustedInstaller owns it, and SYSTEM and the Administrators hold only Modify on it. The rows
// accept this as administration too.
FileAccess standardProgramFiles()
{
    return access(TrustedInstaller, {{TrustedInstaller, Full, true},
                                     handedDown(TrustedInstaller, GenericAll),
                                     {System, Modify, true},
                                     handedDown(System, GenericAll),
                                     {Administrators, Modify, true},
                                     handedDown(Administrators, GenericAll),
                                     {Users, ReadExecute, true},
                                     handedDown(Users, GenericReadExecute),
                                     handedDown(CreatorOwner, GenericAll),
                                     {AllApplicationPackages, ReadExecute, true}});
}
// C:\ lets every signed-in user make folders of their own in it (add
// subfolder on C:\ itself) and hands them the right to change what they make.
FileAccess standardRoot()
{
    return access(TrustedInstaller, {{Administrators, Full, true},
                                     {System, Full, true},
                                     {Users, ReadExecute, true},
                                     handedDown(AuthenticatedUsers, Modify),
                                     {AuthenticatedUsers, AddFolder, true},
                                     handedDown(CreatorOwner, GenericAll)});
}
// Order matters: index 0 is the program and each later index is the folder holding the one before.
// programPath's index column counts in this order.
std::vector<FileAccess> standardChain()
{
    return {standardProgram(), standardProgramFolder(), standardProgramFiles(), standardRoot()};
}

// The standard chain with element i replaced.
std::vector<FileAccess> chainWith(std::size_t i, FileAccess element)
{
    // Built fresh on each call, so changing one row's chain never touches another row.
    std::vector<FileAccess> chain = standardChain();
    chain[i] = std::move(element);
    return chain;
}

// The standard chain with an entry added to element i.
std::vector<FileAccess> chainAdding(std::size_t i, AccessEntry entry)
{
    // Appended after the existing entries, so any entry already there stays ahead of the new one.
    std::vector<FileAccess> chain = standardChain();
    chain[i].entries.push_back(std::move(entry));
    return chain;
}

} // namespace

class TestAccessRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Who the rules trust and who they count as every user.
    void principals()
    {
        // Each of the three must be administration and must not count as every user.
        for (const std::string& sid : {System, Administrators, TrustedInstaller})
            QVERIFY2(IsMachineAdministration(sid) && !IsOrdinaryUsersGroup(sid), sid.c_str());
        // The fourth SID, written only as a literal here, is expected to count as every user too.
        for (const std::string& sid : {Everyone, Users, AuthenticatedUsers, std::string("S-1-5-4")})
            QVERIFY2(IsOrdinaryUsersGroup(sid) && !IsMachineAdministration(sid), sid.c_str());
        // A single account is neither, so a grant to it alone never counts as one to all users.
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
        // Everyone counts for ordinary users just as Users does, so a file readable by Everyone
        // may be read by every user.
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
        // A grant that is only handed down gives nothing on the folder itself, so this list gives
        // ordinary users neither read nor write.
        QTest::newRow("a grant only handed down is none on the folder itself")
            << access(Administrators, {{System, Full, true}, handedDown(Users, Full)}) << false << false;
        // An absent list grants everything, while an unreadable one is taken as granting nothing,
        // not as granting everything.
        QTest::newRow("no list at all: everybody everything") << unrestricted() << true << true;
        QTest::newRow("unreadable list: unknown, no grant") << FileAccess{} << false << false;
    }
    void ordinaryUsers()
    {
        QFETCH(FileAccess, list);
        QFETCH(bool, mayRead);
        QFETCH(bool, mayWrite);
        // Each list is checked twice with the same function, once with each set of rights, which
        // shows read and write are judged independently.
        QCOMPARE(OrdinaryUsersMay(list, ReadRights), mayRead);
        QCOMPARE(OrdinaryUsersMay(list, WriteRights), mayWrite);
    }

    // Whom a LocalSystem service may trust with its program's folder.
    void onlyAdministration_data()
    {
        // Only who may change the list matters here, so read grants to anyone pass, as the "a user
        // may only read" row shows.
        QTest::addColumn<FileAccess>("list");
        QTest::addColumn<bool>("only");
        QTest::newRow("Administrators' folder, Users read")
            << access(Administrators,
                      {{System, Full, true}, {Administrators, Full, true}, {Users, ReadExecute, true}})
            << true;
        QTest::newRow("TrustedInstaller's folder")
            << access(TrustedInstaller, {{TrustedInstaller, Full, true}, {System, Modify, true}}) << true;
        // The owner alone decides: the entries are harmless, but a folder owned by a user is
        // refused.
        QTest::newRow("a user's folder (LOCALAPPDATA)")
            << access(SomeUser, {{System, Full, true}, {Administrators, Full, true}, {SomeUser, Full, true}})
            << false;
        QTest::newRow("Administrators' folder a user may change")
            << access(Administrators, {{System, Full, true}, {SomeUser, Modify, true}}) << false;
        QTest::newRow("Administrators' folder Users may change")
            << access(Administrators, {{Administrators, Full, true}, {Users, Modify, true}}) << false;
        QTest::newRow("a user may only read")
            << access(Administrators, {{Administrators, Full, true}, {SomeUser, ReadExecute, true}}) << true;
        // Both an absent list and an unreadable one are refused.
        QTest::newRow("no list") << unrestricted() << false;
        QTest::newRow("unknown") << FileAccess{} << false;
    }
    void onlyAdministration()
    {
        QFETCH(FileAccess, list);
        QFETCH(bool, only);
        QCOMPARE(OnlyAdministrationMayChange(list), only);
    }

    // A folder of the service's own, or its settings file: nobody else may
    // do anything with it, not even with what is made in it from now on.
    void onlyAdministrationUses_data()
    {
        // Stricter than onlyAdministration: any grant to anyone else fails it, even read only or
        // handed down. Denying entries are ignored, and an empty list passes when the owner is the
        // administration.
        QTest::addColumn<FileAccess>("list");
        QTest::addColumn<bool>("only");
        QTest::newRow("as the service makes it")
            << access(Administrators, {{System, Full, true}, {Administrators, Full, true}}) << true;
        QTest::newRow("SYSTEM's, an empty list") << access(System, {}) << true;
        QTest::newRow("OWNER RIGHTS for the Administrators")
            << access(Administrators, {{OwnerRights, Full, true}}) << true;
        QTest::newRow("denied to Everyone")
            << access(Administrators, {{Everyone, Full, false}, {System, Full, true}}) << true;
        // This exact list passes OnlyAdministrationMayChange (the "Administrators' folder, Users
        // read" row) but fails here, because Users may read.
        QTest::newRow("Users may read (ProgramData's own)")
            << access(Administrators, {{System, Full, true}, {Users, ReadExecute, true}}) << false;
        QTest::newRow("a user may read")
            << access(Administrators, {{System, Full, true}, {SomeUser, ReadExecute, true}}) << false;
        QTest::newRow("handed down to Users only")
            << access(Administrators, {{System, Full, true}, handedDown(Users, AddFile)}) << false;
        // Handed-down entries count too, since they cover what is made in the folder later.
        QTest::newRow("CREATOR OWNER, handed down")
            << access(Administrators, {{System, Full, true}, handedDown(CreatorOwner, GenericAll)}) << false;
        QTest::newRow("OWNER RIGHTS of a user's folder")
            << access(SomeUser, {{OwnerRights, ReadExecute, true}}) << false;
        QTest::newRow("a user's, however listed")
            << access(SomeUser, {{System, Full, true}, {Administrators, Full, true}}) << false;
        QTest::newRow("no list") << unrestricted() << false;
        QTest::newRow("unknown") << FileAccess{} << false;
    }
    void onlyAdministrationUses()
    {
        QFETCH(FileAccess, list);
        QFETCH(bool, only);
        QCOMPARE(OnlyAdministrationMayUse(list), only);
    }

    // The way from the root to a program that would run as LocalSystem.
    // index: the element at fault (0 the program, 1 its folder, 2 Program
    // Files, 3 C:\), -1 none; who: the SID the fault names.
    void programPath_data()
    {
        // who is empty when the fault names no SID, as for an unreadable list or an entry whose
        // SID is blank.
        QTest::addColumn<std::vector<FileAccess>>("chain");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("who");
        auto sid = [](const std::string& s) { return QString::fromStdString(s); };
        QTest::newRow("Program Files on a Windows as it comes") << standardChain() << -1 << QString();
        QTest::newRow("SYSTEM owns C:\\")
            << chainWith(3, access(System, standardRoot().entries)) << -1 << QString();
        // Only adding beside what is there: the folders on the way stay.
        QTest::newRow("Users may add files and folders to Program Files")
            << chainAdding(2, {Users, AddFile | AddFolder, true}) << -1 << QString();
        QTest::newRow("Users get generic write on C:\\ (adds only)")
            << chainAdding(3, {Users, GenericWrite, true}) << -1 << QString();
        QTest::newRow("everything for Users, only handed down")
            << chainAdding(1, handedDown(Users, Full)) << -1 << QString();
        QTest::newRow("a denying entry for Everyone")
            << chainAdding(1, {Everyone, Full, false}) << -1 << QString();
        QTest::newRow("OWNER RIGHTS, the owner the Administrators")
            << chainAdding(1, {OwnerRights, Full, true}) << -1 << QString();
        // An empty list grants nobody anything, and its owner is the administration, so the folder
        // passes.
        QTest::newRow("an empty list, the Administrators' folder")
            << chainWith(1, access(Administrators, {})) << -1 << QString();

        // The program and its folder: any change.
        QTest::newRow("a user may change the program")
            << chainAdding(0, {SomeUser, Modify, true}) << 0 << sid(SomeUser);
        QTest::newRow("a user may take the program's ownership")
            << chainAdding(0, {SomeUser, TakeOwnership, true}) << 0 << sid(SomeUser);
        // A user as owner is a fault even with the standard entries, because an owner may change
        // the list.
        QTest::newRow("a user owns the program")
            << chainWith(0, access(SomeUser, standardProgram().entries)) << 0 << sid(SomeUser);
        QTest::newRow("a user may add a file (a DLL) to the folder")
            << chainAdding(1, {SomeUser, AddFile, true}) << 1 << sid(SomeUser);
        QTest::newRow("Users may add a folder (a plugin folder) to it")
            << chainAdding(1, {Users, AddFolder, true}) << 1 << sid(Users);
        QTest::newRow("CREATOR OWNER may change the folder itself")
            << chainAdding(1, {CreatorOwner, Modify, true}) << 1 << sid(CreatorOwner);
        QTest::newRow("a domain group may change the folder")
            << chainAdding(1, {DomainUsers, Modify, true}) << 1 << sid(DomainUsers);
        QTest::newRow("a domain group gets generic write")
            << chainAdding(1, {DomainUsers, GenericWrite, true}) << 1 << sid(DomainUsers);
        // A denial placed earlier does not cancel the later grant to the same SID, so the grant is
        // still reported.
        QTest::newRow("denied first, allowed after: the grant counts")
            << chainWith(1,
                         access(Administrators,
                                {{SomeUser, Modify, false}, {System, Full, true}, {SomeUser, Modify, true}}))
            << 1 << sid(SomeUser);
        QTest::newRow("a user owns the folder")
            << chainWith(1, access(SomeUser, standardProgramFolder().entries)) << 1 << sid(SomeUser);
        QTest::newRow("OWNER RIGHTS, the owner a user")
            << chainWith(1, access(SomeUser, {{OwnerRights, ReadExecute, true}})) << 1 << sid(SomeUser);
        QTest::newRow("an entry naming nobody readable")
            << chainAdding(1, {std::string(), Modify, true}) << 1 << QString();
        // An absent list is reported as a fault for Everyone, while an unreadable one (next row)
        // names nobody.
        QTest::newRow("the folder has no list") << chainWith(1, unrestricted()) << 1 << sid(Everyone);
        QTest::newRow("the folder's list cannot be read") << chainWith(1, FileAccess{}) << 1 << QString();

        // The folders above: whatever takes the next one on the way away.
        QTest::newRow("Users may delete what Program Files holds")
            << chainAdding(2, {Users, DeleteChild, true}) << 2 << sid(Users);
        QTest::newRow("Users may change Program Files")
            << chainAdding(2, {Users, Modify, true}) << 2 << sid(Users);
        QTest::newRow("a user may delete Program Files")
            << chainAdding(2, {SomeUser, Delete, true}) << 2 << sid(SomeUser);
        QTest::newRow("a user may change the list of C:\\")
            << chainAdding(3, {SomeUser, ChangeList, true}) << 3 << sid(SomeUser);
        QTest::newRow("a domain group may take C:\\")
            << chainAdding(3, {DomainUsers, TakeOwnership, true}) << 3 << sid(DomainUsers);
        QTest::newRow("Authenticated Users get generic all on C:\\")
            << chainAdding(3, {AuthenticatedUsers, GenericAll, true}) << 3 << sid(AuthenticatedUsers);
        QTest::newRow("CREATOR OWNER may delete what C:\\ holds")
            << chainAdding(3, {CreatorOwner, DeleteChild, true}) << 3 << sid(CreatorOwner);
        QTest::newRow("C:\\ has no list") << chainWith(3, unrestricted()) << 3 << sid(Everyone);
        QTest::newRow("the list of C:\\ cannot be read") << chainWith(3, FileAccess{}) << 3 << QString();
        // A folder only the administration may change, inside a user's own
        // folder: the user renames it away and puts another in its place.
        QTest::newRow("a locked folder in C:\\Users\\bob")
            << std::vector<FileAccess>{standardProgram(),
                                       access(Administrators,
                                              {{System, Full, true}, {Administrators, Full, true}}),
                                       access(SomeUser, {{System, Full, true},
                                                         {Administrators, Full, true},
                                                         {SomeUser, Full, true}}),
                                       access(System, {{System, Full, true},
                                                       {Administrators, Full, true},
                                                       {Everyone, ReadExecute, true}}),
                                       standardRoot()}
            << 2 << sid(SomeUser);
        // Giving the parent to the Administrators is not enough while the user still holds Full on
        // it.
        QTest::newRow("the same folder handed to the Administrators, bob keeping full control")
            << std::vector<FileAccess>{standardProgram(), standardProgramFolder(),
                                       access(Administrators, {{SomeUser, Full, true}}), standardRoot()}
            << 2 << sid(SomeUser);
        // Faults at index 1 and 3. The lower index is reported, so the chain is walked from the
        // program up.
        QTest::newRow("the first fault from the program up") << [] {
            std::vector<FileAccess> chain = chainAdding(3, {Users, DeleteChild, true});
            chain[1].entries.push_back({SomeUser, AddFile, true});
            return chain;
        }() << 1 << sid(SomeUser);
        // A chain with no folder, or an empty one, is refused at index 0 with no SID named.
        QTest::newRow("the program alone, no folder")
            << std::vector<FileAccess>{standardProgram()} << 0 << QString();
        QTest::newRow("nothing") << std::vector<FileAccess>{} << 0 << QString();
    }
    void programPath()
    {
        QFETCH(std::vector<FileAccess>, chain);
        QFETCH(int, index);
        QFETCH(QString, who);
        const PathFault fault = ProgramPathFault(chain);
        QCOMPARE(fault.index, index);
        // A fault converts to true exactly when its index is 0 or more.
        QCOMPARE(bool(fault), index >= 0);
        QCOMPARE(QString::fromStdString(fault.who), who);
    }

    // Paths are compared regardless of case and with either separator, after "." and ".." are
    // resolved. A match must end at a separator boundary, and the folder itself counts as inside.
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
        // Sharing the prefix of the text is not enough: "Program Files Evil" does not sit inside
        // "Program Files".
        QTest::newRow("a name that only starts the same")
            << QStringLiteral("C:\\Program Files Evil\\quillond.exe") << pf << false;
        // ".." is resolved before comparing, so a path that leaves the folder again is outside it.
        QTest::newRow("out again through ..")
            << QStringLiteral("C:\\Program Files\\..\\Users\\x\\quillond.exe") << pf << false;
        QTest::newRow(". parts") << QStringLiteral("C:\\.\\Program Files\\.\\q.exe") << pf << true;
        QTest::newRow("another drive") << QStringLiteral("D:\\Program Files\\q.exe") << pf << false;
        QTest::newRow("a user's folder")
            << QStringLiteral("C:\\Users\\x\\AppData\\Local\\Programs\\Quillon\\quillond.exe") << pf << false;
        // An empty folder contains nothing, not everything.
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

// The macro gives a main without a GUI application. The moc include is needed because the Q_OBJECT
// class is declared in this source file.
QTEST_GUILESS_MAIN(TestAccessRules)
#include "test_access_rules.moc"
