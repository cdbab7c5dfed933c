// Start-up to the main loop: from AppMain's first step to the moment the loop would take its first
// message (the frame shown, the engines started, the splash closed), on the offscreen display.
#include "app/main_loop.h"
#include "app/platform/main_loop_state.h"
#include "app/startup.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

uint64_t g_loop_reached_us = 0;

void AtLoop() {
    g_loop_reached_us = mizar::platform::MicrosecondsNow();
    mizar::app::RequestQuit(); // the loop is not entered: only the way to it is measured
}

void StartUpToMainLoop(benchmark::State& state) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static std::string home = [] {
        char dir[] = "/tmp/mizar-bench-XXXXXX";
        return std::string(mkdtemp(dir) ? dir : "/tmp");
    }();
    setenv("MIZAR_HOME", home.c_str(), 1);
    static char arg0[] = "bench_startup";
    static char* argv[] = {arg0, nullptr};
    if (!mizar::gui::GuiStartup(1, argv)) {
        state.SkipWithError("no display");
        return;
    }
    mizar::app::SetMainLoopObserver(AtLoop);
    for (auto _ : state) {
        mizar::app::ResetShellState();
        uint64_t start = mizar::platform::MicrosecondsNow();
        mizar::app::AppMain();
        state.SetIterationTime(double(g_loop_reached_us - start) / 1e6);
        mizar::gui::DestroyWindow(mizar::app::Shell().frameWindow);
        mizar::gui::ProcessPendingEvents();
    }
    mizar::app::SetMainLoopObserver(nullptr);
    mizar::app::ResetShellState();
}

} // namespace

BENCHMARK(StartUpToMainLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
