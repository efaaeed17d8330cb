// The window and the dialogs in both languages: in English no Chinese
// character is left in any text they show; in Chinese every text is the one
// the program is written with.
#include "app/MappingStateMark.h"
#include "app/MappingTableModel.h"
#include "app/StartChecks.h"
#include "app/TrayNotices.h"
#include "common/MainWindowFixture.h"
#include "common/MappingFixture.h"
#include "core/Diagnostics.h"
#include "core/TunnelTextView.h"
#include "dialogs/TfrmAbout.h"
#include "dialogs/TfrmLog.h"
#include "dialogs/TfrmLogin.h"
#include "dialogs/TfrmModifyLocal.h"
#include "dialogs/TfrmModifyUserPwd.h"
#include "dialogs/TfrmProxy.h"
#include "dialogs/TfrmUpgradeProgress.h"
#include "service/SessionState.h"
#include "support/Language.h"
#include "support/StatusLines.h"
#include "tunnel/TunnelEngine.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>

using namespace quillon;

namespace {

// Every text of root and the widgets and actions below it, each as
// "objectName: text".
QStringList TextsUnder(QObject* root)
{
    // Entries are listed in visiting order: the root first, then its descendants in the order
    // findChildren returns them.
    QStringList texts;
    // Empty texts are skipped, so an unset tooltip or title adds nothing. Each kept text is
    // prefixed with its object's name, so a failing check shows where the Chinese came from, for
    // example "btnYES: 登录".
    auto add = [&texts](const QObject* o, const QString& text) {
        if (!text.isEmpty())
            texts << o->objectName() + QStringLiteral(": ") + text;
    };
    // findChildren searches recursively by default, so it reaches widgets, actions and menus at
    // any depth. It never includes the object it is called on, hence the prepend of root.
    QList<QObject*> objects = root->findChildren<QObject*>();
    objects.prepend(root);
    for (QObject* o : objects) {
        // The tooltip of every widget, and the title of a top-level one, is taken before the
        // type-specific text below. A label therefore contributes both its tooltip and its
        // caption.
        if (auto* w = qobject_cast<QWidget*>(o)) {
            add(w, w->toolTip());
            // Only a window shows its title; a child widget's windowTitle never appears on screen
            // and is left out.
            if (w->isWindow())
                add(w, w->windowTitle());
        }
        // None of these classes derives from another, so each object matches at most one branch of
        // the chain.
        if (auto* l = qobject_cast<QLabel*>(o))
            add(l, l->text());
        else if (auto* b = qobject_cast<QAbstractButton*>(o))
            add(b, b->text());
        else if (auto* e = qobject_cast<QLineEdit*>(o))
            add(e, e->placeholderText());
        else if (auto* m = qobject_cast<QMenu*>(o))
            add(m, m->title());
        else if (auto* a = qobject_cast<QAction*>(o)) {
            // An action contributes its text, and also its tooltip when that is more than a copy
            // of the text.
            add(a, a->text());
            // Qt derives a missing tooltip from the text with the '&' mnemonic markers removed, so
            // such a tooltip would only repeat the text. With text "&Show" and tooltip "Show" just
            // "&Show" is added. remove acts on the copy that text() returns, so the action is not
            // changed.
            add(a, a->toolTip() == a->text().remove(QLatin1Char('&')) ? QString() : a->toolTip());
        } else if (auto* t = qobject_cast<QPlainTextEdit*>(o))
            add(t, t->toPlainText());
        else if (auto* c = qobject_cast<QComboBox*>(o)) {
            // Every item of a combo box counts, not only the one currently selected, since the
            // user can open the list.
            for (int i = 0; i < c->count(); ++i)
                add(c, c->itemText(i));
        } else if (auto* h = qobject_cast<QHeaderView*>(o); h && h->model()) {
            // Headers give their captions through the model's headerData in the header's own
            // orientation. Hidden sections are skipped because the user never sees them. A header
            // without a model is skipped by the condition above.
            for (int i = 0; i < h->count(); ++i)
                if (!h->isSectionHidden(i))
                    add(h, h->model()->headerData(i, h->orientation()).toString());
        }
    }
    // The list may be empty when nothing under root carries text; the caller treats that as a
    // failure.
    return texts;
}

// True when the text holds at least one character from the ranges below.
bool HasChinese(const QString& text)
{
    // The ranges are CJK symbols and punctuation, the CJK unified ideographs and the halfwidth and
    // fullwidth forms. A fullwidth colon or bracket left in an English text therefore counts as
    // Chinese too. The expression is static, so it is compiled once.
    static const QRegularExpression han(
        QStringLiteral("[\\x{3000}-\\x{303F}\\x{4E00}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
    return han.match(text).hasMatch();
}

// The window or a dialog of it, built in the language applied before and
// shown as the window shows it.
struct Forms
{
    // Supplies the core, the main window, the recording prompter and the temporary folder that
    // every dialog below is built from.
    test::MainWindowFixture fixture;
    // The status lines the log dialog is built on. They are declared before dialog, so they are
    // destroyed after it.
    StatusLines lines;
    // Declared last, so it is destroyed first: the dialog goes before the fixture's window, which
    // is its parent.
    std::unique_ptr<QWidget> dialog;

    // form names the dialog to build; "window" or any unknown name builds none and yields the main
    // window. An empty part returns the whole window or dialog, otherwise the descendant of that
    // object name, or null when there is none.
    QObject* Root(const QString& form, const QString& part)
    {
        // The window is created here, on each call, so it takes its texts from whatever language
        // was applied before the call.
        fixture.create();
        ClientCore& core = *fixture.core;
        QWidget* window = fixture.window.get();
        if (form == QLatin1String("login")) {
            dialog = std::make_unique<TfrmLogin>(core, fixture.prompter, window);
        } else if (form == QLatin1String("about")) {
            auto about = std::make_unique<TfrmAbout>(fixture.prompter, core.Paths().AdvImageFile(),
                                                     fixture.dir.path(), window);
            // The about dialog is pointed at the fixture's settings file, like the proxy dialog
            // below.
            about->SetSettingsFile(core.Paths().SettingsFile(), nullptr);
            dialog = std::move(about);
        } else if (form == QLatin1String("proxy"))
            dialog =
                std::make_unique<TfrmProxy>(core.Paths().SettingsFile(), nullptr, fixture.prompter, window);
        else if (form == QLatin1String("mapping"))
            dialog = std::make_unique<TfrmModifyLocal>(core, fixture.prompter, window);
        else if (form == QLatin1String("password"))
            dialog = std::make_unique<TfrmModifyUserPwd>(core, fixture.prompter, window);
        else if (form == QLatin1String("upgrade")) {
            auto progress = std::make_unique<TfrmUpgradeProgress>(window);
            // 1024 of 4096 bytes; the expected label "(1 / 4 KB)" shows both counts divided by
            // 1024.
            progress->Report(QStringLiteral("quillon"), 1024, 4096); // the running download
            dialog = std::move(progress);
        } else if (form == QLatin1String("log"))
            dialog = std::make_unique<TfrmLog>(lines, window);
        // Without a dialog the window itself is the form.
        QWidget* top = window;
        if (dialog) {
            dialog->show(); // what a dialog fills in when it shows
            top = dialog.get();
        }
        // The window is never shown here, only a dialog, which is shown without a modal loop so
        // the test goes on at once.
        return part.isEmpty() ? top : top->findChild<QObject*>(part);
    }
};

} // namespace

// Each test builds the forms afresh after applying a language and compares the texts they show, or
// the texts the code composes, with the expected Chinese and English.
class TestLanguageTexts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs after each row, so every following row and test starts from Chinese, the language the
    // program is written in.
    void cleanup() { QVERIFY(ApplyLanguage(UiLanguage::Chinese)); }

    // The parts of the window and the dialogs whose texts go through the
    // catalogue.
    void english_has_no_chinese_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("part"); // object name below the form; empty: all of it
        // Single parts of the window first, so a failure points at a smaller area before the
        // whole-window row repeats them.
        QTest::newRow("window top panel") << "window"
                                          << "toppanel_right";
        QTest::newRow("window banner") << "window"
                                       << "PADV";
        QTest::newRow("window title bar") << "window"
                                          << "APTITLE";
        QTest::newRow("tray menu") << "window"
                                   << "pmtray";
        QTest::newRow("grid menu") << "window"
                                   << "pmgrid";
        QTest::newRow("whole window") << "window"
                                      << "";
        // Each dialog is checked as a whole.
        for (const char* dialog : {"login", "about", "proxy", "mapping", "password", "upgrade", "log"})
            QTest::newRow(dialog) << dialog << "";
    }
    // Fails on the first collected text that holds a Chinese character, naming it.
    void english_has_no_chinese()
    {
        QFETCH(QString, form);
        QFETCH(QString, part);
        // The language must be applied before Forms builds anything, since the widgets take their
        // texts when they are created and shown.
        QVERIFY(ApplyLanguage(UiLanguage::English));
        Forms forms;
        QObject* root = forms.Root(form, part);
        // A null root means the part's object name was not found; the message names it.
        QVERIFY2(root, qPrintable(part));
        const QStringList texts = TextsUnder(root);
        // Guards against a pass that only comes from finding no texts at all.
        QVERIFY(!texts.isEmpty());
        for (const QString& text : texts)
            QVERIFY2(!HasChinese(text), qPrintable(text));
    }

    // The source texts, byte for byte, and their English.
    void texts_data()
    {
        // Each row names a form, an object in it and the text it must show in each language.
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        QTest::newRow("user label") << "window"
                                    << "LUSERNAME" << QStringLiteral("请登录...") << "Please sign in...";
        QTest::newRow("exit label") << "window"
                                    << "LCLOSE" << QStringLiteral("退出") << "Exit";
        QTest::newRow("upgrade label") << "window"
                                       << "LUPDATEQUILLON" << QStringLiteral("升级") << "Upgrade";
        QTest::newRow("tray show") << "window"
                                   << "N6" << QStringLiteral("显示") << "Show";
        // Only the date is compared; the checks below drop the week day that follows a space.
        QTest::newRow("date") << "window"
                              << "LDATE" << QStringLiteral("2024年02月29日") << "2024-02-29";
        QTest::newRow("login title") << "login"
                                     << "frmLogin" << QStringLiteral("登录Quillon") << "Sign in to Quillon";
        QTest::newRow("account caption") << "login"
                                         << "edUSERNAMELabel" << QStringLiteral("帐号:") << "Account:";
        QTest::newRow("sign-in button") << "login"
                                        << "btnYES" << QStringLiteral("登录") << "Sign in";
        QTest::newRow("automatic login") << "login"
                                         << "cbautologin" << QStringLiteral("自动登录") << "Auto sign-in";
        QTest::newRow("about title") << "about"
                                     << "frmAbout" << QStringLiteral("关于Quillon") << "About Quillon";
        QTest::newRow("autostart") << "about"
                                   << "cbautostart" << QStringLiteral("随系统自动启动") << "Autostart";
        QTest::newRow("proxy title") << "proxy"
                                     << "frmProxy" << QStringLiteral("代理服务器") << "Proxy server";
        QTest::newRow("proxy mode") << "proxy"
                                    << "cbproxymode" << QStringLiteral("自动(服务器设置或系统代理)")
                                    << "Automatic (server or system)";
        QTest::newRow("proxy OK") << "proxy"
                                  << "btnYES" << QStringLiteral("确定") << "OK";
        QTest::newRow("mapping title") << "mapping"
                                       << "frmModifyLocal" << QStringLiteral("修改映射") << "Change mapping";
        QTest::newRow("local address") << "mapping"
                                       << "edCSLocalIPv4Label" << QStringLiteral("内网地址:") << "Local IP:";
        // Filled in when the dialog shows, around the relay's address (none here).
        QTest::newRow("CNAME hint") << "mapping"
                                    << "LHINT_WebAddress"
                                    << QStringLiteral("[提示:需将自定义域名CNAME解析到 ]")
                                    << "[Note: point a CNAME of your domain to ]";
        // The title of a dialog is its window title, found on the dialog object itself.
        QTest::newRow("password title")
            << "password"
            << "frmModifyUserPwd" << QStringLiteral("修改登录密码") << "Change password";
        QTest::newRow("password cancel") << "password"
                                         << "btnExit" << QStringLiteral("退出") << "Cancel";
        // The title keeps the product name and replaces the rest.
        QTest::newRow("upgrade title")
            << "upgrade"
            << "frmUpgradeProgress" << QStringLiteral("Quillon - 在线升级") << "Quillon - Online upgrade";
        QTest::newRow("download") << "upgrade"
                                  << "LFILE" << QStringLiteral("正在下载 quillon (1 / 4 KB)")
                                  << "Downloading quillon (1 / 4 KB)";
        QTest::newRow("log title") << "log"
                                   << "frmLog" << QStringLiteral("日志") << "Log";
        QTest::newRow("log clear") << "log"
                                   << "SpeedButton1" << QStringLiteral("清空") << "Clear";
    }
    void texts()
    {
        QFETCH(QString, form);
        QFETCH(QString, object);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        // Both languages in one row, Chinese first. Forms is built anew for each, since texts are
        // set when widgets are created.
        for (const UiLanguage language : {UiLanguage::Chinese, UiLanguage::English}) {
            QVERIFY(ApplyLanguage(language));
            Forms forms;
            QObject* root = forms.Root(form, QString());
            // Titles belong to the dialog itself, whose object name is the form's, for example
            // "frmLogin"; any other object is searched below it.
            QObject* o = root->objectName() == object ? root : root->findChild<QObject*>(object);
            QVERIFY2(o, qPrintable(object));
            QString shown;
            // A window yields its title first. Otherwise a label, button or action yields its text
            // and a combo box its first item. Any other type leaves shown empty, and the compare
            // below fails.
            if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow())
                shown = w->windowTitle();
            else if (auto* l = qobject_cast<QLabel*>(o))
                shown = l->text();
            else if (auto* b = qobject_cast<QAbstractButton*>(o))
                shown = b->text();
            else if (auto* a = qobject_cast<QAction*>(o))
                shown = a->text();
            else if (auto* c = qobject_cast<QComboBox*>(o))
                shown = c->itemText(0);
            // The date label goes on with the week day.
            if (object == QLatin1String("LDATE"))
                shown = shown.section(QLatin1Char(' '), 0, 0);
            // Compared exactly, so a changed character or missing punctuation in either language
            // fails.
            QCOMPARE(shown, language == UiLanguage::English ? english : chinese);
        }
    }

    // Texts the window, the tray and quillond put together outside a widget.
    void words_data()
    {
        // which selects one of the text builders in the lambda below.
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        // The caption of the mapping-name column, taken from the model's static header and not
        // from a widget.
        QTest::newRow("grid header") << "header" << QStringLiteral("映射名称") << "Name";
        QTest::newRow("mark up") << "up" << QStringLiteral("中转服务器已接受此映射（不表示本地服务可以访问）")
                                 << "The relay server accepted this mapping (this does not mean the local "
                                    "service can be reached)";
        QTest::newRow("tray hidden")
            << "hidden"
            << QStringLiteral("Quillon 仍在托盘中运行，隧道保持连接。单击托盘图标可重新打开窗口。")
            << "Quillon is still running in the tray and the tunnel stays up. Click the tray icon to open "
               "the "
               "window again.";
        // The expected panel text carries the count of two mappings given to ShowState below.
        QTest::newRow("status up") << "up panel" << QStringLiteral("已成功建立隧道(映射): 2 条")
                                   << "Tunnel up, mappings: 2";
        // Built from a Recovering state whose trouble and retry delay are set in the lambda; the
        // delay appears as 10.
        QTest::newRow("recovering") << "recovering" << QStringLiteral("网络不可用或服务器无响应，10 秒后重试")
                                    << "No network or no answer from the server; retrying in 10 s";
        QTest::newRow("no saved password")
            << "password" << QStringLiteral("无法自动登录：没有保存的密码，请点击右上角登录。")
            << "Cannot sign in automatically: no password is saved. Please sign in at the top right.";
        QTest::newRow("refused configuration")
            << "refused"
            << QStringLiteral("隧道未启动: 服务返回的 name 含有回车、换行或空字符，不能写入隧道配置。")
            << "The tunnel did not start: the name sent by the service holds a line break or a null "
               "character "
               "and cannot go into the tunnel configuration.";
        // The status log's line of the same refusal stays as written.
        QTest::newRow("refused configuration, log")
            << "refused log"
            << QStringLiteral("隧道未启动: 服务返回的 name 含有回车、换行或空字符，不能写入隧道配置。")
            << QStringLiteral("隧道未启动: 服务返回的 name 含有回车、换行或空字符，不能写入隧道配置。");
        // A report with only version, system and tunnel filled in: both mapping and status counts
        // come out as 0.
        QTest::newRow("diagnostics")
            << "report"
            << QStringLiteral("Quillon 诊断信息\n版本: 1\n系统: Linux\n隧道: -\n映射 (0 "
                              "条):\n服务地址:\n最近 0 条状态:\n（已隐藏已知的密码、令牌和机器标识；"
                              "少于 4 个字符的密码只在作为完整的值出现时隐藏，例如 password=… 或 "
                              "用户:密码@，其他位置可能仍然可见。）\n")
            << "Quillon diagnostics\nVersion: 1\nSystem: Linux\nTunnel: -\nMappings "
               "(0):\nService addresses:\nLast 0 status lines:\n(Known passwords, tokens "
               "and machine identifiers are hidden; passwords shorter than 4 characters "
               "are hidden only where they stand as a whole value, such as password=… or "
               "user:password@, and may still show elsewhere.)\n";
        QTest::newRow("quillond runs")
            << "daemon"
            << QStringLiteral("quillond 正在运行，隧道已由它维护。请先停止 quillond（"
                              "systemctl --user stop quillond）再打开 Quillon。")
            << "quillond is running and keeps the tunnel. Stop quillond first "
               "(systemctl --user stop quillond), then open Quillon.";
    }
    // Each row builds its text twice with the same code, once per language, and compares both.
    void words()
    {
        QFETCH(QString, which);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        // The status panel's text of a tunnel up with two mappings.
        struct Panels : TunnelTextView
        {
            // Receives what ShowState writes to status panel 2; every other output of the view is
            // dropped.
            QString panel2;
            void ShowMessage(const QString&) override {}
            void ShowError(const QString&) override {}
            void ShowNote(const QString&) override {}
            // Only index 2 is kept, the panel that carries the tunnel state in the expected text.
            void SetStatusPanel(int index, const QString& text) override
            {
                if (index == 2)
                    panel2 = text;
            }
            void SetUserLabel(const QString&, const std::optional<QString>&) override {}
        };
        // The lambda builds the text anew at every call, so calling it after each ApplyLanguage
        // yields that language's words.
        const auto words = [&which]() -> QString {
            if (which == QLatin1String("header"))
                return MappingTableModel::Header(MappingTableModel::ColNatNameCs);
            if (which == QLatin1String("up"))
                return MappingUpHint();
            if (which == QLatin1String("hidden"))
                return TrayNotices::HiddenText();
            if (which == QLatin1String("up panel")) {
                Panels panels;
                // An Up state named "demo" with 2 mappings.
                panels.ShowState(TunnelState(TunnelState::Phase::Up, QStringLiteral("demo"), 2));
                return panels.panel2;
            }
            if (which == QLatin1String("recovering")) {
                // Recovering because the service could not be reached, with the next try in 10
                // seconds.
                TunnelState state(TunnelState::Phase::Recovering);
                state.trouble = TunnelState::Trouble::ServiceUnreachable;
                state.retryInSeconds = 10;
                return TunnelTextView::RecoveringText(state);
            }
            if (which == QLatin1String("password")) {
                // A failure whose kind alone decides the text: no password could be read for the
                // automatic sign-in.
                TunnelFailure failure;
                failure.kind = TunnelFailure::Kind::PasswordUnreadable;
                return TunnelTextView::FailureText(failure);
            }
            // "name" is the field the refusal reports; it appears unchanged in both languages.
            if (which == QLatin1String("refused"))
                return TunnelTextView::FailureText(
                    TunnelFailure(TunnelFailure::Kind::ConfigurationRefused, QStringLiteral("name")));
            // Wording::Source asks for the source words, so the expected English of this row
            // equals the Chinese.
            if (which == QLatin1String("refused log"))
                return TunnelEngine::RefusedConfigurationText(QStringLiteral("name"), Wording::Source);
            if (which == QLatin1String("report")) {
                Diagnostics report;
                report.version = QStringLiteral("1");
                report.system = QStringLiteral("Linux");
                report.tunnel = QStringLiteral("-");
                return report.Text();
            }
            // The remaining row, "daemon": the text shown when quillond already keeps the tunnel.
            return DaemonRunsText();
        };
        // Chinese first, then English, on the same builder.
        QVERIFY(ApplyLanguage(UiLanguage::Chinese));
        QCOMPARE(words(), chinese);
        QVERIFY(ApplyLanguage(UiLanguage::English));
        QCOMPARE(words(), english);
    }

    // A try of the recovery that fails is a line of the status log, in the
    // words the program is written in; the same failure of a sign-in the user
    // started is a box in the user's language.
    void statusLogKeepsTheSourceWords_data()
    {
        // The box text is expected in the language of the row; the log line is the same in both.
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("box");
        // The box separates its two sentences with \r where the log line below has a space.
        QTest::newRow("zh") << false << QStringLiteral("无法获取NAT数据！\r网络不通！请检查！");
        QTest::newRow("en") << true
                            << "Unable to get the mapping data!\rThe network is down! Please check it!";
    }
    void statusLogKeepsTheSourceWords()
    {
        QFETCH(bool, english);
        QFETCH(QString, box);
        // The language is applied before the fixture builds the window, which takes its texts at
        // creation.
        QVERIFY(ApplyLanguage(english ? UiLanguage::English : UiLanguage::Chinese));
        test::MainWindowFixture fixture;
        fixture.create();
        // The engine may be null; the check stops the test before it is used.
        TunnelEngine* engine = ClientCoreParts::Engine(*fixture.core);
        QVERIFY(engine);
        // The window has not shown yet, so the service is not marked
        // reachable: the sign-in fails at once, without a call.
        const QString note = QStringLiteral("无法获取NAT数据！ 网络不通！请检查！");
        // With the last argument true, the failure is only logged: the check after the wait
        // requires that no box was shown.
        engine->LoginAndStart(QStringLiteral("bob"), QStringLiteral("pw"), false, {}, true);
        // The log line may come later, so the check retries until it appears or the wait times
        // out. On failure it prints every log line.
        QTRY_VERIFY2(fixture.window->StatusLog().Lines().contains(note),
                     qPrintable(fixture.window->StatusLog().Lines().join(QLatin1Char('\n'))));
        QVERIFY(fixture.prompter.messages.isEmpty());
        // The same failure with the last argument false: a box, in the applied language.
        engine->LoginAndStart(QStringLiteral("bob"), QStringLiteral("pw"), false, {}, false);
        QTRY_COMPARE(fixture.prompter.texts(), QStringList{box});
        // Still one log line, so the box of the second attempt added no line of its own to the
        // log.
        QCOMPARE(fixture.window->StatusLog().Lines().count(note), 1);
    }

    // Not a check but the README's pictures: with QUILLON_SCREENSHOTS naming a
    // folder, the window with two mappings goes there in each language as
    // quillon-zh.png and quillon-en.png (scripts/screenshots.sh).
    void screenshot_data()
    {
        // One row per language, each giving one picture.
        QTest::addColumn<bool>("english");
        QTest::newRow("zh") << false;
        QTest::newRow("en") << true;
    }
    void screenshot()
    {
        QFETCH(bool, english);
        const UiLanguage language = english ? UiLanguage::English : UiLanguage::Chinese;
        // When the variable is unset or empty, the test is skipped and writes nothing.
        const QString folder = qEnvironmentVariable("QUILLON_SCREENSHOTS");
        if (folder.isEmpty())
            QSKIP("QUILLON_SCREENSHOTS names no folder");
        QVERIFY(ApplyLanguage(language));
        // As on a Chinese system, whatever this one's locale: the week day too.
        if (!english)
            QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        // The window is built after the language and locale are set, so both apply to its texts
        // and date.
        test::MainWindowFixture fixture;
        fixture.create();
        SessionState& session = ClientCoreParts::Session(*fixture.core);
        session.SetRelayName(QStringLiteral("relay-1"));
        session.SetRelayIPv4(QStringLiteral("203.0.113.7"));
        // Names the user gave: they show as typed, in either language.
        session.SetMappings(
            test::tableOf({{"1", "srv_1", "web", "6001", "http", "192.168.1.10", "", "8080", "", "web1", ""},
                           {"2", "srv_2", "ssh", "6002", "tcp", "192.168.1.11", "", "22", "", "", ""}}));
        // The grid is filled from the session's mappings only here, after they are set.
        fixture.window->FillNatGrid();
        fixture.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(fixture.window.get()));
        // mkpath creates the folder and any missing parents and also succeeds when it exists.
        QVERIFY(QDir().mkpath(folder));
        // The language code becomes the file suffix, so each row writes its own picture and a
        // second run overwrites it.
        QVERIFY(fixture.window->grab().save(
            folder + QStringLiteral("/quillon-%1.png").arg(LanguageCode(language)), "PNG"));
    }
};

// Creates the application the widgets need and runs every test slot with its data rows.
QTEST_MAIN(TestLanguageTexts)
#include "test_language_texts.moc"
