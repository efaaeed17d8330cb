// The main window under a log flood: a tunnel client child writes a million
// log lines as fast as it can while the window runs offscreen. Reported:
// - rss_start_MiB: resident memory with the window shown, before the flood;
// - rss_full_MiB: resident memory once the status log is full (it has begun
//   to drop its oldest texts);
// - rss_after_MiB: resident memory after the last line arrived;
// - growth_pct: the growth between the two (goal: under 5%);
// - max_gap_ms: the largest gap between two ticks of a 10 ms timer on the
//   window's thread during the flood (the window stays responsive when this
//   stays small);
// - lines_per_s: lines through the runner into the status log per second.
#include "SelfMemory.h"
#include "common/MainWindowFixture.h"
#include "support/StatusLines.h"
#include "tunnel/RunnerHost.h"
#include "tunnel/TExecThread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <string>

using namespace quillon;

namespace {

void LogFlood(benchmark::State& state)
{
    const long lines = long(state.range(0));
    for (auto _ : state) {
        test::MainWindowFixture f;
        f.create();
        f.window->show();
        // The window's own status path: runner -> hub -> the window's
        // listener -> its status lines.
        auto host = std::make_shared<RunnerHost>(f.window.get(), &f.core->Hub());

        QElapsedTimer sinceTick;
        qint64 maxGap = 0;
        QTimer ticker;
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, [&] { maxGap = std::max(maxGap, sinceTick.restart()); });

        const double rssStart = bench::ResidentMiB();
        double rssFull = 0;
        QElapsedTimer clock;
        clock.start();
        sinceTick.start();
        ticker.start();
        host->SetCliTh(StartExecThread({RUNNER_CHILD, "lines", std::to_string(lines)}, host));
        while (host->cliTh()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            if (rssFull == 0 && f.window->StatusLog().Dropped() > 0)
                rssFull = bench::ResidentMiB();
        }
        const double seconds = double(clock.elapsed()) / 1000.0;
        ticker.stop();
        const double rssAfter = bench::ResidentMiB();
        host->Close();

        state.counters["rss_start_MiB"] = rssStart;
        state.counters["rss_full_MiB"] = rssFull;
        state.counters["rss_after_MiB"] = rssAfter;
        state.counters["growth_pct"] = (rssAfter - rssFull) * 100.0 / rssFull;
        state.counters["max_gap_ms"] = double(maxGap);
        state.counters["lines_per_s"] = double(lines) / seconds;
        state.counters["status_texts"] = f.window->StatusLog().Size();
        if (rssFull == 0) {
            state.SkipWithError("the status log never filled up");
            break;
        }
    }
}

} // namespace

BENCHMARK(LogFlood)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
