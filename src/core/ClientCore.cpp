/*
 * Assembles the client's parts in dependency order and turns its public commands into work for
 * them. Dialog commands run their remote calls as a job on the worker, then, back on the core's
 * thread, apply what the answer means to the session before passing it on through a reply that is
 * dropped once the caller's context object is gone. StartTunnel has the supervisor create the
 * engine and relays the engine's news as the core's signals. The other commands pass straight
 * through to the supervisor, the session or the engine, and those that need an engine do nothing
 * without one.
 */
#include "core/ClientCore.h"

#include "core/Diagnostics.h"
#include "package/ClientPackage.h"
#include "service/RemoteWorker.h"
#include "service/ServiceSettings.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"
#include "service/SignInSequence.h"
#include "support/IniFile.h"
#include "support/RememberedLogin.h"
#include "support/StatusHub.h"
#include "tunnel/SignInVerdict.h"
#include "tunnel/TunnelEngine.h"
#include "tunnel/TunnelSupervisor.h"
#include "update/UpdateFlow.h"

#include <QPointer>
#include <QTimer>

namespace quillon {

namespace {

// done, called only while context lives.
template <typename Answer>
std::function<void(const Answer&)> ReplyTo(QObject* context, std::function<void(const Answer&)> done)
{
    // QPointer turns null when the context object is destroyed, so an answer arriving after that
    // is skipped; an empty done is skipped too. The callers apply the session effects before
    // calling this wrapper, so those happen either way.
    return [context = QPointer<QObject>(context), done = std::move(done)](const Answer& answer) {
        if (context && done)
            done(answer);
    };
}

// The manual proxy's password is read once, here on the main thread, like
// the rest of the settings; a change in the proxy dialog counts from the next
// start.
ServiceSettings WithProxyPassword(ServiceSettings services, CredentialStore* credentials)
{
    // The settings are taken by value: the caller's copy gets no password, only the copy handed to
    // SessionOperations carries it.
    services.tunnelProxy.ReadPassword(credentials);
    return services;
}

} // namespace

ClientCore::ClientCore(AppPaths paths, CredentialStore* credentials, QString clientPackage)
    : ClientCore(paths, ServiceSettings::Load(paths.SettingsFile()), credentials, std::move(clientPackage))
{
}

// Members are initialized in declaration order, so m_paths has already been moved in when the
// supervisor receives it, and the session and operations exist before the worker and supervisor
// that take references to them. An empty clientPackage selects the resource built into the
// program.
ClientCore::ClientCore(AppPaths paths, const ServiceSettings& services, CredentialStore* credentials,
                       QString clientPackage)
    : m_paths(std::move(paths)), m_credentials(credentials),
      m_clientPackage(clientPackage.isEmpty() ? QString::fromLatin1(kClientPackageResource)
                                              : std::move(clientPackage)),
      m_hub(std::make_unique<StatusHub>()), m_session(std::make_unique<SessionState>()),
      m_operations(std::make_unique<SessionOperations>(*m_session, WithProxyPassword(services, credentials))),
      m_worker(std::make_unique<RemoteWorker>()),
      m_supervisor(std::make_unique<TunnelSupervisor>(m_paths, *m_hub, *m_session, *m_operations, *m_worker,
                                                      m_credentials))
{
    connect(m_supervisor.get(), &TunnelSupervisor::AutoLoginFinished, this, &ClientCore::AutoLoginFinished);
    TunnelRecovery& recovery = m_supervisor->Recovery();
    connect(&recovery, &TunnelRecovery::Recovered, this, &ClientCore::Recovered);
    // The recovery's trouble kind goes through ShownTrouble before it leaves the core, so screens
    // see only TunnelState::Trouble.
    connect(&recovery, &TunnelRecovery::Scheduled, this, [this](TunnelRecovery::Trouble trouble, int waitMs) {
        Q_EMIT RecoveryScheduled(ShownTrouble(trouble), waitMs);
    });
}

// The members go in the reverse of their order: the supervisor first, then
// the worker, before the operations and the session they use.
ClientCore::~ClientCore() = default;

TunnelEngine* ClientCoreParts::Engine(ClientCore& core)
{
    return core.m_supervisor->Engine();
}

RememberedLogin ClientCore::Remembered()
{
    // A new RememberedLogin is built on every call from the settings file, the secret store and
    // the hub; the core caches none.
    return RememberedLogin(m_paths.SettingsFile(), m_credentials, m_hub.get());
}

void ClientCore::SignIn(const QString& user, const QString& password, bool remember, QObject* context,
                        std::function<void(const SignInAnswer&)> done)
{
    // Every dialog sign-in starts as a first attempt; the wrapped done is what DialogLogin's reply
    // calls, so a dialog that has closed gets no answer.
    DialogLogin(user, password, remember, false, ReplyTo(context, std::move(done)));
}

void ClientCore::DialogLogin(const QString& user, const QString& password, bool remember, bool retry,
                             const std::function<void(const SignInAnswer&)>& reply)
{
    struct Steps
    {
        bool loggedIn = false;
        QString loginHint;
        std::optional<SignInSequence::Result> rest; // the login passed and more was asked
    };
    m_worker->Call(
        this,
        [operations = m_operations.get(), session = m_session.get(), user, password, retry] {
            Steps steps;
            SignInSequence sequence(*operations, *session);
            steps.loggedIn = sequence.Login(user, password, steps.loginHint);
            // On the retry the steps after a login are skipped, so rest stays empty even when the
            // second login passes.
            if (steps.loggedIn && !retry)
                steps.rest = sequence.AfterLogin(user, password);
            return steps;
        },
        [this, user, password, remember, retry, reply](const Steps& steps) {
            // Trace: the first attempt fails, services are marked reachable, and one second later
            // a second attempt runs with retry set; if that one fails too, the answer is
            // LoginRefused with the service's hint. The timer's context is the core, so it does
            // not fire once the core is gone.
            if (!steps.loggedIn && !retry) {
                // A service marked unreachable is tried again after a short pause.
                m_session->MarkServicesReachable();
                QTimer::singleShot(1000, this, [this, user, password, remember, reply] {
                    DialogLogin(user, password, remember, true, reply);
                });
                return;
            }
            SignInAnswer answer;
            if (!steps.loggedIn) {
                answer.failure = TunnelFailure{TunnelFailure::Kind::LoginRefused, steps.loginHint};
                return reply(answer);
            }
            // A second login that passes still ends here, without the steps
            // after it.
            if (!steps.rest)
                return reply(answer);
            // The result is judged against the relay address and listen port that the session
            // holds from this sign-in's steps.
            const SignInVerdict verdict =
                JudgeSignIn(*steps.rest, m_session->RelayIPv4(), m_session->RelayListenPort());
            if (!verdict.signedIn) {
                answer.failure = verdict.failure;
                return reply(answer);
            }
            // The mappings go into the session before the remembered login is written, so a write
            // that throws still leaves the session with its mappings.
            m_session->SetMappings(steps.rest->mappings);
            try {
                // signedIn is set only once Write returns; a throwing write leaves signedIn false,
                // with rememberError holding the file's message or the exception's what() text.
                Remembered().Write(user, password, remember);
                answer.signedIn = true;
            } catch (const IniWriteError& e) {
                // The sign-in itself went through: the session holds the new
                // user.
                answer.rememberError = e.Message();
            } catch (const std::exception& e) {
                answer.rememberError = QString::fromUtf8(e.what());
            }
            // Each path that does not schedule the retry calls reply exactly once.
            reply(answer);
        });
}

void ClientCore::ChangePassword(const QString& oldPassword, const QString& newPassword, QObject* context,
                                std::function<void(const ServiceAnswer&)> done)
{
    m_worker->Call(
        this,
        [operations = m_operations.get(), oldPassword, newPassword] {
            ServiceAnswer answer;
            answer.ok = operations->NAT_DATA_ModUserPWD_CLIENT(oldPassword, newPassword, answer.hint);
            return answer;
        },
        [this, newPassword, reply = ReplyTo(context, std::move(done))](const ServiceAnswer& answer) {
            // The session signs in with the new password once the answer has
            // been told: the user confirms the success first.
            reply(answer);
            // Because reply is wrapped by ReplyTo, the new password is stored even when the
            // context has gone and nobody hears the answer.
            if (answer.ok)
                m_session->SetSessionPassword(newPassword);
        });
}

void ClientCore::EditMapping(const MappingEdit& edit, QObject* context,
                             std::function<void(const ServiceAnswer&)> done)
{
    m_worker->Call(
        this,
        [operations = m_operations.get(), edit, userId = m_session->SessionUserId().trimmed()] {
            ServiceAnswer answer;
            answer.ok = operations->NAT_DATA_ModUserNat_CLIENT(edit.id, userId, edit.name, edit.localIPv4,
                                                               edit.localIPv6, edit.localPort,
                                                               edit.webAddress, answer.hint);
            return answer;
        },
        ReplyTo(context, std::move(done)));
}

QString ClientCore::ClientVersion()
{
    return SessionState::ClientVersion();
}

bool ClientCore::SignedIn() const
{
    // Both the id and the name must be non-empty after trimming; a whitespace-only id counts as
    // signed out.
    return !m_session->SessionUserId().trimmed().isEmpty() &&
           !m_session->SessionUserName().trimmed().isEmpty();
}

QString ClientCore::UserName() const
{
    return m_session->SessionUserName();
}

QString ClientCore::RelayIPv4() const
{
    return m_session->RelayIPv4();
}

const MappingTable& ClientCore::Mappings() const
{
    return m_session->Mappings();
}

MappingLiveState ClientCore::LiveState() const
{
    const TunnelEngine* engine = m_supervisor->Engine();
    // Without an engine a default MappingLiveState comes back; ClientRunning and ClientFileCause
    // below fall back to false and None in the same way.
    return engine ? engine->LiveState() : MappingLiveState{};
}

bool ClientCore::ClientRunning() const
{
    const TunnelEngine* engine = m_supervisor->Engine();
    return engine && engine->cliTh();
}

ClientCause ClientCore::ClientFileCause() const
{
    const TunnelEngine* engine = m_supervisor->Engine();
    return engine ? engine->ClientFileCause() : ClientCause::None;
}

QString ClientCore::ClientFileCauseText() const
{
    // The text is built only for a real cause, naming the client executable from the paths.
    return ClientFileCause() == ClientCause::None ? QString()
                                                  : quillon::ClientFileCauseText(m_paths.ClientExeFile());
}

bool ClientCore::RecoveryEnabled() const
{
    return m_supervisor->Recovery().Enabled();
}

QStringList ClientCore::ServiceAddresses() const
{
    return Diagnostics::ServiceAddresses(m_operations->Settings());
}

std::unique_ptr<UpdateFlow> ClientCore::CreateUpdateFlow(UpdateFlowSettings settings)
{
    // The flow keeps references to the operations and the session, which is why its owner must
    // release it before the core.
    return std::make_unique<UpdateFlow>(*m_operations, *m_session, std::move(settings));
}

namespace {

// The engine's screen as the core's signals.
class SignalView : public TunnelView
{
public:
    explicit SignalView(ClientCore& core) : m_core(core) {}
    void ShowState(const TunnelState& state) override { Q_EMIT m_core.StateChanged(state); }
    void ShowFailure(const TunnelFailure& failure) override { Q_EMIT m_core.StartFailed(failure); }

private:
    ClientCore& m_core;
};

} // namespace

void ClientCore::StartTunnel(TunnelOptions options)
{
    m_operations->InitMachineIdentity();
    m_operations->MyGetNetPublicIP();
    // The package is unwrapped at each start, only for as long as it takes to
    // copy the client out: nothing of it stays between starts. A damaged or
    // missing package still opens as far as it can; the client extracted from
    // it is then empty and fails to start, which the supervision tick handles
    // like any other stopped tunnel.
    if (!m_signalView)
        m_signalView = std::make_unique<SignalView>(*this);
    // The view is made on the first start and reused after StopTunnel. The reader picks the 64-bit
    // client when the folder asked for is kClientPackageDir64 and ignores its second argument; the
    // package path is copied into the lambda.
    m_supervisor->InitTunnelEngine(
        m_signalView.get(),
        [package = m_clientPackage](const QString& folder, const QString&) {
            return ReadClientAndRelease(folder == QLatin1String(kClientPackageDir64), package);
        },
        options);
    TunnelEngine* engine = m_supervisor->Engine();
    // Each start creates the engine anew, so its signals are connected after every
    // InitTunnelEngine.
    connect(engine, &TunnelEngine::MappingsChanged, this, &ClientCore::MappingsChanged);
    connect(engine, &TunnelEngine::LiveStateChanged, this, &ClientCore::LiveStateChanged);
    connect(engine, &TunnelEngine::ClientLost, this, &ClientCore::ClientLost);
}

void ClientCore::StopTunnel()
{
    m_supervisor->DestroyTunnelEngine();
}

void ClientCore::ArmStart()
{
    m_supervisor->ArmStartTimers();
}

void ClientCore::ArmReSignIn()
{
    m_supervisor->ArmReSignIn();
}

int ClientCore::ReSignInMinutes()
{
    // The interval is in milliseconds and integer division truncates: 300000 gives 5, 90000 gives
    // 1.
    return TunnelSupervisor::ReSignInInterval / 60000;
}

void ClientCore::CancelAutoSignIn()
{
    // Only the automatic-start timer stops; the supervision tick keeps running.
    m_supervisor->TimerAutoStart.stop();
}

void ClientCore::StopTimers()
{
    m_supervisor->StopTimers();
}

void ClientCore::Shutdown()
{
    m_supervisor->Shutdown();
}

void ClientCore::Resumed()
{
    m_supervisor->Resumed();
}

void ClientCore::MarkServicesReachable()
{
    m_session->MarkServicesReachable();
}

void ClientCore::ForgetMappings()
{
    m_session->ClearMappings();
}

void ClientCore::SignInAndStart(const QString& userName, const QString& password, bool restart)
{
    m_supervisor->LoginAndStart(userName, password, restart);
}

void ClientCore::SignInAgainAndRestart()
{
    // Uses the session's stored name and password, which ChangePassword updates, with restart set.
    m_supervisor->LoginAndStart(m_session->SessionUserName(), m_session->SessionPassword(), true);
}

void ClientCore::StartAfterSignIn()
{
    m_supervisor->StartAfterDialogLogin();
}

void ClientCore::StartOrStopClient()
{
    if (TunnelEngine* engine = m_supervisor->Engine())
        engine->Tessel_CLIENT_StartService();
}

void ClientCore::ShowMappings()
{
    if (TunnelEngine* engine = m_supervisor->Engine())
        engine->FillNatGrid();
}

bool ClientCore::CheckLogin(const QString& account, const QString& password, QString& hint)
{
    m_operations->InitMachineIdentity();
    // Runs on the caller's thread, not through the worker, after the machine identity is filled
    // in; a refused login returns without a logout.
    if (!m_operations->NAT_DATA_UserLogin_CLIENT(account, password, hint))
        return false;
    m_operations->NAT_DATA_UserLogout_CLIENT();
    return true;
}

} // namespace quillon
