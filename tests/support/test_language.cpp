// The choice of the program's language (the settings file first, then the
// system's UI languages) and the English catalogue built into the program.
#include "support/IniFile.h"
#include "support/Language.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

using namespace quillon;

// Language choice is tested through a real settings file and an explicit list of UI languages, so
// the tests never depend on the machine's own locale.
class TestLanguage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void choice_data()
    {
        // In these rows, "C" and "POSIX" entries are passed over. The first remaining system
        // language decides, and only an "en" tag counts as English, so "eng" does not. The rows
        // expect a Language setting of en or zh to override the system, ignoring case and
        // surrounding blanks, while an unknown value such as fr leaves the choice to the system
        // list.
        QTest::addColumn<QString>("setting"); // empty: no Language key
        QTest::addColumn<QStringList>("uiLanguages");
        QTest::addColumn<bool>("english");
        QTest::newRow("english system") << "" << QStringList{"en-US", "en"} << true;
        QTest::newRow("british system") << "" << QStringList{"en-GB"} << true;
        QTest::newRow("underscore tag") << "" << QStringList{"en_AU"} << true;
        QTest::newRow("chinese system") << "" << QStringList{"zh-CN", "zh-Hans-CN"} << false;
        QTest::newRow("taiwanese system") << "" << QStringList{"zh-TW"} << false;
        QTest::newRow("german system") << "" << QStringList{"de-DE", "en-US"} << false;
        QTest::newRow("english first of two") << "" << QStringList{"en-US", "zh-CN"} << true;
        QTest::newRow("C locale then english") << "" << QStringList{"C", "en-US"} << true;
        QTest::newRow("C locale alone") << "" << QStringList{"C"} << false;
        QTest::newRow("POSIX locale alone") << "" << QStringList{"POSIX"} << false;
        QTest::newRow("no languages") << "" << QStringList{} << false;
        QTest::newRow("not an english prefix") << "" << QStringList{"eng"} << false;
        QTest::newRow("setting en on chinese") << "en" << QStringList{"zh-CN"} << true;
        QTest::newRow("setting EN upper case") << "EN" << QStringList{"zh-CN"} << true;
        QTest::newRow("setting zh on english") << "zh" << QStringList{"en-US"} << false;
        QTest::newRow("setting zh with blanks") << " zh " << QStringList{"en-US"} << false;
        QTest::newRow("unknown setting: system") << "fr" << QStringList{"en-US"} << true;
        QTest::newRow("unknown setting: chinese") << "fr" << QStringList{"zh-CN"} << false;
    }
    void choice()
    {
        QFETCH(QString, setting);
        QFETCH(QStringList, uiLanguages);
        QFETCH(bool, english);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("setting.ini"));
        // A username key is written first so the file and its section always exist. The rows
        // without a setting therefore test a file that lacks only the Language key, not a missing
        // file.
        IniWriteString(file, QStringLiteral("QUILLON_C"), QStringLiteral("edUSERNAME"), QStringLiteral("u"));
        if (!setting.isEmpty())
            IniWriteString(file, QStringLiteral("QUILLON_C"), QStringLiteral("Language"), setting);
        QCOMPARE(ChooseLanguage(file, uiLanguages) == UiLanguage::English, english);
    }

    void missing_settings_file_follows_system()
    {
        // A settings file that cannot exist falls back to the system languages in the same way as
        // a file without the key.
        QCOMPARE(ChooseLanguage(QStringLiteral("/nonexistent/setting.ini"), {"en-US"}), UiLanguage::English);
        QCOMPARE(ChooseLanguage(QStringLiteral("/nonexistent/setting.ini"), {"zh-CN"}), UiLanguage::Chinese);
    }

    // The catalogue is embedded and translates; going back to Chinese gives
    // the source texts byte for byte again.
    void apply_data()
    {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("english");
        QTest::newRow("tray state") << "TrayState" << QStringLiteral("隧道未连接") << "Tunnel down";
        QTest::newRow("cause") << "ClientCause"
                               << QStringLiteral("连接中转服务器超时，请检查网络、防火墙或代理设置。")
                               << "Connecting to the relay server timed out. Check the network, the "
                                  "firewall or the proxy settings.";
        QTest::newRow("window") << "quillon::TfrmMainClient" << QStringLiteral("请登录...")
                                << "Please sign in...";
    }
    // English is applied first and Chinese second. This checks both that the embedded catalogue
    // translates and that switching back removes it, so the source text comes back unchanged.
    void apply()
    {
        QFETCH(QString, context);
        QFETCH(QString, source);
        QFETCH(QString, english);
        // translate takes C strings, so these locals keep the UTF-8 bytes alive for both calls.
        const QByteArray ctx = context.toUtf8();
        const QByteArray src = source.toUtf8();
        QVERIFY(ApplyLanguage(UiLanguage::English));
        QCOMPARE(QCoreApplication::translate(ctx.constData(), src.constData()), english);
        // Applying English also sets the default QLocale. Applying Chinese then restores it to the
        // system locale.
        QCOMPARE(QLocale().language(), QLocale::English);
        QVERIFY(ApplyLanguage(UiLanguage::Chinese));
        QCOMPARE(QCoreApplication::translate(ctx.constData(), src.constData()), source);
        QCOMPARE(QLocale(), QLocale::system());
    }
};

QTEST_GUILESS_MAIN(TestLanguage)
#include "test_language.moc"
