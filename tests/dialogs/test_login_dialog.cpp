// The sign-in dialog against a real back end: fields from the settings, keys,
// the checks, the sign-in sequence with its failures, the remembered login and
// the way to the password dialog.
#include "DialogTestBackend.h"
#include "Screenshot.h"
#include "common/FakeCredentialStore.h"
#include "common/RecordingPrompter.h"
#include "core/ClientCore.h"
#include "dialogs/TfrmLogin.h"
#include "dialogs/TfrmModifyUserPwd.h"
#include "service/RemoteWorker.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"
#include "service/SignInSequence.h"
#include "support/IniFile.h"
#include "support/RememberedLogin.h"
#include "support/SettingCodec.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <httplib.h>
#include <memory>
#include <thread>

using namespace quillon;
using namespace quillon::test;

namespace {

// Section of the settings file under which the remembered account, the automatic-login flag and
// the older password key are read and written throughout these tests.
const QString Section = QStringLiteral("QUILLON_C");

// A proxy in front of the back end that answers the first login call with a
// server error and forwards everything else.
class FirstLoginFailsProxy
{
public:
    // The constructor binds a free loopback port and serves on its own thread, so the port is
    // known as soon as the object exists. The destructor stops and joins that thread, so the proxy
    // must outlive every sign-in routed through it.
    explicit FirstLoginFailsProxy(int backendPort)
    {
        // One handler serves every POST path. A login is recognised by "UserLogin" anywhere in the
        // path. The post-increment makes only the request that finds the counter at 0 fail; every
        // later login, the retry included, is counted and forwarded.
        m_server.Post(R"(/.*)", [this, backendPort](const httplib::Request& req, httplib::Response& res) {
            if (req.path.find("UserLogin") != std::string::npos && m_logins++ == 0) {
                // The failing request is answered with a status and a body, not dropped, and the
                // counter has already been raised, so logins() includes it.
                res.status = 500;
                res.set_content(R"({"error":"busy"})", "application/json");
                return;
            }
            // Rebuilds the path with each double quote written as %22 before forwarding, e.g. /a"b
            // becomes /a%22b; every other character passes through as received.
            std::string path;
            for (char c : req.path)
                path += c == '"' ? std::string("%22") : std::string(1, c);
            // A new client per request to the back end on loopback. Only the Authorization header
            // is copied, together with the body and the content type.
            httplib::Client client("127.0.0.1", backendPort);
            httplib::Headers headers;
            if (req.has_header("Authorization"))
                headers.emplace("Authorization", req.get_header_value("Authorization"));
            const auto answer =
                client.Post(path.c_str(), headers, req.body, req.get_header_value("Content-Type").c_str());
            // No answer at all from the back end is passed on as a 502 with no body.
            if (!answer) {
                res.status = 502;
                return;
            }
            // Status, body and content type of the back end's reply go back unchanged, so after
            // the first login the proxy only relays.
            res.status = answer->status;
            res.set_content(answer->body, answer->get_header_value("Content-Type").c_str());
        });
        // bind_to_any_port returns the chosen port, or a negative value if binding fails; the
        // tests catch that by checking port() > 0.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // Listening starts only after the bind, so the port can be written into client settings
        // before any request can arrive.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~FirstLoginFailsProxy()
    {
        // stop() makes listen_after_bind return, which lets the join finish.
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }
    // Read on the test thread while the server thread raises it.
    int logins() const { return m_logins; }

private:
    httplib::Server m_server;
    std::thread m_thread;
    // Atomic because the server thread increments it and the test thread reads it.
    std::atomic<int> m_logins{0};
    int m_port = 0;
};

} // namespace

// The relay listener and the seeded back end are started once and shared by all tests; init()
// gives each test, or each data row, its own folder, prompter, credential store and core.
class TestLoginDialog : public QObject
{
    Q_OBJECT
private:
    // Holds the per-test folders and the folders of the extra back ends some tests create.
    QTemporaryDir m_dir;
    // Stands for the relay: its port is seeded into the back end as the relay's address, so the
    // relay check during sign-in finds something listening.
    std::unique_ptr<LoopbackListener> m_relay;
    std::unique_ptr<DialogTestBackend> m_backend;
    // Per test.
    QString m_rememberFile;
    // Records every message the dialog would show, so tests compare texts and kinds instead of
    // clicking boxes.
    std::unique_ptr<RecordingPrompter> m_prompter;
    std::unique_ptr<FakeCredentialStore> m_store;
    // Declared after the prompter and store it uses, so it is destroyed before them; cleanup()
    // also resets it first.
    std::unique_ptr<ClientCore> m_core;

    // A core for this test's folder that signs in at services; reachable:
    // the service starts out marked reachable.
    void useService(const ServiceSettings& services, bool reachable)
    {
        // The old core is released before the new one is built, so two cores never use the same
        // folder and store at once.
        m_core.reset();
        // The core's folder is the directory of m_rememberFile, so the settings file it reads and
        // writes is exactly the one the tests inspect.
        m_core = std::make_unique<ClientCore>(AppPaths::ForFolder(QFileInfo(m_rememberFile).path()), services,
                                              m_store.get());
        // Without this call the flag keeps the value a new core starts with; tests use that state
        // to tell whether a login was attempted.
        if (reachable)
            ClientCoreParts::Session(*m_core).MarkServicesReachable();
    }
    std::unique_ptr<TfrmLogin> makeDialog()
    {
        // Shown before it is returned, so every test sees the fields as the user would on opening.
        auto d = std::make_unique<TfrmLogin>(*m_core, *m_prompter);
        d->show();
        return d;
    }
    void enter(TfrmLogin& d, const QString& user, const QString& password)
    {
        // Sets the text exactly as given, blanks included; any trimming is left to the dialog.
        d.edUSERNAME->setText(user);
        d.edPASSWORD->setText(password);
    }
    // Presses OK and waits until the sign-in it started has ended.
    static void signIn(TfrmLogin& d)
    {
        // The click starts the sign-in and returns; the rest arrives through the event loop, so
        // the busy flag is polled with events served for up to 30 s.
        d.btnYES->click();
        // A failing QVERIFY here returns only from this helper; the calling test carries on but is
        // already marked failed.
        QVERIFY2(QTest::qWaitFor([&d] { return !d.Busy(); }, 30000), "the sign-in did not end");
    }
    // The state every ending of the sign-in must leave behind.
    static void verifyIdle(TfrmLogin& d)
    {
        // While a sign-in runs the button is disabled and a wait cursor is pushed (see
        // secondOkWhileBusyIsIgnored); every ending must undo both.
        QVERIFY(d.btnYES->isEnabled());
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_relay = std::make_unique<LoopbackListener>();
        QVERIFY(m_relay->port() > 0);
        m_backend = std::make_unique<DialogTestBackend>(m_dir.path());
        // The seeded back end counts as started only if startSeeded returns a non-empty result.
        QVERIFY(!m_backend->startSeeded(m_relay->port()).isEmpty());
    }
    void cleanupTestCase() { m_backend->stop(); }

    void init()
    {
        // Data rows of one test share this folder because it is named after the function, which is
        // why the settings file is removed before each row.
        const QString folder = m_dir.filePath(QStringLiteral("case-%1").arg(QTest::currentTestFunction()));
        QVERIFY(QDir().mkpath(folder));
        m_rememberFile = AppPaths::ForFolder(folder).SettingsFile();
        QFile::remove(m_rememberFile);
        // A fresh prompter and store per row, so recorded messages and secrets never carry over
        // from an earlier row.
        m_prompter = std::make_unique<RecordingPrompter>();
        m_store = std::make_unique<FakeCredentialStore>();
        // Reachable by default; tests needing the other state call useService again.
        useService(m_backend->serviceSettings(), true);
    }
    // Only the core is released here; the prompter and store are replaced by the next init().
    void cleanup() { m_core.reset(); }

    // Fixed texts, size and password masking before any input; f_out_ok starts false. A name is
    // typed only so that the screenshot shows a filled field.
    void layout()
    {
        auto d = makeDialog();
        QCOMPARE(d->windowTitle(), QStringLiteral("登录Quillon"));
        QCOMPARE(d->size(), QSize(294, 130));
        QCOMPARE(d->btnYES->text(), QStringLiteral("登录"));
        QCOMPARE(d->btnExit->text(), QStringLiteral("退出"));
        QCOMPARE(d->btnmodpwd->text(), QStringLiteral("修改"));
        QCOMPARE(d->btnmodpwd->toolTip(), QStringLiteral("登录后再进入此界面才能修改密码"));
        QCOMPARE(d->cbautologin->text(), QStringLiteral("自动登录"));
        QCOMPARE(d->edPASSWORD->echoMode(), QLineEdit::Password);
        QCOMPARE(d->f_out_ok, false);
        d->edUSERNAME->setText(QStringLiteral("alice"));
        saveScreenshot(*d, QStringLiteral("TfrmLogin"));
    }

    // A null autoValue writes no file at all. Only the row with "1" and the password in the store
    // expects the box ticked; "true" with the legacy password key and "0" both leave it unticked.
    void formShowFillsFieldsFromSettings_data()
    {
        QTest::addColumn<QString>("autoValue");
        QTest::addColumn<bool>("legacyPassword");
        QTest::addColumn<bool>("checked");
        QTest::newRow("no file") << QString() << false << false;
        QTest::newRow("auto 1, password in store") << "1" << false << true;
        QTest::newRow("auto true, legacy password") << "true" << true << false;
        QTest::newRow("auto 0") << "0" << false << false;
    }
    void formShowFillsFieldsFromSettings()
    {
        QFETCH(QString, autoValue);
        QFETCH(bool, legacyPassword);
        QFETCH(bool, checked);
        QString user, password;
        // isNull, not isEmpty, picks the "no file" row, where user and password stay empty and the
        // dialog must show empty fields.
        if (!autoValue.isNull()) {
            user = QStringLiteral("李四");
            password = QStringLiteral("pw-李四");
            // The account is written encoded and the flag as plain text, the same form the dialog
            // writes after a sign-in.
            IniWriteString(m_rememberFile, Section, QStringLiteral("edUSERNAME"), EncodeSetting(user));
            IniWriteString(m_rememberFile, Section, QStringLiteral("cbautologin"), autoValue);
            // Legacy rows keep the encoded password in the file under edPASSWORD; the other rows
            // put it only in the credential store, keyed by the account.
            if (legacyPassword)
                IniWriteString(m_rememberFile, Section, QStringLiteral("edPASSWORD"),
                               EncodeSetting(password));
            else
                m_store->secrets.insert(user, password);
        }
        auto d = makeDialog();
        QCOMPARE(d->edUSERNAME->text(), user);
        QCOMPARE(d->edPASSWORD->text(), password);
        QCOMPARE(d->cbautologin->isChecked(), checked);
    }

    void keys()
    {
        auto d = makeDialog();
        // Key clicks reach the dialog's focus handling only while it is the active window.
        QApplication::setActiveWindow(d.get());
        d->edUSERNAME->setFocus();
        // Return in the account field only moves the focus to the password field; no check runs,
        // so no message is recorded.
        QTest::keyClick(d->edUSERNAME, Qt::Key_Return);
        QCOMPARE(d->focusWidget(), d->edPASSWORD);
        QVERIFY(m_prompter->messages.isEmpty());
        // Enter in the password field signs in (here: the account check).
        QTest::keyClick(d->edPASSWORD, Qt::Key_Enter);
        // Enter with both fields empty stops at the account check, the first one, so exactly one
        // message appears.
        QCOMPARE(m_prompter->texts(), QStringList{QStringLiteral("请输入登录帐号！")});
        // Escape sent to a child field still closes the whole dialog, and a close without sign-in
        // writes no settings file.
        QTest::keyClick(d->edUSERNAME, Qt::Key_Escape);
        QVERIFY(!d->isVisible());
        QCOMPARE(d->f_out_ok, false);
        QVERIFY(!QFile::exists(m_rememberFile));
    }

    void exitButtonCloses()
    {
        auto d = makeDialog();
        // The exit button closes with f_out_ok left false, which is how a caller sees that no
        // sign-in happened.
        d->btnExit->click();
        QVERIFY(!d->isVisible());
        QCOMPARE(d->f_out_ok, false);
    }

    // While the sign-in is under way the dialog stays open however the user
    // tries to close it, and the answer that comes gets its follow-up.
    void closingWhileBusyIsRefused_data()
    {
        // 0 sends Escape, 1 clicks the exit button, 2 calls close() directly, the request a
        // title-bar close makes.
        QTest::addColumn<int>("way");
        QTest::newRow("Escape") << 0;
        QTest::newRow("退出") << 1;
        QTest::newRow("title bar") << 2;
    }
    void closingWhileBusyIsRefused()
    {
        QFETCH(int, way);
        auto d = makeDialog();
        enter(*d, QStringLiteral("alice"), QStringLiteral("secret-1"));
        // No event is served between the click and the attempt: the answer
        // cannot have come yet.
        d->btnYES->click();
        // The click returns before the answer can be served, so the dialog is still busy when the
        // close attempt is made.
        QVERIFY(d->Busy());
        if (way == 0)
            QTest::keyClick(d.get(), Qt::Key_Escape);
        else if (way == 1)
            d->btnExit->click();
        else
            QVERIFY(!d->close());
        // Still visible after each way, so the attempt was refused, not postponed until the
        // sign-in ended.
        QVERIFY(d->isVisible());
        // Once the answer is served the sign-in completes as usual: f_out_ok is set, the dialog
        // closes itself and the session holds alice.
        QVERIFY(QTest::qWaitFor([&d] { return !d->Busy(); }, 30000));
        QCOMPARE(d->f_out_ok, true);
        QVERIFY(!d->isVisible());
        QCOMPARE(ClientCoreParts::Session(*m_core).SessionUserName(), QStringLiteral("alice"));
        // Not busy any more: the exit button closes again.
        auto again = makeDialog();
        // A new dialog on the same core: with no sign-in running, the exit button closes it at
        // once.
        again->btnExit->click();
        QVERIFY(!again->isVisible());
    }

    // Another sign-in on the worker (the window's hourly one) that comes
    // right after the dialog's login takes nothing of its account into the
    // dialog's: the login and the steps after it are one job.
    void anotherSignInMeanwhileDoesNotMixAccounts()
    {
        // bob: on the same relay, without mappings.
        QVERIFY2(!m_backend->process()
                      .addAccount(QStringLiteral("bob"), QStringLiteral("bob-pw"), QStringLiteral("1"))
                      .isEmpty(),
                 qPrintable(m_backend->process().lastError()));
        // The dialog's sign-in starts first; bob's sequence is queued on the same worker right
        // after it, against the same session.
        auto d = makeDialog();
        enter(*d, QStringLiteral("alice"), QStringLiteral("secret-1"));
        d->btnYES->click();
        bool bobSignedIn = false;
        // Call takes a context object, a job for the worker and a callback that gets the job's
        // result; here the result is whether bob's whole sequence succeeded.
        ClientCoreParts::Worker(*m_core).Call(
            this,
            [ops = &ClientCoreParts::Operations(*m_core), session = &ClientCoreParts::Session(*m_core)] {
                return SignInSequence(*ops, *session)
                    .Run(QStringLiteral("bob"), QStringLiteral("bob-pw"))
                    .Ok();
            },
            [&bobSignedIn](bool ok) { bobSignedIn = ok; });
        // Waits for both the dialog's end and bob's callback, so the checks below see the session
        // after both jobs.
        QVERIFY(QTest::qWaitFor([&] { return !d->Busy() && bobSignedIn; }, 30000));
        QCOMPARE(d->f_out_ok, true);
        // alice's one mapping, not bob's empty list.
        QCOMPARE(ClientCoreParts::Session(*m_core).Mappings().ListedCount(), 1);
        // Port 8080 belongs to alice's seeded mapping and bob has none, so one listed mapping with
        // this port shows the dialog's follow-up used alice's list.
        QCOMPARE(ClientCoreParts::Session(*m_core).Mappings().mappings.value(0).localPort,
                 QStringLiteral("8080"));
    }

    // A tab counts as blank as well, so the checks look at trimmed text. The account is checked
    // first: with both fields empty only the account message appears.
    void emptyFieldsAreRefusedBeforeAnythingIsSent_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        QTest::newRow("both empty") << ""
                                    << ""
                                    << "请输入登录帐号！"
                                    << "edUSERNAME";
        QTest::newRow("account of blanks") << "   "
                                           << "secret-1"
                                           << "请输入登录帐号！"
                                           << "edUSERNAME";
        QTest::newRow("password empty") << "alice"
                                        << ""
                                        << "请输入登录密码！"
                                        << "edPASSWORD";
        QTest::newRow("password of blanks") << "alice"
                                            << " \t "
                                            << "请输入登录密码！"
                                            << "edPASSWORD";
    }
    void emptyFieldsAreRefusedBeforeAnythingIsSent()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        // With the service marked unreachable a login attempt would mark it
        // reachable again: the flag shows whether anything was tried.
        useService(m_backend->serviceSettings(), false);
        auto d = makeDialog();
        enter(*d, user, password);
        signIn(*d);
        // Exactly one message, and the focus goes to the field that was refused.
        QCOMPARE(m_prompter->texts(), QStringList{message});
        QCOMPARE(d->focusWidget()->objectName(), focus);
        // Still unreachable, so no login request was sent.
        QVERIFY(!ClientCoreParts::Session(*m_core).NatServiceReachable());
        QVERIFY(d->isVisible());
        verifyIdle(*d);
    }

    void signInTrimsAndRemembers_data()
    {
        QTest::addColumn<bool>("autoLogin");
        QTest::newRow("automatic login on") << true;
        QTest::newRow("automatic login off") << false;
    }
    void signInTrimsAndRemembers()
    {
        QFETCH(bool, autoLogin);
        // An earlier choice in the file is overwritten by this sign-in's.
        IniWriteString(m_rememberFile, Section, QStringLiteral("cbautologin"),
                       autoLogin ? QStringLiteral("0") : QStringLiteral("1"));
        auto d = makeDialog();
        // Blanks around both values: "  alice " must end up as "alice" and " secret-1  " as
        // "secret-1" in the session and in what is stored.
        enter(*d, QStringLiteral("  alice "), QStringLiteral(" secret-1  "));
        // The box decides; the opposite value written into the file above is overwritten.
        d->cbautologin->setChecked(autoLogin);
        signIn(*d);
        QVERIFY2(m_prompter->messages.isEmpty(), qPrintable(m_prompter->texts().join(QLatin1Char('|'))));
        QCOMPARE(d->f_out_ok, true);
        QVERIFY(!d->isVisible());
        verifyIdle(*d);
        QCOMPARE(ClientCoreParts::Session(*m_core).SessionUserName(), QStringLiteral("alice"));
        QCOMPARE(ClientCoreParts::Session(*m_core).SessionPassword(), QStringLiteral("secret-1"));
        // The user id comes from the seeded back end; the relay address and the single 8080
        // mapping come from its seed as well.
        QCOMPARE(ClientCoreParts::Session(*m_core).SessionUserId(), m_backend->userId);
        QCOMPARE(ClientCoreParts::Session(*m_core).RelayIPv4(), QStringLiteral("127.0.0.1"));
        QCOMPARE(ClientCoreParts::Session(*m_core).Mappings().ListedCount(), 1);
        QCOMPARE(ClientCoreParts::Session(*m_core).Mappings().mappings.value(0).localPort,
                 QStringLiteral("8080"));
        // Only the trimmed account is stored, encoded, and the flag as "1" or "0".
        QCOMPARE(IniReadString(m_rememberFile, Section, QStringLiteral("edUSERNAME"), {}),
                 EncodeSetting(QStringLiteral("alice")));
        QCOMPARE(IniReadString(m_rememberFile, Section, QStringLiteral("cbautologin"), {}),
                 autoLogin ? QStringLiteral("1") : QStringLiteral("0"));
        // The "-" default comes back, so the file holds no password key; the password is only in
        // the store under the trimmed account.
        QCOMPARE(IniReadString(m_rememberFile, Section, QStringLiteral("edPASSWORD"), QStringLiteral("-")),
                 QStringLiteral("-"));
        QCOMPARE(m_store->secrets.value(QStringLiteral("alice")), QStringLiteral("secret-1"));
    }

    void legacyPasswordMovesIntoTheStoreOnSignIn()
    {
        IniWriteString(m_rememberFile, Section, QStringLiteral("edUSERNAME"),
                       EncodeSetting(QStringLiteral("alice")));
        IniWriteString(m_rememberFile, Section, QStringLiteral("edPASSWORD"),
                       EncodeSetting(QStringLiteral("secret-1")));
        IniWriteString(m_rememberFile, Section, QStringLiteral("cbautologin"), QStringLiteral("1"));
        auto d = makeDialog();
        // The encoded legacy password in the file fills the field on show.
        QCOMPARE(d->edPASSWORD->text(), QStringLiteral("secret-1"));
        signIn(*d);
        QCOMPARE(d->f_out_ok, true);
        // After success the legacy key is gone from the file, the store holds the password, and
        // ReadRememberedLogin still returns it.
        QCOMPARE(IniReadString(m_rememberFile, Section, QStringLiteral("edPASSWORD"), QStringLiteral("-")),
                 QStringLiteral("-"));
        QCOMPARE(m_store->secrets.value(QStringLiteral("alice")), QStringLiteral("secret-1"));
        QCOMPARE(ReadRememberedLogin(m_rememberFile, m_store.get()).password, QStringLiteral("secret-1"));
    }

    void refusalShowsTheServiceHintAfterTheSecondAttempt()
    {
        auto d = makeDialog();
        enter(*d, QStringLiteral("alice"), QStringLiteral("wrong-pw"));
        QElapsedTimer clock;
        clock.start();
        signIn(*d);
        QVERIFY(clock.elapsed() >= 1000); // the pause between the two attempts
        // A wrong password gets two attempts with a pause of at least a second between them, and
        // only one refusal message is shown, after the second.
        QCOMPARE(m_prompter->texts(), QStringList{QStringLiteral("帐号或密码错误")});
        QCOMPARE(d->f_out_ok, false);
        QVERIFY(d->isVisible());
        verifyIdle(*d);
        // A refused sign-in writes no settings file and leaves the session without a user.
        QVERIFY(!QFile::exists(m_rememberFile));
        QCOMPARE(ClientCoreParts::Session(*m_core).SessionUserName(), QString());
    }

    void serviceDownShowsTheNetworkHint()
    {
        // Takes a free port and closes the listener, so connections to that port are refused.
        LoopbackListener closed;
        const int deadPort = closed.port();
        closed.close();
        DialogTestBackend down(m_dir.filePath(QStringLiteral("down")));
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("down"))));
        // This back end object is never started; it only supplies client settings that point at
        // the dead port.
        down.pointClientAt(deadPort);
        useService(down.serviceSettings(), true);
        auto d = makeDialog();
        enter(*d, QStringLiteral("alice"), QStringLiteral("secret-1"));
        signIn(*d);
        // Only the hint's text is compared, whatever it holds.
        QCOMPARE(m_prompter->texts(), QStringList{NetworkErrorHint});
        QCOMPARE(d->f_out_ok, false);
        verifyIdle(*d);
        QVERIFY(!QFile::exists(m_rememberFile));
    }

    void secondAttemptSuccessEndsWithoutStoring()
    {
        // The service starts out marked unreachable: the first attempt fails
        // without a call, the dialog marks it reachable, and the second
        // attempt succeeds, which still ends the sequence.
        useService(m_backend->serviceSettings(), false);
        auto d = makeDialog();
        enter(*d, QStringLiteral("alice"), QStringLiteral("secret-1"));
        signIn(*d);
        // The press marked the service reachable again.
        QVERIFY(ClientCoreParts::Session(*m_core).NatServiceReachable());
        QVERIFY(m_prompter->messages.isEmpty());
        // The press still ends without a message, without a stored login, without a user and
        // without mappings, even though its second attempt succeeded.
        QCOMPARE(d->f_out_ok, false);
        QVERIFY(d->isVisible());
        verifyIdle(*d);
        QVERIFY(!QFile::exists(m_rememberFile));
        QCOMPARE(ClientCoreParts::Session(*m_core).SessionUserName(), QString());
        QCOMPARE(ClientCoreParts::Session(*m_core).Mappings().ListedCount(), 0);
        // Pressing again completes the sign-in.
        signIn(*d);
        QCOMPARE(d->f_out_ok, true);
        QCOMPARE(ClientCoreParts::Session(*m_core).SessionUserName(), QStringLiteral("alice"));
    }

    void firstLoginRefusedByTheServerIsRetriedOnce()
    {
        // The proxy forwards to the shared back end; viaProxy only writes client settings that
        // point at the proxy's port.
        FirstLoginFailsProxy proxy(m_backend->port());
        QVERIFY(proxy.port() > 0);
        DialogTestBackend viaProxy(m_dir.filePath(QStringLiteral("proxy")));
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("proxy"))));
        viaProxy.pointClientAt(proxy.port());
        useService(viaProxy.serviceSettings(), true);
        auto d = makeDialog();
        enter(*d, QStringLiteral("alice"), QStringLiteral("secret-1"));
        QElapsedTimer clock;
        clock.start();
        signIn(*d);
        QVERIFY(clock.elapsed() >= 1000);
        // Two logins reached the proxy: the refused one and the retry after the pause.
        QCOMPARE(proxy.logins(), 2);
        // The second attempt succeeded: no message, nothing stored, still open.
        QVERIFY(m_prompter->messages.isEmpty());
        // Same ending as when the service started unreachable: the retry's success does not
        // complete the press.
        QCOMPARE(d->f_out_ok, false);
        QVERIFY(d->isVisible());
        verifyIdle(*d);
        QVERIFY(!QFile::exists(m_rememberFile));
        QCOMPARE(ClientCoreParts::Session(*m_core).Mappings().ListedCount(), 0);
        signIn(*d);
        // The second press's login passes straight through as the third; only now is the password
        // stored.
        QCOMPARE(proxy.logins(), 3);
        QCOMPARE(d->f_out_ok, true);
        QCOMPARE(m_store->secrets.value(QStringLiteral("alice")), QStringLiteral("secret-1"));
    }

    void secondOkWhileBusyIsIgnored()
    {
        FirstLoginFailsProxy proxy(m_backend->port());
        QVERIFY(proxy.port() > 0);
        DialogTestBackend viaProxy(m_dir.filePath(QStringLiteral("busy")));
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("busy"))));
        viaProxy.pointClientAt(proxy.port());
        useService(viaProxy.serviceSettings(), true);
        auto d = makeDialog();
        enter(*d, QStringLiteral("alice"), QStringLiteral("secret-1"));
        d->btnYES->click();
        QVERIFY(d->Busy());
        // Right after the click the button is disabled and a wait cursor is pushed.
        QVERIFY(!d->btnYES->isEnabled());
        QVERIFY(QApplication::overrideCursor() != nullptr);
        // Enter in the password field and a direct call both reach the handler.
        d->btnYESClick();
        QTest::keyClick(d->edPASSWORD, Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&d] { return !d->Busy(); }, 30000));
        // One sign-in: its first attempt and the retry, nothing more.
        QCOMPARE(proxy.logins(), 2);
        verifyIdle(*d);
    }

    void unreachableRelayIsReported()
    {
        LoopbackListener closed;
        const int deadPort = closed.port();
        closed.close();
        DialogTestBackend other(m_dir.filePath(QStringLiteral("relayless")));
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("relayless"))));
        // This back end is seeded with the dead port as its relay, so the login works but the
        // relay cannot be reached.
        QVERIFY(!other.startSeeded(deadPort).isEmpty());
        useService(other.serviceSettings(), true);
        auto d = makeDialog();
        enter(*d, QStringLiteral("alice"), QStringLiteral("secret-1"));
        signIn(*d);
        QCOMPARE(m_prompter->texts().size(), 1);
        // Only the first line of the message is fixed; more text follows after the carriage
        // return.
        QVERIFY(m_prompter->lastText().startsWith(QStringLiteral("无法连接NAT服务！\r")));
        QCOMPARE(d->f_out_ok, false);
        verifyIdle(*d);
        QVERIFY(!QFile::exists(m_rememberFile));
        QCOMPARE(ClientCoreParts::Session(*m_core).Mappings().ListedCount(), 0); // the list was not fetched
        // The extra back end is stopped here; the shared one keeps running for later tests.
        other.stop();
    }

    void unwritableSettingsAreReportedAndTheButtonComesBack()
    {
        // A folder in place of the settings file cannot be written, even by root.
        QVERIFY(QDir().mkpath(m_rememberFile));
        auto d = makeDialog();
        enter(*d, QStringLiteral("alice"), QStringLiteral("secret-1"));
        signIn(*d);
        // Exactly one message, of the Error kind, naming the path that could not be written.
        QCOMPARE(m_prompter->messages.size(), 1);
        QCOMPARE(m_prompter->messages[0].kind, RecordingPrompter::Kind::Error);
        QCOMPARE(m_prompter->lastText(), QStringLiteral("Unable to write to ") + m_rememberFile);
        QCOMPARE(d->f_out_ok, false);
        QVERIFY(d->isVisible());
        verifyIdle(*d);
        // The session already holds the new user.
        QCOMPARE(ClientCoreParts::Session(*m_core).SessionUserName(), QStringLiteral("alice"));
        // Removes the folder that stood in for the settings file.
        QDir(m_rememberFile).removeRecursively();
    }

    void modifyButtonNeedsASignIn()
    {
        auto d = makeDialog();
        // Without a sign-in on this core the button shows only this message; no password dialog
        // opens.
        d->btnmodpwd->click();
        QCOMPARE(m_prompter->texts(), QStringList{QStringLiteral("登录后再进入此界面才能修改密码！")});
    }

    // Last: it changes the account's password.
    void passwordChangeReachesTheField()
    {
        auto d = makeDialog();
        enter(*d, QStringLiteral("alice"), QStringLiteral("secret-1"));
        signIn(*d);
        QVERIFY(d->f_out_ok);
        // Kept so the store can be shown unchanged after the password change.
        const QString storedBefore = m_store->secrets.value(QStringLiteral("alice"));

        // The button opens the password dialog modally, so its fields are filled by a zero-delay
        // timer that fires inside that dialog's event loop.
        auto again = makeDialog();
        QTimer::singleShot(0, this, [] {
            auto* pwd = qobject_cast<TfrmModifyUserPwd*>(QApplication::activeModalWidget());
            // A failure here returns only from the lambda; the test is still marked failed.
            QVERIFY(pwd);
            pwd->edpwd_old->setText(QStringLiteral("secret-1"));
            pwd->edpwd_new1->setText(QStringLiteral("secret-2"));
            pwd->edpwd_new2->setText(QStringLiteral("secret-2"));
            pwd->btnYES->click();
        });
        // Returns only after the password dialog has closed.
        again->btnmodpwd->click();
        QCOMPARE(m_prompter->texts(), QStringList{QStringLiteral("密码修改成功。请牢记新密码！")});
        // The new password is written back into this dialog's field and into the session.
        QCOMPARE(again->edPASSWORD->text(), QStringLiteral("secret-2"));
        QCOMPARE(ClientCoreParts::Session(*m_core).SessionPassword(), QStringLiteral("secret-2"));
        // The remembered password changes only with the next sign-in.
        QCOMPARE(m_store->secrets.value(QStringLiteral("alice")), storedBefore);
        // Signing in with the field as it now stands stores the new password.
        signIn(*again);
        QVERIFY(again->f_out_ok);
        QCOMPARE(m_store->secrets.value(QStringLiteral("alice")), QStringLiteral("secret-2"));
    }
};

// Creates the application object the widgets need and runs each private slot as a test, with
// init() and cleanup() around each one.
QTEST_MAIN(TestLoginDialog)
#include "test_login_dialog.moc"
