// Speed goals of the tunnel engine:
// - a child printing 100 MB reaches StatusLines through the runner at no less
//   than 200 MB/s (bytes_per_second);
// - one supervision tick while no tunnel runs (process walk, kill, two deletes,
//   grid clear) with about 300 processes on the machine: median under 2 ms
//   (counter median_ms).
#include "model/TunnelView.h"
#include "platform/Processes.h"
#include "service/RemoteWorker.h"
#include "service/ServiceSettings.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"
#include "support/AppPaths.h"
#include "support/ProgressPost.h"
#include "support/StatusHub.h"
#include "support/StatusLines.h"
#include "tunnel/RunnerHost.h"
#include "tunnel/TExecThread.h"
#include "tunnel/TunnelEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <csignal>
#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

// Declared so posix_spawnp can hand each sleeper the benchmark's own environment.
extern char** environ;

using namespace quillon;

namespace {

// Each iteration starts the runner child in "stream" mode with the byte count as its argument, and
// pumps Qt events until the host no longer holds an exec thread. The listener counts what arrives,
// and the iteration then checks that the count matches the requested total.
void RunnerToStatusLines(benchmark::State& state)
{
    const std::size_t total = std::size_t(state.range(0));
    QObject context;
    StatusHub hub;
    StatusLines lines;
    qint64 received = 0;
    // Only ClientOutput entries count, so the host's other status entries never add to received.
    hub.AddStatusListener(&context, [&](const StatusEntry& entry) {
        if (entry.kind != StatusEntry::Kind::ClientOutput)
            return;
        received += entry.text.size();
        lines.Append(entry.text);
    });
    auto host = std::make_shared<RunnerHost>(&context, &hub);
    for (auto _ : state) {
        // Both are reset per iteration, so the check covers only this run and the StatusLines
        // buffer does not grow across the five runs.
        received = 0;
        lines.Clear();
        host->SetCliTh(StartExecThread({RUNNER_CHILD, "stream", std::to_string(total)}, host));
        // The 50 ms cap makes the loop recheck cliTh() even when no event arrives.
        while (host->cliTh())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (received != qint64(total)) {
            state.SkipWithError("not every byte arrived");
            break;
        }
    }
    // The total is iterations times bytes, for example 5 × 100,000,000 = 500,000,000, from which
    // the library reports bytes_per_second over real time.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total));
    host->Close();
}
// Real time is measured because the work happens in a child process and the event loop, not in
// this thread's CPU.
BENCHMARK(RunnerToStatusLines)
    ->Arg(100 * 1000 * 1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

class SilentView : public TunnelView
{
public:
    void ShowState(const TunnelState&) override {}
    void ShowFailure(const TunnelFailure&) override {}
};

// Counts entries of /proc whose name starts with 1 to 9, which are process ids; the result is 0
// when /proc cannot be opened.
int processCount()
{
    int n = 0;
    if (DIR* d = ::opendir("/proc")) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] >= '1' && e->d_name[0] <= '9')
                ++n;
        ::closedir(d);
    }
    return n;
}

void SupervisionTickWhileDown(benchmark::State& state)
{
    // Sleepers fill the machine up to about 300 processes for the walk.
    std::vector<pid_t> sleepers;
    const char* argv[] = {"sleep", "600", nullptr};
    // Nothing is spawned when the machine already has 300 or more processes, and a failed spawn
    // stops the filling early.
    for (int n = processCount(); n < 300; ++n) {
        pid_t pid = 0;
        if (::posix_spawnp(&pid, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            break;
        sleepers.push_back(pid);
    }
    state.counters["processes"] = processCount();

    QTemporaryDir dir;
    SessionState session;
    ProgressPost post;
    SilentView view;
    StatusHub hub;
    SessionOperations operations(session, ServiceSettings{});
    RemoteWorker worker;
    // The engine works in a temporary folder, so its deletes touch only files under dir.
    TunnelEngine engine(AppPaths::ForFolder(dir.path()), hub, session, operations, worker, post, view, {});

    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        engine.SupervisionTick();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    // With 200 sorted times, index 100 is the upper of the two middle values.
    if (!times.empty())
        state.counters["median_ms"] = times[times.size() / 2];

    // Each sleeper is killed and then reaped, so none remains as a zombie.
    for (pid_t pid : sleepers) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}
BENCHMARK(SupervisionTickWhileDown)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
