#include "tunnel/TunnelEngine.h"

#include "model/TunnelView.h"
#include "platform/HeldFile.h"
#include "platform/Memory.h"
#include "platform/Processes.h"
#include "platform/TcpProbe.h"
#include "service/RemoteWorker.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"
#include "service/SignInSequence.h"
#include "service/TunnelProxy.h"
#include "support/ProgressPost.h"
#include "support/StatusHub.h"
#include "support/StrToInt.h"
#include "tunnel/ClientRunner.h"
#include "tunnel/FRPClientConfig.h"
#include "tunnel/RunnerHost.h"
#include "tunnel/SignInVerdict.h"
#include "tunnel/TExecThread.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <vector>

namespace quillon {

namespace {

const QString ClientItem = QStringLiteral("frpc.exe");

// Replaces path with a new file that only its owner can read and write (and,
// for the executable, run). Removing first also works while an old client
// still runs from the file.
bool WriteOwnerOnly(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions,
                    QString* error)
{
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, permissions)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    file.setPermissions(permissions);
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

TunnelEngine::TunnelEngine(AppPaths paths, StatusHub& hub, SessionState& session,
                           SessionOperations& operations, RemoteWorker& worker, ProgressPost& progressPost,
                           TunnelView& view, ClientReader readClient, TunnelOptions options, QObject* parent)
    : QObject(parent), m_paths(std::move(paths)), m_hub(hub), m_session(session), m_operations(operations),
      m_worker(worker), m_progressPost(progressPost), m_view(view), m_readClient(std::move(readClient)),
      m_options(options), m_host(std::make_shared<RunnerHost>(this, &hub)),
      m_runner(std::make_shared<ProcessRunner>())
{
    // Only the current client speaks for the grid: a stopped one may still
    // flush output of its own on the way out.
    m_host->onOutput = [this](TExecThread* from, const RunnerOutput& output) {
        if (from && from == cliTh())
            FeedLiveState(output.lines);
    };
    m_host->onCurrentClientLost = [this](const QString& report, bool startFailed) {
        JudgeClientFile(startFailed);
        Q_EMIT ClientLost(report);
    };
}

TunnelEngine::~TunnelEngine()
{
    // From here no runner completes another hand-over; those on their way are
    // served first, so nobody waits for this thread any more.
    m_host->Close();
    const QList<TExecThread*> alive = m_host->Alive();
    for (TExecThread* th : alive)
        th->TerminateChild();
    // With their children gone the runners end on their own at once; give
    // them a moment, and free those that ended. One that does not end in time
    // is left to end with the process: it only reads its pipe and waits for
    // its child, and it touches nothing of the engine any more.
    QDeadlineTimer deadline(1000);
    for (TExecThread* th : alive) {
        if (th->wait(deadline))
            delete th;
    }
}

QString TunnelEngine::RefusedConfigurationText(const QString& what, Wording wording)
{
    return Worded("TunnelEngine",
                  QT_TRANSLATE_NOOP("TunnelEngine",
                                    "隧道未启动: 服务返回的 %1 含有回车、换行或空字符，不能写入隧道配置。"),
                  wording)
        .arg(what);
}

TExecThread* TunnelEngine::cliTh() const
{
    return m_host->cliTh();
}

void TunnelEngine::SetCliTh(TExecThread* th)
{
    m_host->SetCliTh(th);
}

void TunnelEngine::SetClientRunner(std::shared_ptr<ClientRunner> runner)
{
    m_runner = runner ? std::move(runner) : std::make_shared<ProcessRunner>();
}

void TunnelEngine::KillClientsAndDeleteFiles()
{
    m_runner->KillByName(AppPaths::ClientExeName().toStdString(), StopWaitMs);
    QFile::remove(m_paths.ClientIniFile());
    QFile::remove(m_paths.ClientExeFile());
}

void TunnelEngine::StopAllTh(TExecThread* th)
{
    ExecThreadList& list = m_host->List();
    std::vector<std::int64_t> stopped;
    const auto terminate = [&stopped](TExecThread* runner) {
        std::int64_t pid = 0;
        if (runner->TerminateChild(&pid) && pid > 0)
            stopped.push_back(pid);
    };
    if (th) {
        if (!list.Contains(th))
            return;
        list.RemoveAll(th);
        terminate(th);
    } else {
        while (!list.IsEmpty())
            terminate(list.TakeFirst());
        ClearLiveState();
    }
    // Termination is asynchronous, and the caller deletes the client's file
    // next, which Windows refuses while the process still runs. A terminated
    // process ends within milliseconds; the bound only keeps a stuck one from
    // holding the window.
    QDeadlineTimer deadline(StopWaitMs);
    for (const std::int64_t pid : stopped)
        platform::WaitForProcessEnd(pid, int(deadline.remainingTime()));
}

bool TunnelEngine::Tessel_CLIENT_StartService()
{
    if (cliTh()) {
        StopAllTh(cliTh());
        SetCliTh(nullptr);
        ClearLiveState();
        QFile::remove(m_paths.ClientIniFile());
        QFile::remove(m_paths.ClientExeFile());
        return true;
    }
    return StartClient();
}

bool TunnelEngine::StartClient()
{
    const QString exe = m_paths.ClientExeFile();
    const QString ini = m_paths.ClientIniFile();
    WriteClientFileWhenNeeded();

    QStringList lines;
    const QList<Mapping>& mappings = m_session.Mappings().mappings;
    QString refused;
    const TunnelProxy proxy = m_session.RelayProxy();
    if (!BuildFRPClientCfg(lines, m_session.Relay(), mappings, m_options.ipv6, &refused,
                           proxy.IsSet() ? proxy.Url() : QString())) {
        // Like an unwritable configuration: nothing started, and the caller
        // hears so (no heartbeat, no timers re-armed, an error box).
        m_hub.PublishStatus(RefusedConfigurationText(refused, Wording::Source));
        m_view.ShowFailure({TunnelFailure::Kind::ConfigurationRefused, refused});
        return false;
    }
    QString error;
    if (!WriteOwnerOnly(ini, FRPClientCfgBytes(lines), QFileDevice::ReadOwner | QFileDevice::WriteOwner,
                        &error)) {
        // The user learns that the tunnel did not start; the log keeps the
        // system's reason for the operator.
        m_hub.PublishStatus(QStringLiteral("Unable to write to %1: %2").arg(ini, error));
        m_view.ShowFailure({TunnelFailure::Kind::ConfigurationUnwritable, ini});
        return false;
    }

    // An argument vector, never a command line through a shell: a program
    // folder holding blanks or quotes cannot start anything else.
    // The runner starts the file only as the packed item (ClientRunner.h).
    // Without a proxy in its configuration the frp client would take one from
    // the environment (ignoring no_proxy): it gets none there either, so it
    // goes the way the relay check went.
    SetCliTh(m_runner->Start({exe.toStdString(), "-c", ini.toStdString()}, {m_clientDigest, !proxy.IsSet()},
                             m_host));
    QStringList names;
    for (const Mapping& m : mappings)
        names << m.natNameSrv;
    m_live.Start(names);
    m_toldCauses.clear();
    m_clientFileCause = ClientCause::None;
    Q_EMIT LiveStateChanged();
    // The client reads its configuration at once; the file, which holds the
    // relay token, does not stay behind. The queue credits the time since its
    // previous run to a new entry, and the sign-in before this start blocked
    // this thread for a while: bring the queue up to date first, so the two
    // seconds count from now.
    m_progressPost.Progress();
    // A start within those two seconds (a restart) writes the file anew for
    // its own client: the deletion goes only for the file of this start.
    const int written = ++*m_configsWritten;
    m_progressPost.PostExecute(2.0, [ini, written, configsWritten = m_configsWritten] {
        if (*configsWritten == written)
            QFile::remove(ini);
    });
    return true;
}

void TunnelEngine::WriteClientFileWhenNeeded()
{
    const QString exe = m_paths.ClientExeFile();
    const QString folder = m_options.x64 ? QStringLiteral("/frp64") : QStringLiteral("/frp86");
    const auto read = [&] { return m_readClient ? m_readClient(folder, ClientItem) : QByteArray(); };
    QByteArray client;
    if (!m_clientDigest.IsKnown()) {
        client = read();
        m_clientDigest = ClientFileDigest::Of(client);
    }
    platform::HeldFile held;
    const ClientFileState state = CheckClientFile(exe, m_clientDigest, held);
    held.Close();
    if (state == ClientFileState::Same)
        return;
    // Someone else's bytes are never run: the packed ones go in their place.
    if (state == ClientFileState::Changed || state == ClientFileState::Empty)
        m_hub.PublishStatus(QStringLiteral("隧道客户端文件被其他程序改动过，已重新写入: %1").arg(exe));
    if (client.isNull())
        client = read();
    // A file that cannot be written is not an error here: the runner refuses
    // whatever is there instead, and the client's fault takes its course.
    WriteOwnerOnly(exe, client, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner,
                   nullptr);
    client.clear();
    // The client's bytes (and the unwrapped package before them) are freed;
    // make sure the allocator does not keep their pages until the next start.
    platform::ReturnFreedMemory();
}

void TunnelEngine::FillNatGrid()
{
    Q_EMIT MappingsChanged(m_session.Mappings(), m_session.RelayName(), m_session.RelayIPv4());
}

void TunnelEngine::LoginAndStart(const QString& userName, const QString& password, bool restart,
                                 std::function<void(const StartResult&)> done, bool quiet)
{
    m_worker.Call(
        this,
        [operations = &m_operations, session = &m_session, userName, password] {
            return SignInSequence(*operations, *session).Run(userName, password);
        },
        [this, restart, quiet, done = std::move(done)](const SignInSequence::Result& result) {
            std::optional<TunnelFailure> failure;
            StartResult started;
            started.outcome = AfterSignIn(result, restart, failure);
            started.relay = result.failed == SignInSequence::Step::RelayProbe;
            started.proxyRefused = result.proxyRefused;
            started.retryAfterSeconds = result.retryAfterSeconds;
            // The caller hears first: a message box waits for a click, and
            // what the caller schedules must not wait with it.
            if (done)
                done(started);
            if (failure) {
                failure->quiet = quiet;
                m_view.ShowFailure(*failure);
            }
        });
}

TunnelEngine::StartOutcome TunnelEngine::AfterSignIn(const SignInSequence::Result& result, bool restart,
                                                     std::optional<TunnelFailure>& failure)
{
    const SignInVerdict verdict = JudgeSignIn(result, m_session.RelayIPv4(), m_session.RelayListenPort());
    if (!verdict.signedIn) {
        failure = verdict.failure;
        return result.unreachable ? StartOutcome::Unreachable : StartOutcome::SignInFailed;
    }
    m_session.SetMappings(result.mappings);
    return FillGridAndStart(restart) ? StartOutcome::Started : StartOutcome::NotStarted;
}

void TunnelEngine::RestartClient(std::function<void(RestartOutcome)> done)
{
    const QString host = m_session.RelayIPv4();
    int port = 0;
    const bool portOk = TryStrToInt(m_session.RelayListenPort(), port);
    m_worker.Call(
        this,
        [host, port, portOk, services = m_operations.Settings(), session = &m_session] {
            if (!portOk)
                return RelayReach::Unreachable;
            const TunnelProxy proxy = ResolveTunnelProxy(services, host);
            session->SetRelayProxy(proxy);
            return CheckRelayReachable(host, port, proxy);
        },
        [this, done = std::move(done)](RelayReach reach) {
            RestartOutcome outcome = RestartOutcome::Started;
            if (reach == RelayReach::ProxyRefused)
                outcome = RestartOutcome::ProxyRefused;
            else if (reach != RelayReach::Reached)
                outcome = RestartOutcome::RelayUnreachable;
            else if (!cliTh() && !StartClient())
                outcome = RestartOutcome::NotStarted;
            if (done)
                done(outcome);
        });
}

bool TunnelEngine::StartAfterDialogLogin()
{
    if (m_session.Mappings().IsEmpty())
        return false;
    return FillGridAndStart(true);
}

bool TunnelEngine::FillGridAndStart(bool replaceRunning)
{
    FillNatGrid();
    // A damaged answer shows as far as it goes, and nothing starts.
    if (const auto& damage = m_session.Mappings().damage) {
        m_view.ShowFailure({TunnelFailure::Kind::MappingListDamaged, QString::number(damage->index)});
        return false;
    }
    // A configuration that cannot be written ends the whole start: no
    // heartbeat, and the caller arms no timers, so the next supervision tick
    // tears down.
    if (!Tessel_CLIENT_StartService())
        return false;
    // The first call only stopped a running client: start the new one.
    if (replaceRunning && !cliTh() && !Tessel_CLIENT_StartService())
        return false;
    m_operations.NAT_DATA_HeartBeatfromYUN_CLIENT();
    return true;
}

void TunnelEngine::ClearLiveState()
{
    m_live.Clear();
    m_toldCauses.clear();
    Q_EMIT LiveStateChanged();
}

void TunnelEngine::FeedLiveState(const QList<OutputLine>& lines)
{
    bool changed = false;
    for (const OutputLine& line : lines)
        changed |= line.whole && m_live.FeedLine(line.text);
    for (const QString& name : m_live.TakeLocalErrors())
        ProbeLocalService(name);
    if (!changed)
        return;
    TellNewCauses();
    Q_EMIT LiveStateChanged();
}

void TunnelEngine::ProbeLocalService(const QString& natNameSrv)
{
    const Mapping* mapping = nullptr;
    for (const Mapping& m : m_session.Mappings().mappings)
        if (m.natNameSrv == natNameSrv)
            mapping = &m;
    int port = 0;
    if (!mapping || m_probing.contains(natNameSrv) || !TryStrToInt(mapping->localPort, port))
        return;
    // The client's word alone would do, but it speaks of one connection
    // that may have come while the service restarted; a connection of our
    // own tells whether it answers now. UDP has no connection to try.
    if (mapping->type.trimmed().compare(QLatin1String("udp"), Qt::CaseInsensitive) == 0) {
        if (m_live.SetCause(natNameSrv, ClientCause::LocalServiceDown)) {
            TellNewCauses();
            Q_EMIT LiveStateChanged();
        }
        return;
    }
    m_probing.insert(natNameSrv);
    const std::string host = mapping->localIPv4.trimmed().toStdString();
    m_worker.Call(
        this, [host, port] { return platform::TcpConnectWithin(host, port, LocalProbeMs); },
        [this, natNameSrv](bool answered) {
            m_probing.remove(natNameSrv);
            // A client stopped or restarted since left the mark waiting or
            // gone: SetCause then changes nothing.
            if (m_live.SetCause(natNameSrv, answered ? ClientCause::None : ClientCause::LocalServiceDown)) {
                TellNewCauses();
                Q_EMIT LiveStateChanged();
            }
        });
}

void TunnelEngine::TellNewCauses()
{
    const auto& marks = m_live.Marks();
    for (auto it = marks.cbegin(); it != marks.cend(); ++it) {
        const ClientCause told = m_toldCauses.value(it.key());
        if (it->cause == told)
            continue;
        m_toldCauses.insert(it.key(), it->cause);
        if (it->cause == ClientCause::None)
            continue;
        // The name the user knows the mapping by.
        QString shown = it.key();
        for (const Mapping& m : m_session.Mappings().mappings)
            if (m.natNameSrv == it.key())
                shown = m.natNameCs;
        m_hub.PublishStatus(CauseStatusText(shown, it->cause, Wording::Source));
    }
}

void TunnelEngine::JudgeClientFile(bool startFailed)
{
    // Only a stop deletes the file, and the runner starts it only as the
    // packed item: gone, emptied or changed now, something else did it, most
    // likely security software; intact but refused, something blocks it.
    const QString exe = m_paths.ClientExeFile();
    platform::HeldFile held;
    const ClientFileState state = m_clientDigest.IsKnown() ? CheckClientFile(exe, m_clientDigest, held)
                                  : QFileInfo::exists(exe) ? ClientFileState::Same
                                                           : ClientFileState::Missing;
    held.Close();
    if (state == ClientFileState::Missing)
        m_clientFileCause = ClientCause::ClientFileMissing;
    else if (state != ClientFileState::Same || startFailed)
        m_clientFileCause = ClientCause::ClientFileBlocked;
    else
        m_clientFileCause = ClientCause::None;
    if (m_clientFileCause != ClientCause::None)
        m_hub.PublishStatus(ClientFileCauseText(exe, Wording::Source));
}

void TunnelEngine::SupervisionTick()
{
    if (cliTh()) {
        // The client says nothing once a local service answers again: ask
        // it, every fifth tick, so that a local address that never answers
        // keeps the worker (which also makes the remote calls) busy for at
        // most LocalProbeMs in ten seconds.
        if (++m_localRecheckTicks >= LocalRecheckEveryTicks) {
            m_localRecheckTicks = 0;
            const auto& marks = m_live.Marks();
            for (auto it = marks.cbegin(); it != marks.cend(); ++it)
                if (it->cause == ClientCause::LocalServiceDown)
                    ProbeLocalService(it.key());
        }
        m_view.ShowState(
            {TunnelState::Phase::Up, m_session.SessionUserName(), m_session.Mappings().ListedCount()});
        return;
    }
    m_view.ShowState({TunnelState::Phase::Down, {}, 0});
    m_session.ClearMappings();
    FillNatGrid(); // an empty table: cannot fail
    ClearLiveState();
    KillClientsAndDeleteFiles();
}

void TunnelEngine::RecoveringTick(const TunnelState& state)
{
    m_view.ShowState(state);
    // The client's file stays for the restart, which writes it again only
    // when it is not the packed item any more; the configuration, which
    // holds the relay token, goes.
    m_runner->KillByName(AppPaths::ClientExeName().toStdString(), StopWaitMs);
    QFile::remove(m_paths.ClientIniFile());
}

void TunnelEngine::CheckAccountAvailable()
{
    m_worker.Call(
        this, [operations = &m_operations] { return operations->NAT_DATA_UserAvailable_CLIENT(); },
        [this](bool available) {
            if (!available)
                SetCliTh(nullptr);
            Q_EMIT AccountChecked(available);
        });
}

} // namespace quillon
