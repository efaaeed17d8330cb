// The proxy dialog: what it keeps in setting.ini and the secret store, what
// it refuses, and that it shows again what it kept. Widgets by object name.
#include "common/FakeCredentialStore.h"
#include "common/RecordingPrompter.h"
#include "dialogs/TfrmProxy.h"
#include "model/TunnelProxyChoice.h"
#include "support/IniFile.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace quillon;
using namespace quillon::test;

namespace {

// What a user types into the dialog: the mode combo's index and the four text fields, all as text,
// so a row can type a port the dialog must refuse, such as 65536.
struct Typed
{
    // Index into the mode combo; the rows use 0 (the ProxyMode key is removed), 1 (saved as
    // "none") and 3 (saved as "manual").
    int mode;
    QString host, port, user, password;
};

// Widgets are found by object name; findChild gives null for a name that no longer exists, so
// renaming a widget crashes the test here rather than failing a comparison.
void Fill(TfrmProxy& dialog, const Typed& t)
{
    dialog.findChild<QComboBox*>(QStringLiteral("cbproxymode"))->setCurrentIndex(t.mode);
    dialog.findChild<QLineEdit*>(QStringLiteral("edproxyhost"))->setText(t.host);
    dialog.findChild<QLineEdit*>(QStringLiteral("edproxyport"))->setText(t.port);
    dialog.findChild<QLineEdit*>(QStringLiteral("edproxyuser"))->setText(t.user);
    dialog.findChild<QLineEdit*>(QStringLiteral("edproxypassword"))->setText(t.password);
}

QString Value(const QString& ini, const char* key)
{
    return IniReadString(ini, QStringLiteral("QUILLON_C"), QString::fromLatin1(key),
                         QStringLiteral("<none>"));
}

} // namespace

// Lets QTest::addColumn<Typed> and QFETCH carry the struct through a row.
Q_DECLARE_METATYPE(Typed)

class TestProxyDialog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row gives what is typed, the ProxyMode expected afterwards, the secret expected under
    // the seeded account, and the message expected when the dialog refuses (empty when it
    // accepts).
    void keeps_data()
    {
        QTest::addColumn<Typed>("typed");
        QTest::addColumn<QString>("mode");    // ProxyMode afterwards
        // keeps() seeds "old" under this account, so an expected "old" means the store was left
        // alone.
        QTest::addColumn<QString>("secret");  // kept under proxy:alice@proxy.lan:3128
        QTest::addColumn<QString>("refusal"); // the message, when refused
        const QString host = QStringLiteral("proxy.lan");
        const QString port = QStringLiteral("3128");
        const QString alice = QStringLiteral("alice");
        // The colon in the password must survive whole in the store; the same text is then
        // searched for in setting.ini and must not be found.
        QTest::newRow("manual with a login")
            << Typed{3, host, port, alice, QStringLiteral("s3cr:et")} << QStringLiteral("manual")
            << QStringLiteral("s3cr:et") << QString();
        // Manual mode with the same login and an empty password expects an empty value, which also
        // holds if the account is gone from the store.
        QTest::newRow("manual, password cleared: forgotten")
            << Typed{3, host, port, alice, QString()} << QStringLiteral("manual") << QString() << QString();
        // Outside manual mode the typed password "x" never reaches the store and the former secret
        // stays.
        QTest::newRow("none") << Typed{1, host, port, alice, QStringLiteral("x")} << QStringLiteral("none")
                              << QStringLiteral("old") << QString();
        QTest::newRow("automatic removes the key")
            << Typed{0, {}, {}, {}, {}} << QStringLiteral("<none>") << QStringLiteral("old") << QString();
        // In refused rows ProxyMode keeps "system", the value keeps() seeds, which shows nothing
        // was saved.
        QTest::newRow("manual without a host")
            << Typed{3, QString(), port, {}, {}} << QStringLiteral("system") << QStringLiteral("old")
            << QStringLiteral("代理地址设置有误！");
        // A host holding "@" would make a different user@host account, so it is refused.
        QTest::newRow("a host that would change the address")
            << Typed{3, QStringLiteral("evil@proxy.lan"), port, {}, {}} << QStringLiteral("system")
            << QStringLiteral("old") << QStringLiteral("代理地址设置有误！");
        // 65536 is one past the top of the port range named in the message.
        QTest::newRow("port out of range")
            << Typed{3, host, QStringLiteral("65536"), {}, {}} << QStringLiteral("system")
            << QStringLiteral("old") << QStringLiteral("请设置合适的代理端口(1~65535)！");
    }
    // Seeds setting.ini and the store, fills the dialog, presses OK, then checks the file, the
    // store, and a fresh dialog reading what was kept.
    void keeps()
    {
        QFETCH(Typed, typed);
        QFETCH(QString, mode);
        QFETCH(QString, secret);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("setting.ini"));
        IniWriteString(ini, QStringLiteral("QUILLON_C"), QStringLiteral("ProxyMode"),
                       QStringLiteral("system"));
        FakeCredentialStore store;
        const QString account = QStringLiteral("proxy:alice@proxy.lan:3128");
        store.secrets.insert(account, QStringLiteral("old"));
        RecordingPrompter prompter;
        // The dialog is built only after the ini and store are seeded, so the fresh dialog further
        // down sees the kept values the same way.
        TfrmProxy dialog(ini, &store, prompter);
        Fill(dialog, typed);
        dialog.findChild<QToolButton*>(QStringLiteral("btnYES"))->click();

        QCOMPARE(prompter.lastText(), refusal);
        // A refusal leaves the dialog Rejected; a row with no message expects Accepted.
        QCOMPARE(dialog.result(), refusal.isEmpty() ? int(QDialog::Accepted) : int(QDialog::Rejected));
        QCOMPARE(Value(ini, "ProxyMode"), mode);
        QCOMPARE(store.secrets.value(account), secret);
        // The password never goes into the file.
        QFile file(ini);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Reads the raw file, so the check holds under any key the password might be written to.
        QVERIFY(!file.readAll().contains("s3cr"));
        // Refused rows stop here: nothing was saved to show again.
        if (!refusal.isEmpty())
            return;
        QCOMPARE(Value(ini, "ProxyHost"), typed.host);
        // Shown again as kept, the password included.
        TfrmProxy again(ini, &store, prompter);
        // The reopened combo index is compared with the mode that TunnelProxyChoice loads, so the
        // combo's order must match the values of its Mode enum.
        const TunnelProxyChoice kept = TunnelProxyChoice::Load(ini);
        QCOMPARE(again.findChild<QComboBox*>(QStringLiteral("cbproxymode"))->currentIndex(), int(kept.mode));
        QCOMPARE(again.findChild<QLineEdit*>(QStringLiteral("edproxyport"))->text(), typed.port);
        // The host field is enabled only in manual mode (index 3).
        QCOMPARE(again.findChild<QLineEdit*>(QStringLiteral("edproxyhost"))->isEnabled(), typed.mode == 3);
        // The password is filled back from the store only in manual mode; in the cleared-password
        // row that gives an empty field.
        QCOMPARE(again.findChild<QLineEdit*>(QStringLiteral("edproxypassword"))->text(),
                 typed.mode == 3 ? secret : QString());
    }

    // The password kept for the proxy's former user, host or port goes when
    // the dialog changes them; one for the same login stays.
    void changedLoginForgetsTheFormerPassword_data()
    {
        QTest::addColumn<Typed>("typed");
        QTest::addColumn<bool>("formerKept");
        const QString host = QStringLiteral("proxy.lan");
        const QString port = QStringLiteral("3128");
        const QString alice = QStringLiteral("alice");
        QTest::newRow("another user")
            << Typed{3, host, port, QStringLiteral("bob"), QStringLiteral("new")} << false;
        QTest::newRow("another host")
            << Typed{3, QStringLiteral("other.lan"), port, alice, QStringLiteral("new")} << false;
        QTest::newRow("another port")
            << Typed{3, host, QStringLiteral("8080"), alice, QStringLiteral("new")} << false;
        // With no user there is no login left, so the former account must go; the check at the end
        // is skipped.
        QTest::newRow("no user any more") << Typed{3, host, port, QString(), QString()} << false;
        // The same user, host and port name the former account, which stays and now holds "new".
        QTest::newRow("the same login") << Typed{3, host, port, alice, QStringLiteral("new")} << true;
    }
    // The ini starts as a saved manual choice for alice at proxy.lan:3128, so the dialog opens on
    // the login whose password is seeded as "old".
    void changedLoginForgetsTheFormerPassword()
    {
        QFETCH(Typed, typed);
        QFETCH(bool, formerKept);
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("setting.ini"));
        TunnelProxyChoice former;
        former.mode = TunnelProxyChoice::Mode::Manual;
        former.manual = {QStringLiteral("proxy.lan"), 3128, QStringLiteral("alice"), {}};
        former.Save(ini);
        FakeCredentialStore store;
        const QString formerAccount = QStringLiteral("proxy:alice@proxy.lan:3128");
        store.secrets.insert(formerAccount, QStringLiteral("old"));
        RecordingPrompter prompter;
        TfrmProxy dialog(ini, &store, prompter);
        Fill(dialog, typed);
        dialog.findChild<QToolButton*>(QStringLiteral("btnYES"))->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(store.secrets.contains(formerAccount), formerKept);
        // The new account is derived from the saved manual settings through
        // ProxyCredentialAccount, not built here, so it follows whatever account format the code
        // uses.
        if (!typed.user.isEmpty())
            QCOMPARE(store.secrets.value(ProxyCredentialAccount(TunnelProxyChoice::Load(ini).manual)),
                     QStringLiteral("new"));
    }

    // Without a reachable secret store a typed password cannot be kept: the
    // user hears so and nothing is written.
    void passwordWithoutAStore()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("setting.ini"));
        FakeCredentialStore store;
        // The store reports itself unavailable, so a typed password has nowhere to go.
        store.available = false;
        RecordingPrompter prompter;
        TfrmProxy dialog(ini, &store, prompter);
        Fill(dialog, {3, QStringLiteral("proxy.lan"), QStringLiteral("3128"), QStringLiteral("alice"),
                      QStringLiteral("pw")});
        dialog.findChild<QToolButton*>(QStringLiteral("btnYES"))->click();
        // Exactly one message, an error, and no other prompt.
        QCOMPARE(prompter.messages.size(), 1);
        QCOMPARE(prompter.messages[0].kind, RecordingPrompter::Kind::Error);
        QCOMPARE(Value(ini, "ProxyMode"), QStringLiteral("<none>"));
    }
};

QTEST_MAIN(TestProxyDialog)
#include "test_proxy_dialog.moc"
