// The main window from creation to shown (offscreen), in a program that
// carries the real client package as the shipped one does: the package is
// unwrapped only when a tunnel starts, so carrying it must cost the start
// nothing. Goal: under 300 ms. Also reported: resident memory once the window
// is shown (rss_shown_MiB).
#include "SelfMemory.h"
#include "common/MainWindowFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <benchmark/benchmark.h>

using namespace quillon;

namespace {

void BM_WindowStart(benchmark::State& state)
{
    for (auto _ : state) {
        test::MainWindowFixture f;
        QElapsedTimer clock;
        clock.start();
        f.create();
        f.window->show();
        if (!QTest::qWaitForWindowExposed(f.window.get())) {
            state.SkipWithError("the window was not shown");
            break;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.counters["rss_shown_MiB"] = bench::ResidentMiB();
    }
}
BENCHMARK(BM_WindowStart)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
