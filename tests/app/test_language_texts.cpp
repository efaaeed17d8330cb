// The window and the dialogs in both languages: in English no Chinese
// character is left in any text they show; in Chinese every text is the one
// the program is written with.
#include "common/MainWindowFixture.h"
#include "dialogs/TfrmLogin.h"
#include "support/Language.h"
#include "support/RememberedLogin.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>

using namespace quillon;

namespace {

// Every text of root and the widgets and actions below it, each as
// "objectName: text".
QStringList TextsUnder(QObject* root)
{
    QStringList texts;
    auto add = [&texts](const QObject* o, const QString& text) {
        if (!text.isEmpty())
            texts << o->objectName() + QStringLiteral(": ") + text;
    };
    QList<QObject*> objects = root->findChildren<QObject*>();
    objects.prepend(root);
    for (QObject* o : objects) {
        if (auto* w = qobject_cast<QWidget*>(o)) {
            add(w, w->toolTip());
            if (w->isWindow())
                add(w, w->windowTitle());
        }
        if (auto* l = qobject_cast<QLabel*>(o))
            add(l, l->text());
        else if (auto* b = qobject_cast<QAbstractButton*>(o))
            add(b, b->text());
        else if (auto* e = qobject_cast<QLineEdit*>(o))
            add(e, e->placeholderText());
        else if (auto* m = qobject_cast<QMenu*>(o))
            add(m, m->title());
        else if (auto* a = qobject_cast<QAction*>(o)) {
            add(a, a->text());
            add(a, a->toolTip() == a->text().remove(QLatin1Char('&')) ? QString() : a->toolTip());
        }
    }
    return texts;
}

bool HasChinese(const QString& text)
{
    static const QRegularExpression han(
        QStringLiteral("[\\x{3000}-\\x{303F}\\x{4E00}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
    return han.match(text).hasMatch();
}

// The window or a dialog of it, built in the language applied before.
struct Forms
{
    test::MainWindowFixture fixture;
    std::optional<RememberedLogin> remembered;
    std::unique_ptr<QWidget> dialog;

    QObject* Root(const QString& form, const QString& part)
    {
        fixture.create();
        QObject* top = fixture.window.get();
        if (form == QLatin1String("login")) {
            remembered.emplace(fixture.core->Remembered());
            dialog = std::make_unique<TfrmLogin>(fixture.core->Operations(), fixture.core->Session(),
                                                 fixture.prompter, *remembered, fixture.core->Worker(),
                                                 fixture.window.get());
            top = dialog.get();
        }
        return part.isEmpty() ? top : top->findChild<QObject*>(part);
    }
};

} // namespace

class TestLanguageTexts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { QVERIFY(ApplyLanguage(UiLanguage::Chinese)); }

    // The parts of the window and the dialogs whose texts go through the
    // catalogue.
    void english_has_no_chinese_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("part"); // object name below the form; empty: all of it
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
        QTest::newRow("login dialog") << "login"
                                      << "";
    }
    void english_has_no_chinese()
    {
        QFETCH(QString, form);
        QFETCH(QString, part);
        QVERIFY(ApplyLanguage(UiLanguage::English));
        Forms forms;
        QObject* root = forms.Root(form, part);
        QVERIFY2(root, qPrintable(part));
        const QStringList texts = TextsUnder(root);
        QVERIFY(!texts.isEmpty());
        for (const QString& text : texts)
            QVERIFY2(!HasChinese(text), qPrintable(text));
    }

    // The source texts, byte for byte, and their English.
    void texts_data()
    {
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
        QTest::newRow("date") << "window"
                              << "LDATE" << QStringLiteral("2024年02月29日") << "2024-02-29";
        QTest::newRow("login title") << "login"
                                     << "frmLogin" << QStringLiteral("登录Quillon") << "Sign in to Quillon";
        QTest::newRow("account caption") << "login"
                                         << "edUSERNAMELabel" << QStringLiteral("帐号:") << "Account:";
        QTest::newRow("sign-in button") << "login"
                                        << "btnYES" << QStringLiteral("登录") << "Sign in";
        QTest::newRow("automatic login")
            << "login"
            << "cbautologin" << QStringLiteral("自动登录") << "Sign in automatically";
    }
    void texts()
    {
        QFETCH(QString, form);
        QFETCH(QString, object);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        for (const UiLanguage language : {UiLanguage::Chinese, UiLanguage::English}) {
            QVERIFY(ApplyLanguage(language));
            Forms forms;
            QObject* root = forms.Root(form, QString());
            QObject* o = root->objectName() == object ? root : root->findChild<QObject*>(object);
            QVERIFY2(o, qPrintable(object));
            QString shown;
            if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow())
                shown = w->windowTitle();
            else if (auto* l = qobject_cast<QLabel*>(o))
                shown = l->text();
            else if (auto* b = qobject_cast<QAbstractButton*>(o))
                shown = b->text();
            else if (auto* a = qobject_cast<QAction*>(o))
                shown = a->text();
            // The date label goes on with the week day.
            if (object == QLatin1String("LDATE"))
                shown = shown.section(QLatin1Char(' '), 0, 0);
            QCOMPARE(shown, language == UiLanguage::English ? english : chinese);
        }
    }
};

QTEST_MAIN(TestLanguageTexts)
#include "test_language_texts.moc"
