// The remembered login: account name and automatic-login choice in
// setting.ini, the password in the secret store, the old file form still read
// and moved into the store.
#include "common/FakeCredentialStore.h"
#include "support/IniFile.h"
#include "support/RememberedLogin.h"
#include "support/SettingCodec.h"
#include "support/StatusHub.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quillon;
using quillon::test::FakeCredentialStore;

namespace {

// The whole file is read as UTF-8, and an empty string is returned when the file cannot be opened.
// Exact text comparisons therefore see a missing file as empty.
QString fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

const QString Section = QStringLiteral("QUILLON_C");

} // namespace

// One temporary folder, fake store and status hub are shared by all test functions. Each function
// gets its own file and a fresh store through init.
class TestRememberedLogin : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_file;
    FakeCredentialStore m_store;
    StatusHub m_hub;
    QStringList m_status;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The listener is added once for the whole run and collects every published text. init
        // empties m_status so each test sees only its own lines.
        m_hub.AddStatusListener(this, [this](const StatusEntry& e) { m_status << e.text; });
    }
    void init()
    {
        // Each test function gets its own file name, taken from the function, and any leftover
        // copy is removed first.
        m_file = m_dir.filePath(QStringLiteral("setting-%1.ini").arg(QTest::currentTestFunction()));
        QFile::remove(m_file);
        // Assigning a new fake store resets its secrets, its read counter and its availability.
        m_store = FakeCredentialStore();
        m_status.clear();
    }

    void missingFileGivesDefaults()
    {
        RememberedLogin remembered(m_file, &m_store, &m_hub);
        const RememberedCredentials c = remembered.Read();
        QCOMPARE(c.userName, QString());
        QCOMPARE(c.password, QString());
        QCOMPARE(c.autoLogin, false);
        QCOMPARE(m_store.reads, 0); // no account: nothing to ask the store for
    }

    void writeKeepsPasswordOutOfTheFile()
    {
        RememberedLogin remembered(m_file, &m_store, &m_hub);
        remembered.Write(QStringLiteral("张三abc"), QStringLiteral("secret-1"), true);
        QCOMPARE(m_store.secrets.value(QStringLiteral("张三abc")), QStringLiteral("secret-1"));
        const QString text = fileText(m_file);
        // The exact text shows the expected layout: CRLF line ends, then username, the JSON list
        // of stored accounts and the automatic-login flag, in that order. The first two values go
        // through EncodeSetting, the flag is written plain, and no edPASSWORD key appears.
        QCOMPARE(text, QStringLiteral("[QUILLON_C]\r\nedUSERNAME=") +
                           EncodeSetting(QStringLiteral("张三abc")) + QStringLiteral("\r\nStoredAccounts=") +
                           EncodeSetting(QStringLiteral("[\"张三abc\"]")) +
                           QStringLiteral("\r\ncbautologin=1\r\n"));
        // Because the store was reachable, no warning line was published.
        QVERIFY(m_status.isEmpty());
        const RememberedCredentials c = ReadRememberedLogin(m_file, &m_store);
        QCOMPARE(c.userName, QStringLiteral("张三abc"));
        QCOMPARE(c.password, QStringLiteral("secret-1"));
        QCOMPARE(c.autoLogin, true);
    }

    void automaticLoginReadsNothingWhenSwitchedOff()
    {
        // With automatic login switched off, ReadRememberedLogin returns neither name nor
        // password. The unchanged read counter proves the store was not asked.
        RememberedLogin(m_file, &m_store).Write(QStringLiteral("amy"), QStringLiteral("pw-amy1"), false);
        const int readsBefore = m_store.reads;
        const RememberedCredentials c = ReadRememberedLogin(m_file, &m_store);
        QCOMPARE(c.autoLogin, false);
        QCOMPARE(c.userName, QString());
        QCOMPARE(c.password, QString());
        QCOMPARE(m_store.reads, readsBefore);
    }

    // Only the exact text 1 switches automatic login on. Empty, 2 and true all leave it off.
    void autoLoginIsExactlyOne_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("on");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("2") << "2" << false;
        QTest::newRow("true") << "true" << false;
    }
    void autoLoginIsExactlyOne()
    {
        QFETCH(QString, value);
        QFETCH(bool, on);
        IniWriteString(m_file, Section, QStringLiteral("cbautologin"), value);
        QCOMPARE(RememberedLogin(m_file, &m_store).AutoLogin(), on);
    }

    void legacyPasswordIsReadThenMovedIntoTheStore()
    {
        // As an older version left it: all three keys in the reversible form.
        IniWriteString(m_file, Section, QStringLiteral("edUSERNAME"), EncodeSetting(QStringLiteral("alice")));
        IniWriteString(m_file, Section, QStringLiteral("edPASSWORD"),
                       EncodeSetting(QStringLiteral("old-pass")));
        IniWriteString(m_file, Section, QStringLiteral("cbautologin"), QStringLiteral("1"));
        IniWriteString(m_file, Section, QStringLiteral("UPDATEDATE"), QStringLiteral("03/31/2018"));
        // A stale secret is planted in the store so that the read can show the file value winning.
        m_store.secrets.insert(QStringLiteral("alice"), QStringLiteral("stale"));

        RememberedLogin remembered(m_file, &m_store, &m_hub);
        // The file value is the newer one: it wins over the store.
        QCOMPARE(remembered.Read().password, QStringLiteral("old-pass"));

        // This write moves the password into the store and removes edPASSWORD from the file. Keys
        // it does not manage, such as UPDATEDATE, are left untouched.
        remembered.Write(QStringLiteral("alice"), QStringLiteral("old-pass"), false);
        QVERIFY(!fileText(m_file).contains(QStringLiteral("edPASSWORD")));
        QCOMPARE(IniReadString(m_file, Section, QStringLiteral("UPDATEDATE"), {}),
                 QStringLiteral("03/31/2018"));
        QCOMPARE(m_store.secrets.value(QStringLiteral("alice")), QStringLiteral("old-pass"));
        const RememberedCredentials c = remembered.Read();
        QCOMPARE(c.password, QStringLiteral("old-pass"));
        QCOMPARE(c.autoLogin, false);
    }

    void withoutStoreThePasswordFallsBackToTheFileWithOneStatusLine()
    {
        // With the store unreachable, Write keeps the encoded password in the file and publishes
        // the unprotected-password status text exactly once.
        m_store.available = false;
        RememberedLogin remembered(m_file, &m_store, &m_hub);
        remembered.Write(QStringLiteral("bob"), QStringLiteral("pw-bob1"), false);
        QCOMPARE(fileText(m_file),
                 QStringLiteral("[QUILLON_C]\r\nedUSERNAME=") + EncodeSetting(QStringLiteral("bob")) +
                     QStringLiteral("\r\nedPASSWORD=") + EncodeSetting(QStringLiteral("pw-bob1")) +
                     QStringLiteral("\r\ncbautologin=0\r\n"));
        QCOMPARE(m_status, QStringList{RememberedLogin::UnprotectedStatusText()});
        QCOMPARE(remembered.Read().password, QStringLiteral("pw-bob1"));

        // The store comes back: the next sign-in moves the password there.
        m_store.available = true;
        remembered.Write(QStringLiteral("bob"), QStringLiteral("pw-bob2"), false);
        QVERIFY(!fileText(m_file).contains(QStringLiteral("edPASSWORD")));
        QCOMPARE(remembered.Read().password, QStringLiteral("pw-bob2"));
        // Writing while the store is reachable removes edPASSWORD again and adds no new status
        // line.
        QCOMPARE(m_status.size(), 1);
    }

    void withoutAnyStoreObjectTheFileFormIsUsed()
    {
        // A null store behaves like an unreachable one: the password goes to the file in encoded
        // form, with one status line.
        RememberedLogin remembered(m_file, nullptr, &m_hub);
        remembered.Write(QStringLiteral("carol"), QStringLiteral("pw-carol"), true);
        QCOMPARE(DecodeSetting(IniReadString(m_file, Section, QStringLiteral("edPASSWORD"), {})),
                 QStringLiteral("pw-carol"));
        QCOMPARE(remembered.Read().password, QStringLiteral("pw-carol"));
        QCOMPARE(m_status.size(), 1);
    }

    void unreachableStoreOnReadGivesEmptyPassword()
    {
        IniWriteString(m_file, Section, QStringLiteral("edUSERNAME"), EncodeSetting(QStringLiteral("dave")));
        IniWriteString(m_file, Section, QStringLiteral("cbautologin"), QStringLiteral("1"));
        m_store.available = false;
        bool unavailable = false;
        // In both cases the returned password is empty. The out flag and storeUnavailable tell an
        // unreachable store apart from a reachable store that simply has no secret for this
        // account.
        QCOMPARE(RememberedLogin(m_file, &m_store).Password(QStringLiteral("dave"), &unavailable), QString());
        QVERIFY(unavailable);
        QVERIFY(ReadRememberedLogin(m_file, &m_store).storeUnavailable);
        m_store.available = true;
        QCOMPARE(RememberedLogin(m_file, &m_store).Password(QStringLiteral("dave"), &unavailable), QString());
        QVERIFY(!unavailable);
        QVERIFY(!ReadRememberedLogin(m_file, &m_store).storeUnavailable);
    }

    // Every account whose secret this program stored is forgotten, not only
    // the last one; those the store could not be asked about are named and
    // asked again next time.
    void forgetDropsTheSecretsOfEarlierAccounts()
    {
        RememberedLogin remembered(m_file, &m_store, &m_hub);
        remembered.Write(QStringLiteral("alice"), QStringLiteral("pw-a"), true);
        remembered.Write(QStringLiteral("bob"), QStringLiteral("pw-b"), true);
        remembered.Write(QStringLiteral("alice"), QStringLiteral("pw-a2"), true);
        // Writing alice twice keeps one entry, and the list stays in the order of each account's
        // first write.
        QCOMPARE(remembered.StoredAccounts(), (QStringList{"alice", "bob"}));
        // This secret is planted directly in the store rather than through Write. It is never in
        // the account list, and Forget must leave it alone.
        m_store.secrets.insert(QStringLiteral("stranger"), QStringLiteral("not ours"));

        m_store.available = false;
        // While the store is unreachable, Forget returns the accounts it could not clear and
        // switches automatic login off. It keeps the list so the next call can try those accounts
        // again.
        QCOMPARE(remembered.Forget(), (QStringList{"alice", "bob"}));
        QCOMPARE(remembered.AutoLogin(), false);
        QCOMPARE(remembered.StoredAccounts(), (QStringList{"alice", "bob"}));

        m_store.available = true;
        // Once the store is reachable, every listed secret is removed and the list key disappears
        // from the file. The remembered username stays as it was.
        QCOMPARE(remembered.Forget(), QStringList());
        QCOMPARE(m_store.secrets.keys(), QStringList{QStringLiteral("stranger")});
        QCOMPARE(
            IniReadString(m_file, Section, RememberedLogin::StoredAccountsKey(), QStringLiteral("<none>")),
            QStringLiteral("<none>"));
        QCOMPARE(remembered.UserName(), QStringLiteral("alice"));

        // A password that went to the file because the store was out of
        // reach was never in the store: nothing is left there.
        m_store.available = false;
        // With the store unreachable, carl's password goes to the file only. Forget then has
        // nothing left in the store, and afterwards no password is found for carl.
        remembered.Write(QStringLiteral("carl"), QStringLiteral("pw-c"), true);
        QCOMPARE(remembered.Forget(), QStringList());
        QCOMPARE(remembered.Password(QStringLiteral("carl")), QString());
    }

    void unwritableFileStopsTheSequence()
    {
        // A folder where the file should be cannot be written, not even by root.
        QVERIFY(QDir().mkpath(m_file));
        RememberedLogin remembered(m_file, &m_store, &m_hub);
        bool thrown = false;
        try {
            remembered.Write(QStringLiteral("frank"), QStringLiteral("pw-frank"), true);
        } catch (const IniWriteError& e) {
            thrown = true;
            QCOMPARE(e.Message(), QStringLiteral("Unable to write to ") + m_file);
        }
        QVERIFY(thrown);
        // The first write failed, so the later ones were not done.
        QVERIFY(m_store.secrets.isEmpty());
        QVERIFY(m_status.isEmpty());
        // The folder is removed so it does not linger at the file's path.
        QDir(m_file).removeRecursively();
    }
};

QTEST_GUILESS_MAIN(TestRememberedLogin)
#include "test_remembered_login.moc"
