// The automatic login of the supervisor: what it tells its owner, and that no
// sign-in starts once a stop has been served while it waited for the secret
// store.
#include "common/FakeCredentialStore.h"
#include "common/LoopbackListener.h"
#include "core/TunnelTextView.h"
#include "service/RemoteWorker.h"
#include "service/ServiceSettings.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"
#include "support/IniFile.h"
#include "support/RememberedLogin.h"
#include "support/SettingCodec.h"
#include "support/StatusHub.h"
#include "tunnel/TunnelSupervisor.h"

#include <QTemporaryDir>
#include <QTest>
#include <functional>

using namespace quillon;
using namespace quillon::test;
using Outcome = TunnelSupervisor::AutoLoginOutcome;

namespace {

// Collects messages, errors and notes into one list so the test can search it for the
// store-unreachable text; panel and user-label updates are dropped.
class QuietView : public TunnelTextView
{
public:
    void ShowMessage(const QString& text) override { messages << text; }
    void ShowError(const QString& text) override { messages << text; }
    void ShowNote(const QString& text) override { messages << text; }
    void SetStatusPanel(int, const QString&) override {}
    void SetUserLabel(const QString&, const std::optional<QString>&) override {}
    QStringList messages;
};

// A store that runs a step while it "waits" for its answer, as the real one
// serves events then.
class WaitingStore : public FakeCredentialStore
{
public:
    std::function<void()> whileWaiting;
    // Runs the hook before the real read, so a stop can be served while the supervisor is still
    // waiting for the password; with no hook set it is a plain read.
    ReadResult ReadPassword(const QString& account, QString& password) override
    {
        if (whileWaiting)
            whileWaiting();
        return FakeCredentialStore::ReadPassword(account, password);
    }
};

} // namespace

class TestSupervisor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void autoLoginOutcome_data()
    {
        QTest::addColumn<bool>("autoLogin");
        QTest::addColumn<bool>("stopWhileReading");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("signInTried");
        QTest::addColumn<QString>("recovery"); // "Recovery" in setting.ini; empty: not there
        QTest::addColumn<bool>("storeUp");     // the secret store answers
        // Automatic login off: the store is never read and nothing connects.
        QTest::newRow("off") << false << false << int(Outcome::Off) << false << QString() << true;
        QTest::newRow("stop served while the store is read")
            << true << true << int(Outcome::Stopped) << false << QString() << true;
        // With no Recovery setting, a silent service gives Unreachable and leaves the recovery
        // waiting for another try.
        QTest::newRow("service does not answer: tried again")
            << true << false << int(Outcome::Unreachable) << true << QString() << true;
        // Recovery set to "0" turns the same silent service into SignInFailed, with nothing
        // waiting.
        QTest::newRow("service does not answer, recovery off: failed")
            << true << false << int(Outcome::SignInFailed) << true << QStringLiteral("0") << true;
        // An unreachable store ends the login without connecting, so no sign-in is tried with an
        // empty password.
        QTest::newRow("secret store out of reach: no sign-in with an empty password")
            << true << false << int(Outcome::SignInFailed) << false << QString() << false;
    }
    void autoLoginOutcome()
    {
        QFETCH(bool, autoLogin);
        QFETCH(bool, stopWhileReading);
        QFETCH(int, outcome);
        QFETCH(bool, signInTried);
        QFETCH(QString, recovery);
        QFETCH(bool, storeUp);

        QTemporaryDir dir;
        const AppPaths paths = AppPaths::ForFolder(dir.path());
        // The sign-in reaches this listener but gets no reply, so its outcome comes from the
        // CommunicationTimeout in the service line.
        LoopbackListener service; // accepts and never answers
        QVERIFY(service.listening());
        const QString line =
            QStringLiteral("CommunicationProtocol=http;HostName=127.0.0.1;Port=%1;CommunicationTimeout=500")
                .arg(service.port());
        // All three service sets point at the same silent listener, so every request goes
        // unanswered.
        for (const char* set : {"NatData", "Control", "Platform"})
            IniWriteString(paths.SettingsFile(), QStringLiteral("QUILLON_SERVICES"), QString::fromLatin1(set),
                           line);
        if (!recovery.isEmpty())
            IniWriteString(paths.SettingsFile(), QStringLiteral("QUILLON_C"), QStringLiteral("Recovery"),
                           recovery);
        WaitingStore store;
        // Availability is set only after the remembered login is written, so the store-down row
        // still has a stored password.
        RememberedLogin(paths.SettingsFile(), &store)
            .Write(QStringLiteral("amy"), QStringLiteral("pw"), autoLogin);
        store.available = storeUp;

        StatusHub hub;
        SessionState session;
        session.MarkServicesReachable();
        SessionOperations operations(session, ServiceSettings::Load(paths.SettingsFile()));
        RemoteWorker worker;
        QuietView view;
        TunnelSupervisor supervisor(paths, hub, session, operations, worker, &store);
        // The engine gets a callback that always returns an empty byte array.
        supervisor.InitTunnelEngine(&view, [](const QString&, const QString&) { return QByteArray(); });
        // The timers are armed first, so the StopTimers run by the hook stops a live start, as it
        // would in a real session.
        supervisor.ArmStartTimers();
        // The hook is set after the setup and before AutoLogin, so only the automatic login's read
        // serves the stop.
        if (stopWhileReading)
            store.whileWaiting = [&supervisor] { supervisor.StopTimers(); };
        QList<int> finished;
        connect(&supervisor, &TunnelSupervisor::AutoLoginFinished, this,
                [&finished](Outcome o) { finished.append(int(o)); });

        // The outcome may arrive later from the event loop, so the test waits up to 5 seconds for
        // the first AutoLoginFinished.
        supervisor.AutoLogin();
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 5000);
        QCOMPARE(finished.front(), outcome);
        // Only a service that could not be reached is tried again.
        QCOMPARE(supervisor.Recovery().Waiting(), outcome == int(Outcome::Unreachable));
        // A sign-in counts as tried when the listener accepted at least one connection.
        QCOMPARE(service.countConnections() > 0, signInTried);
        // The store is read exactly once when automatic login is on, even when a stop is served
        // during that read.
        QCOMPARE(store.reads, autoLogin ? 1 : 0);
        // The user learns why the automatic login did not happen.
        QCOMPARE(view.messages.filter(QStringLiteral("密码存储无法访问")).size(), storeUp ? 0 : 1);
        // Timers are stopped and the engine destroyed while the view, store and listener on the
        // stack are still alive.
        supervisor.StopTimers();
        supervisor.DestroyTunnelEngine();
    }
};

QTEST_GUILESS_MAIN(TestSupervisor)
#include "test_supervisor.moc"
