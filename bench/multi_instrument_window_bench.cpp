// One full paint of the Multi Instr. window (its names, bank, 16 subchannel buttons and the
// 128-name grid) against the 30 ms update cycle.
#include "app/documents.h"
#include "app/platform/alert.h"
#include "app/startup.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/editor_contents.h"
#include "editors/multi_instrument_window.h"
#include "environment/env_objects.h"
#include "midifunctions/multi_instrument.h"
#include "midifunctions/program_names.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "song/arena.h"
#include "song/model_state.h"
#include "viewengine/editor_windows.h"

#include <benchmark/benchmark.h>

#include "editor_shell.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace mizar;

namespace {

// Times forced full repaints of one window and reports the mean microseconds per paint, plus that
// mean as a fraction of kCycleUs. SetUp builds the window once and leaves it in g_window, so its
// creation stays outside the measured span.
constexpr double kCycleUs = 30000.0;
app::WindowRecord* g_window = nullptr;

void SetUp() {
    // The benchmark library may call the function several times while it settles the iteration
    // count; later calls reuse the first window.
    if (g_window) return;
    benchsupport::StartBenchShell("bench_multi_instrument_window");
    midifunctions::InstallProgramNames();
    const song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeMultiInstrument, -1, -1, 0);
    // Turns the slot's arena address into an offset from the start of the environment table, the
    // form the next two calls take.
    const int32_t multi = int32_t(slot - song::TableStart(song::CurrentSong(), song::kTableEnvironment));
    midifunctions::CreateSubchannelObjects(multi, 0x00FF, 1);
    g_window = editors::OpenMultiInstrumentWindow(100, 100, multi);
    // Handles events left over from opening the window before any timing starts.
    gui::ProcessPendingEvents();
}

void BM_FullPaintOfTheMultiInstrWindow(benchmark::State& state) {
    SetUp();
    if (!g_window) {
        state.SkipWithError("no window");
        return;
    }
    const uint64_t start = platform::MicrosecondsNow();
    for (auto _ : state) {
        gui::InvalidateRect(g_window->window, nullptr, false);
        app::PaintWindowRecord(g_window);
    }
    const double us = double(platform::MicrosecondsNow() - start) / double(state.iterations());
    state.counters["us_per_paint"] = us;
    // A mean of 600 us gives 600 / 30000 = 0.02 of the cycle.
    state.counters["cycle_fraction"] = us / kCycleUs;
}
BENCHMARK(BM_FullPaintOfTheMultiInstrWindow)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
