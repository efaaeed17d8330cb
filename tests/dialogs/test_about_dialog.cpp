// The about dialog: autostart box, desktop launcher, information box and the
// click that clears the cached banner, with HOME and the XDG folders in a
// temporary folder.
#include "QuillonConfig.h"
#include "Screenshot.h"
#include "common/RecordingPrompter.h"
#include "dialogs/DesktopIcon.h"
#include "dialogs/TfrmAbout.h"
#include "platform/Autostart.h"
#include "platform/Processes.h"
#include "platform/linux/DesktopEntry.h"
#include "support/IniFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace quillon;
using namespace quillon::test;

namespace {

// Makes the parent folder first, so an entry can be planted under config/autostart or the desktop
// before the dialog has made either; a file that cannot be opened is left unwritten without a
// word.
void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
}

} // namespace

// Each test runs with HOME, XDG_CONFIG_HOME and XDG_DATA_HOME inside one temporary folder, and
// with a RecordingPrompter in place of real message boxes, so the tests can count every message
// the dialog shows.
class TestAboutDialog : public QObject
{
    Q_OBJECT
private:
    // Holds home, config, data and the cached banner; it is emptied and made again before each
    // test, so its path stays the same while its contents start from nothing.
    QTemporaryDir m_dir;
    // Where the autostart entry lands under XDG_CONFIG_HOME; IsAutoStartSet("Quillon") is checked
    // against this same file.
    QString m_entry;
    // The desktop folder handed to the dialog; the launcher goes here as Quillon.desktop.
    QString m_desktop;
    // The cached banner handed to the dialog, which a click on the description deletes.
    QString m_banner;
    // Records each message with its kind and text, and answers questions from its answers list.
    RecordingPrompter m_prompter;

private Q_SLOTS:
    // The environment is set before any dialog is built, so the dialog's autostart, launcher and
    // icon paths all fall inside the temporary folder; clearing the prompter keeps messages and
    // answers from an earlier test out of this one's counts.
    void init()
    {
        QVERIFY(m_dir.isValid());
        QDir(m_dir.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_dir.path()));
        qputenv("HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("home"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("data"))));
        m_entry = m_dir.filePath(QStringLiteral("config/autostart/Quillon.desktop"));
        m_desktop = m_dir.filePath(QStringLiteral("home/Desktop"));
        m_banner = m_dir.filePath(QStringLiteral("_quillonadvtmp.png"));
        m_prompter.clear();
        m_prompter.answers.clear();
    }

    // Besides the texts, the window has a fixed 284 by 302 size, and the description starts with a
    // blank line and ends with the operator's company, telephone and website lines in that order.
    void layoutAndTexts()
    {
        TfrmAbout d(m_prompter, m_banner, m_desktop);
        d.show();
        QCOMPARE(d.windowTitle(), QStringLiteral("关于Quillon"));
        QCOMPARE(d.size(), QSize(284, 302));
        QCOMPARE(d.cbautostart->text(), QStringLiteral("随系统自动启动"));
        QCOMPARE(d.sbshortcut->text(), QStringLiteral("go.创建快捷方式"));
        QCOMPARE(d.sbaboutme->text(), QStringLiteral("about me"));
        const QString text = d.mDESCRIPTION->toPlainText();
        QVERIFY(text.startsWith(QLatin1Char('\n')));
        QVERIFY(text.contains(QStringLiteral("99%")));
        QVERIFY(text.endsWith(QString::fromUtf8(config::OperatorCompany) + QStringLiteral("\n电话: ") +
                              QString::fromUtf8(config::OperatorTelephone) + QStringLiteral("\n网站: ") +
                              QString::fromUtf8(config::OperatorWebsite)));
        QVERIFY(d.mDESCRIPTION->isReadOnly());
        saveScreenshot(d, QStringLiteral("TfrmAbout"));
    }

    // The information text is split on carriage returns into exactly five lines: credit, blank,
    // telephone and website, blank, version.
    void informationBox()
    {
        TfrmAbout d(m_prompter, m_banner, m_desktop);
        d.show();
        d.sbaboutme->click();
        QCOMPARE(m_prompter.messages.size(), 1);
        QCOMPARE(m_prompter.messages[0].kind, RecordingPrompter::Kind::Information);
        const QStringList lines = m_prompter.lastText().split(QLatin1Char('\r'));
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], QStringLiteral("Quillon ") + QString::fromUtf8(config::OperatorCredit));
        QVERIFY(lines[1].isEmpty() && lines[3].isEmpty());
        QVERIFY(lines[2].contains(QString::fromUtf8(config::OperatorTelephone)));
        QVERIFY(lines[2].contains(QString::fromUtf8(config::OperatorWebsite)));
        QCOMPARE(lines[4], QStringLiteral("[Quillon v2019.623 Beta]"));
    }

    // Two dialogs in turn: the second reads the box from the entry the first wrote, and unchecking
    // it removes the file; neither click may raise a message.
    void autostartBoxFollowsTheEntry()
    {
        {
            TfrmAbout d(m_prompter, m_banner, m_desktop);
            d.show();
            QVERIFY(!d.cbautostart->isChecked());
            QTest::mouseClick(d.cbautostart, Qt::LeftButton);
            QVERIFY(d.cbautostart->isChecked());
            QVERIFY(platform::IsAutoStartSet("Quillon"));
        }
        {
            // Shown again: the box comes from the entry.
            TfrmAbout d(m_prompter, m_banner, m_desktop);
            d.show();
            QVERIFY(d.cbautostart->isChecked());
            QTest::mouseClick(d.cbautostart, Qt::LeftButton);
            QVERIFY(!QFile::exists(m_entry));
        }
        QVERIFY(m_prompter.messages.isEmpty());
    }

    // The tray-notice choice sits beside the start choice and is kept in
    // setting.ini, where the window reads it at each notice.
    void trayNoticeBoxFollowsTheSetting()
    {
        // With no TrayNotices key the box starts checked. Each click writes "0" or "1" under
        // QUILLON_C at once, and the second dialog shows the "0" the first left.
        const QString ini = m_dir.filePath(QStringLiteral("setting.ini"));
        {
            TfrmAbout d(m_prompter, m_banner, m_desktop);
            d.SetSettingsFile(ini);
            d.show();
            QVERIFY(d.cbtraynotices->isVisible());
            QVERIFY(d.cbtraynotices->isChecked()); // on unless turned off
            QTest::mouseClick(d.cbtraynotices, Qt::LeftButton);
            QCOMPARE(IniReadString(ini, QStringLiteral("QUILLON_C"), QStringLiteral("TrayNotices"), {}),
                     QStringLiteral("0"));
        }
        {
            TfrmAbout d(m_prompter, m_banner, m_desktop);
            d.SetSettingsFile(ini);
            d.show();
            QVERIFY(!d.cbtraynotices->isChecked());
            QTest::mouseClick(d.cbtraynotices, Qt::LeftButton);
            QCOMPARE(IniReadString(ini, QStringLiteral("QUILLON_C"), QStringLiteral("TrayNotices"), {}),
                     QStringLiteral("1"));
        }
        QVERIFY(m_prompter.messages.isEmpty());
    }

    // The planted entry's Exec names another program, so autostart counts as not set for this copy
    // and the box starts unchecked even though the file exists.
    void entryOfAnotherCopyIsReplaced()
    {
        writeFile(m_entry, "[Desktop Entry]\nType=Application\nExec=/other/copy/quillon\n");
        TfrmAbout d(m_prompter, m_banner, m_desktop);
        d.show();
        QVERIFY(!d.cbautostart->isChecked());
        // Unchecking when this copy is not set does nothing: the other copy's
        // entry stays.
        d.cbautostart->setChecked(true);
        d.cbautostart->click();
        QVERIFY(!d.cbautostart->isChecked());
        QVERIFY(QFile::exists(m_entry));
        QVERIFY(!platform::IsAutoStartSet("Quillon"));
        // Checking overwrites it with this copy.
        d.cbautostart->click();
        QVERIFY(d.cbautostart->isChecked());
        QFile f(m_entry);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // ExecProgram takes the program out of the Exec value, which must name the running
        // executable once this copy has written the entry.
        const std::string text = f.readAll().toStdString();
        QCOMPARE(platform::desktop_entry::ExecProgram(platform::desktop_entry::EntryValue(text, "Exec")),
                 platform::CurrentExecutablePath());
        QVERIFY(m_prompter.messages.isEmpty());
    }

    // A plain file named config stops config/autostart from being made; the box still shows the
    // user's choice, and exactly one warning is shown.
    void failureWarnsAndTheBoxKeepsTheChoice()
    {
        // A file where the configuration folder should be: nothing can be written.
        writeFile(m_dir.filePath(QStringLiteral("config")), "not a folder");
        TfrmAbout d(m_prompter, m_banner, m_desktop);
        d.show();
        QTest::mouseClick(d.cbautostart, Qt::LeftButton);
        QVERIFY(d.cbautostart->isChecked());
        QCOMPARE(m_prompter.messages.size(), 1);
        QCOMPARE(m_prompter.messages[0].kind, RecordingPrompter::Kind::Warning);
        QCOMPARE(m_prompter.lastText(),
                 QStringLiteral("不能执行本次操作，可能是由于杀毒软件阻止或其他原因！"));
    }

    // Both entries name the program's icon, which is installed in the user's
    // icon folder as they are written, so any copy of the program shows it.
    void entriesNameAnInstalledIcon()
    {
        // A solid red 64 by 64 window icon lets the test recognise the installed icon by its
        // centre pixel.
        QPixmap red(64, 64);
        red.fill(Qt::red);
        QApplication::setWindowIcon(QIcon(red));
        const QString iconFile = m_dir.filePath(QStringLiteral("data/icons/hicolor/64x64/apps/quillon.png"));
        QCOMPARE(DesktopIconFile(), iconFile);
        TfrmAbout d(m_prompter, m_banner, m_desktop);
        d.show();
        QTest::mouseClick(d.cbautostart, Qt::LeftButton);
        QVERIFY(QFile::exists(iconFile));
        // Removed after the autostart entry installed it, so the launcher write must install it
        // again on its own.
        QVERIFY(QFile::remove(iconFile));
        // The one answer confirms the shortcut question.
        m_prompter.answers = {true};
        d.sbshortcut->click();
        const QImage icon(iconFile);
        QCOMPARE(icon.size(), QSize(64, 64));
        QCOMPARE(icon.pixelColor(32, 32), QColor(Qt::red));
        for (const QString& entry : {m_entry, m_desktop + QStringLiteral("/Quillon.desktop")}) {
            QFile f(entry);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(platform::desktop_entry::EntryValue(f.readAll().toStdString(), "Icon"),
                     std::string("quillon"));
        }
        // Resets the application icon so later tests do not inherit the red one.
        QApplication::setWindowIcon(QIcon());
    }

    // The first answer refuses and must leave the old launcher byte for byte; the two confirmed
    // clicks after it must leave a single Quillon.desktop, hidden files included, naming this
    // executable, so a second write replaces the file rather than adding another.
    void shortcutAsksFirst()
    {
        const QString launcher = m_desktop + QStringLiteral("/Quillon.desktop");
        writeFile(launcher, "[Desktop Entry]\nExec=/old\n");
        TfrmAbout d(m_prompter, m_banner, m_desktop);
        d.show();
        m_prompter.answers = {false, true, true};
        d.sbshortcut->click();
        QCOMPARE(m_prompter.texts(), QStringList{QStringLiteral("您确定要创建桌面快捷方式吗？")});
        QCOMPARE(m_prompter.messages[0].kind, RecordingPrompter::Kind::Question);
        QFile old(launcher);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("[Desktop Entry]\nExec=/old\n")); // cancelled: untouched
        old.close();
        d.sbshortcut->click();
        d.sbshortcut->click();
        QCOMPARE(QDir(m_desktop).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("Quillon.desktop")});
        QFile fresh(launcher);
        QVERIFY(fresh.open(QIODevice::ReadOnly));
        QCOMPARE(platform::desktop_entry::ExecProgram(
                     platform::desktop_entry::EntryValue(fresh.readAll().toStdString(), "Exec")),
                 platform::CurrentExecutablePath());
    }

    // The click deletes the banner when it is cached and is harmless when it is not; either way
    // the dialog closes without a message.
    void descriptionClickDeletesBannerAndCloses_data()
    {
        QTest::addColumn<bool>("bannerThere");
        QTest::newRow("banner cached") << true;
        QTest::newRow("no banner") << false;
    }
    void descriptionClickDeletesBannerAndCloses()
    {
        QFETCH(bool, bannerThere);
        if (bannerThere)
            writeFile(m_banner, "png");
        TfrmAbout d(m_prompter, m_banner, m_desktop);
        d.show();
        // A plain text edit takes mouse input on its viewport, so the click is sent there rather
        // than to the widget itself.
        QTest::mouseClick(d.mDESCRIPTION->viewport(), Qt::LeftButton);
        QVERIFY(!QFile::exists(m_banner));
        QVERIFY(!d.isVisible());
        QVERIFY(m_prompter.messages.isEmpty());
    }
};

// QTEST_MAIN builds a full QApplication, which the widgets and QPixmap need.
QTEST_MAIN(TestAboutDialog)
#include "test_about_dialog.moc"
