// The XDG autostart entry and the desktop launcher, with HOME and the XDG
// folders pointed at a temporary folder.
#include "platform/Autostart.h"
#include "platform/DesktopShortcut.h"
#include "platform/Processes.h"
#include "platform/linux/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace quillon::platform;

namespace {

// Returns an empty array when the file cannot be opened, so a missing entry reads as empty text
// and does not fail the test here.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folders first, so a test can place a file before any XDG folder exists. A
// failed QVERIFY returns from this helper only: the test is marked failed while the caller goes
// on.
void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

} // namespace

// Every test runs with HOME and XDG_CONFIG_HOME inside one temporary folder, so the real user's
// autostart folder and desktop are not used. init and cleanup run around each test function and
// each data row.
class TestAutostartShortcut : public QObject
{
    Q_OBJECT
private:
    // Made once for the whole class and deleted with it; cleanup empties it between tests.
    QTemporaryDir m_dir;
    QString m_entry;
    std::string m_exe;

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // HOME is set as well, so the fallback test (an unset or relative XDG_CONFIG_HOME) lands
        // in home/.config and the launcher tests in home/Desktop.
        qputenv("HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("home"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
        // The file SetAutoStart("Quillon", ...) is expected to write: the name passed in plus
        // ".desktop", in the autostart folder of XDG_CONFIG_HOME.
        m_entry = m_dir.filePath(QStringLiteral("config/autostart/Quillon.desktop"));
        // The running test binary; a written Exec must name exactly this path.
        m_exe = CurrentExecutablePath();
        QVERIFY(!m_exe.empty());
    }
    void cleanup()
    {
        // removeRecursively deletes the temporary folder itself, so it is made again, empty, for
        // the next test's paths.
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }

    void execQuotingRoundTrips_data()
    {
        // Each row holds a character with a meaning in an Exec value: a blank, a double quote and
        // a backtick, a dollar, a backslash, a percent sign and non-ASCII letters.
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "/usr/bin/quillon";
        QTest::newRow("blank") << "/opt/my apps/quillon";
        QTest::newRow("quote and backtick") << "/tmp/a\"b`c/quillon";
        QTest::newRow("dollar") << "/tmp/$HOME/quillon";
        QTest::newRow("backslash") << "/tmp/a\\b/quillon";
        QTest::newRow("percent") << "/tmp/100%u/quillon";
        QTest::newRow("chinese") << QStringLiteral("/home/用户/端口映射/quillon");
    }
    void execQuotingRoundTrips()
    {
        QFETCH(QString, path);
        // toStdString yields UTF-8, the form the desktop entry functions take and return.
        const std::string utf8 = path.toStdString();
        // Quoting and then reading the program back must give the same bytes. For "/opt/my
        // apps/quillon", for instance, the blank must not split the path into two arguments.
        const std::string value = desktop_entry::QuoteExecArgument(utf8);
        QCOMPARE(desktop_entry::ExecProgram(value), utf8);
        // Field codes must not survive in the value: every '%' is doubled.
        if (path.contains(QLatin1Char('%')))
            QVERIFY(value.find("%%") != std::string::npos);
    }

    void knownExecForms_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("program");
        // Unquoted, the program ends at the first blank, so the %U field code is not part of it.
        QTest::newRow("unquoted with args")
            << QByteArray("/usr/bin/quillon %U") << QByteArray("/usr/bin/quillon");
        QTest::newRow("quoted with args") << QByteArray("\"/a b/q\" --x") << QByteArray("/a b/q");
        // Between the quotes the bytes are /a, four backslashes and b. The entry's string escaping
        // halves the backslashes to two, and the quoted-argument rule halves them to one, giving
        // /a\b.
        QTest::newRow("four backslashes") << QByteArray("\"/a\\\\\\\\b\"") << QByteArray("/a\\b");
        // Likewise, /a, two backslashes and $b become /a\$b after string escaping and /a$b after
        // the quoted-argument rule.
        QTest::newRow("escaped dollar") << QByteArray("\"/a\\\\$b\"") << QByteArray("/a$b");
        QTest::newRow("empty") << QByteArray("") << QByteArray("");
    }
    void knownExecForms()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, program);
        QCOMPARE(QByteArray::fromStdString(desktop_entry::ExecProgram(value.toStdString())), program);
    }

    // Starts with no entry, since cleanup emptied the folder.
    void setWritesEntryForThisExecutable()
    {
        QVERIFY(!IsAutoStartSet("Quillon"));
        QVERIFY(SetAutoStart("Quillon", true));
        QVERIFY(IsAutoStartSet("Quillon"));
        const std::string text = readAll(m_entry).toStdString();
        // Type, Exec and Icon are read back from the written text. The Exec value is read through
        // the same parser the tests above check.
        QCOMPARE(desktop_entry::EntryValue(text, "Type"), std::string("Application"));
        QCOMPARE(desktop_entry::ExecProgram(desktop_entry::EntryValue(text, "Exec")), m_exe);
        QCOMPARE(desktop_entry::EntryValue(text, "Icon"), std::string(DesktopIconName));
        // Setting again keeps one entry.
        QVERIFY(SetAutoStart("Quillon", true));
        // Exactly one file in the autostart folder shows that the second call rewrote the entry
        // and did not add another.
        QCOMPARE(QDir(QFileInfo(m_entry).path()).entryList(QDir::Files).size(), 1);
    }

    // An entry of that name whose Exec names another path is not this program's, and setting the
    // entry overwrites it.
    void entryOfAnotherCopyCountsAsNotSet()
    {
        writeFile(m_entry, "[Desktop Entry]\nType=Application\nExec=\"/elsewhere/quillon\"\n");
        QVERIFY(!IsAutoStartSet("Quillon"));
        QVERIFY(SetAutoStart("Quillon", true));
        QVERIFY(IsAutoStartSet("Quillon"));
    }

    void entryThatOnlyAddsToThePathIsNotSet()
    {
        // Exact comparison: a case change or a suffix is another program.
        const std::string upper = QString::fromStdString(m_exe).toUpper().toStdString();
        // Each value is quoted the way SetAutoStart quotes it, so only the path differs from a
        // real entry.
        writeFile(m_entry, "[Desktop Entry]\nExec=" +
                               QByteArray::fromStdString(desktop_entry::QuoteExecArgument(upper)) + "\n");
        QVERIFY(!IsAutoStartSet("Quillon"));
        writeFile(m_entry, "[Desktop Entry]\nExec=" +
                               QByteArray::fromStdString(desktop_entry::QuoteExecArgument(m_exe + "x")) +
                               "\n");
        QVERIFY(!IsAutoStartSet("Quillon"));
    }

    // An entry written by SetAutoStart that afterwards gains Hidden=true must count as off.
    void hiddenEntryIsNotSet()
    {
        QVERIFY(SetAutoStart("Quillon", true));
        QByteArray text = readAll(m_entry) + "Hidden=true\n";
        writeFile(m_entry, text);
        QVERIFY(!IsAutoStartSet("Quillon"));
    }

    void execInAnotherGroupDoesNotCount()
    {
        // The only Exec sits in an action group placed before [Desktop Entry], and the entry group
        // has none; only keys of the entry group count.
        writeFile(m_entry, "[Desktop Action x]\nExec=" +
                               QByteArray::fromStdString(desktop_entry::QuoteExecArgument(m_exe)) +
                               "\n[Desktop Entry]\nType=Application\n");
        QVERIFY(!IsAutoStartSet("Quillon"));
    }

    // Removing returns true both when there is no entry and when one is deleted; afterwards the
    // file is gone.
    void unsetRemovesAndToleratesAbsence()
    {
        QVERIFY(SetAutoStart("Quillon", false)); // nothing there: nothing to do
        QVERIFY(SetAutoStart("Quillon", true));
        QVERIFY(SetAutoStart("Quillon", false));
        QVERIFY(!QFile::exists(m_entry));
        QVERIFY(!IsAutoStartSet("Quillon"));
    }

    void withoutXdgConfigHomeTheHomeConfigIsUsed_data()
    {
        // An empty array stands for the variable being unset; the other row sets a relative path.
        QTest::addColumn<QByteArray>("xdg");
        QTest::newRow("unset") << QByteArray();
        QTest::newRow("relative, ignored") << QByteArray("relative/config");
    }
    void withoutXdgConfigHomeTheHomeConfigIsUsed()
    {
        QFETCH(QByteArray, xdg);
        if (xdg.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", xdg);
        QVERIFY(SetAutoStart("Quillon", true));
        // In both rows the entry lands under HOME, in home/.config/autostart.
        QVERIFY(QFile::exists(m_dir.filePath(QStringLiteral("home/.config/autostart/Quillon.desktop"))));
        QVERIFY(IsAutoStartSet("Quillon"));
    }

    void unwritableFolderFails()
    {
        // A file where the folder should be stops root as well.
        writeFile(m_dir.filePath(QStringLiteral("config")), "not a folder");
        // With a plain file at config, the autostart folder cannot be created, so SetAutoStart
        // reports failure and nothing counts as set.
        QVERIFY(!SetAutoStart("Quillon", true));
        QVERIFY(!IsAutoStartSet("Quillon"));
    }

    void shortcutIsCreatedAndReplaced()
    {
        // The target folder is Desktop under HOME, with a stale launcher of the same name placed
        // there first.
        const QString desktop = m_dir.filePath(QStringLiteral("home/Desktop"));
        const QString launcher = desktop + QStringLiteral("/Quillon.desktop");
        writeFile(launcher, "[Desktop Entry]\nExec=/old/copy\n");
        QVERIFY(CreateDesktopShortcut(QFile::encodeName(desktop).toStdString(), "Quillon"));
        QVERIFY(CreateDesktopShortcut(QFile::encodeName(desktop).toStdString(), "Quillon"));
        // The listing includes hidden files, so it shows that only Quillon.desktop remains: no
        // second launcher and no leftover hidden file.
        QCOMPARE(QDir(desktop).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("Quillon.desktop")});
        // The launcher gets the owner's execute bit.
        QVERIFY(QFileInfo(launcher).permissions() & QFile::ExeOwner);
        const std::string text = readAll(launcher).toStdString();
        QCOMPARE(desktop_entry::ExecProgram(desktop_entry::EntryValue(text, "Exec")), m_exe);
        QCOMPARE(desktop_entry::EntryValue(text, "Name"), std::string("Quillon"));
        QCOMPARE(desktop_entry::EntryValue(text, "Icon"), std::string(DesktopIconName));
        // Path is the executable's folder with its trailing slash. For /opt/q/quillon, rfind finds
        // the last slash and substr keeps "/opt/q/".
        QCOMPARE(desktop_entry::EntryValue(text, "Path"), m_exe.substr(0, m_exe.rfind('/') + 1));
    }

    // A plain file named Desktop stands where the target folder would be, so creating the launcher
    // must fail.
    void shortcutIntoAFileFails()
    {
        const QString notAFolder = m_dir.filePath(QStringLiteral("Desktop"));
        writeFile(notAFolder, "x");
        QVERIFY(!CreateDesktopShortcut(QFile::encodeName(notAFolder).toStdString(), "Quillon"));
    }
};

// QTEST_APPLESS_MAIN runs the tests without creating an application object.
QTEST_APPLESS_MAIN(TestAutostartShortcut)
#include "test_autostart_shortcut.moc"
