#include "tunnel/TunnelEngine.h"

#include "platform/Memory.h"
#include "platform/Processes.h"
#include "service/RemoteWorker.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"
#include "service/SignInSequence.h"
#include "support/ProgressPost.h"
#include "support/StatusHub.h"
#include "tunnel/ClientRunner.h"
#include "tunnel/FRPClientConfig.h"
#include "tunnel/MappingTableModel.h"
#include "tunnel/RunnerHost.h"
#include "tunnel/TExecThread.h"
#include "tunnel/TunnelView.h"

#include <QDeadlineTimer>
#include <QFile>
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

TunnelEngine::TunnelEngine(TunnelEngineDeps deps, QObject* parent)
    : QObject(parent), m_deps(std::move(deps)), m_host(std::make_shared<RunnerHost>(this, m_deps.hub)),
      m_runner(std::make_shared<ProcessRunner>())
{
    // Only the current client speaks for the grid: a stopped one may still
    // flush output of its own on the way out.
    m_host->onOutput = [this](TExecThread* from, const QString& text) {
        if (from && from == cliTh())
            m_deps.grid->FeedClientOutput(text);
    };
    m_host->onCurrentClientLost = [this](const QString& report) { Q_EMIT ClientLost(report); };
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

QString TunnelEngine::RefusedConfigurationText(const QString& what)
{
    return QStringLiteral("隧道未启动: 服务返回的 %1 含有回车、换行或空字符，不能写入隧道配置。").arg(what);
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
    QFile::remove(m_deps.paths.ClientIniFile());
    QFile::remove(m_deps.paths.ClientExeFile());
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
        m_deps.grid->ClearLiveState();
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
        m_deps.grid->ClearLiveState();
        QFile::remove(m_deps.paths.ClientIniFile());
        QFile::remove(m_deps.paths.ClientExeFile());
        return true;
    }
    return StartClient();
}

bool TunnelEngine::StartClient()
{
    const QString exe = m_deps.paths.ClientExeFile();
    const QString ini = m_deps.paths.ClientIniFile();
    const QString folder = m_deps.view->X64Checked() ? QStringLiteral("/frp64") : QStringLiteral("/frp86");
    {
        const QByteArray client = m_deps.readClient ? m_deps.readClient(folder, ClientItem) : QByteArray();
        // A file that cannot be written is not an error here: the start goes
        // on with whatever file is there, and a missing one makes the runner
        // end at once, which the supervision tick treats as a stopped tunnel.
        WriteOwnerOnly(exe, client, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner,
                       nullptr);
    }
    // The client's bytes (and the unwrapped package before them) are freed;
    // make sure the allocator does not keep their pages until the next start.
    platform::ReturnFreedMemory();

    QStringList lines;
    const RelayValues relay{m_deps.session->RelayIPv4(), m_deps.session->RelayListenPort(),
                            m_deps.session->RelayPrivilegeToken()};
    QString refused;
    if (!BuildFRPClientCfg(lines, relay, *m_deps.grid, m_deps.view->Ipv6Checked(), &refused)) {
        // Like an unwritable configuration: nothing started, and the caller
        // hears so (no heartbeat, no timers re-armed, an error box).
        const QString text = RefusedConfigurationText(refused);
        m_deps.hub->PublishStatus(text, 0);
        m_deps.view->ShowError(text);
        return false;
    }
    QString error;
    if (!WriteOwnerOnly(ini, FRPClientCfgBytes(lines), QFileDevice::ReadOwner | QFileDevice::WriteOwner,
                        &error)) {
        // The user learns that the tunnel did not start; the log keeps the
        // system's reason for the operator.
        m_deps.hub->PublishStatus(QStringLiteral("Unable to write to %1: %2").arg(ini, error), 0);
        m_deps.view->ShowError(QStringLiteral("Unable to write to %1").arg(ini));
        return false;
    }

    // An argument vector, never a command line through a shell: a program
    // folder holding blanks or quotes cannot start anything else.
    SetCliTh(m_runner->Start({exe.toStdString(), "-c", ini.toStdString()}, m_host));
    m_deps.grid->StartLiveState();
    // The client reads its configuration at once; the file, which holds the
    // relay token, does not stay behind. The queue credits the time since its
    // previous run to a new entry, and the sign-in before this start blocked
    // this thread for a while: bring the queue up to date first, so the two
    // seconds count from now.
    m_deps.progressPost->Progress();
    m_deps.progressPost->PostExecute(2.0, [ini] { QFile::remove(ini); });
    return true;
}

void TunnelEngine::FillNatGrid()
{
    m_deps.grid->Fill(m_deps.session->Mappings(), m_deps.session->RelayName(), m_deps.session->RelayIPv4());
}

void TunnelEngine::LoginAndStart(const QString& userName, const QString& password, bool restart,
                                 std::function<void(StartOutcome)> done)
{
    m_deps.worker->Call(
        this,
        [operations = m_deps.operations, session = m_deps.session, check = m_deps.checkReachable, userName,
         password] { return SignInSequence(*operations, *session, check).Run(userName, password); },
        [this, restart, done = std::move(done)](const SignInSequence::Result& result) {
            const StartOutcome outcome = AfterSignIn(result, restart);
            if (done)
                done(outcome);
        });
}

TunnelEngine::StartOutcome TunnelEngine::AfterSignIn(const SignInSequence::Result& result, bool restart)
{
    switch (result.failed) {
    case SignInSequence::Step::Done:
        break;
    case SignInSequence::Step::Login:
        m_deps.view->ShowMessage(QStringLiteral("无法获取NAT数据！") + QLatin1Char('\r') + result.loginHint);
        return StartOutcome::SignInFailed;
    case SignInSequence::Step::RelayPort:
        // The listen port is not a whole number: the attempt ends before the
        // reachability test.
        m_deps.view->ShowError(
            QStringLiteral("'%1' is not a valid integer value").arg(m_deps.session->RelayListenPort()));
        return StartOutcome::SignInFailed;
    case SignInSequence::Step::RelayProbe:
        m_deps.view->ShowMessage(QStringLiteral("无法连接NAT服务！") + QLatin1Char('\r') + result.relayHint);
        return StartOutcome::SignInFailed;
    case SignInSequence::Step::RelayDetails:
    case SignInSequence::Step::MappingList:
        return StartOutcome::SignInFailed;
    }
    return FillGridAndStart(restart) ? StartOutcome::Started : StartOutcome::NotStarted;
}

bool TunnelEngine::StartAfterDialogLogin()
{
    if (m_deps.session->Mappings().OUT_SIDS.isEmpty())
        return false;
    return FillGridAndStart(true);
}

bool TunnelEngine::FillGridAndStart(bool replaceRunning)
{
    try {
        FillNatGrid();
    } catch (const MappingListIndexError& e) {
        m_deps.view->ShowError(QString::fromStdString(e.what()));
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
    m_deps.operations->NAT_DATA_HeartBeatfromYUN_CLIENT();
    return true;
}

void TunnelEngine::SupervisionTick()
{
    TunnelView& view = *m_deps.view;
    if (cliTh()) {
        view.SetStatusPanel(1, QStringLiteral("已登录"));
        view.SetUserLabel(QStringLiteral("用户: ") + m_deps.session->SessionUserName(), std::nullopt);
        const int n = int(m_deps.session->Mappings().OUT_SIDS.size());
        if (n > 0)
            view.SetStatusPanel(2, QStringLiteral("已成功建立隧道(映射): ") + QString::number(n) +
                                       QStringLiteral(" 条"));
        else
            view.SetStatusPanel(2, view.ContactText());
        return;
    }
    view.SetStatusPanel(1, QStringLiteral("未登录"));
    view.SetStatusPanel(2, QStringLiteral("请点击右上角登录..."));
    m_deps.session->ClearMappingLists();
    FillNatGrid(); // empty lists: cannot fail
    m_deps.grid->ClearLiveState();
    view.SetUserLabel(QStringLiteral("请登录..."), QStringLiteral("点击登录"));
    KillClientsAndDeleteFiles();
}

void TunnelEngine::CheckAccountAvailable()
{
    m_deps.worker->Call(
        this, [operations = m_deps.operations] { return operations->NAT_DATA_UserAvailable_CLIENT(); },
        [this](bool available) {
            if (!available)
                SetCliTh(nullptr);
            Q_EMIT AccountChecked(available);
        });
}

} // namespace quillon
