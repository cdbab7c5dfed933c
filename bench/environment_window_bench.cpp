// The environment window of a song with 1,000 objects, each cabled to the next: one full redraw
// with the inspector and every cable, the object and cable hit tests of one mouse event, and one
// walk of the object walker over every object, each against the 30 ms update cycle.
#include "app/documents.h"
#include "app/platform/alert.h"
#include "app/startup.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/editor_contents.h"
#include "editors/environment_window.h"
#include "environment/env_cables.h"
#include "environment/env_multi.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "song/arena.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"

#include <benchmark/benchmark.h>

#include "editor_shell.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace mizar;
namespace env = mizar::environment;
namespace obj = mizar::environment::envobj;

namespace {

// Objects fill the grid row by row, giving 25 rows of 40.
constexpr int kObjects = 1000, kColumns = 40;
constexpr double kCycleUs = 30000.0;

// Null until SetUp has finished, so it doubles as the flag that the song and window exist.
app::WindowRecord* g_window = nullptr;

// Each benchmark calls this before reading its start time; only the first call does the work. The
// shell must be started before the current song is fetched, and the objects exist before the
// window opens.
void SetUp() {
    if (g_window) return;
    benchsupport::StartBenchShell("bench_environment_window", [] { editors::InstallEnvironmentWindow(); });
    song::SongArena* s = song::CurrentSong();
    if (env::EnvObjectSlotState(0) != 0) env::EnvCreateObject(env::kEnvTypeNoOutput, -1, 0, 0);
    int32_t previous = -1;
    for (int k = 0; k < kObjects; ++k) {
        const song::Addr slot = env::EnvCreateObject(env::kEnvTypeInstrument, -1, -1, 0);
        // A zero slot ends the filling early, leaving fewer than kObjects objects.
        if (!slot) break;
        // The call returns an address in the song, while the record lookup and the cables take a
        // number, hence the subtraction of the table's start.
        const int32_t n = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
        uint8_t* o = s->ptr(song::EnvObjectByNumber(n));
        // Positions are stored as little-endian 16-bit fields. Object 999 lands in column 39 and
        // row 24, at x 2350 and y 970.
        platform::put_le16(o + obj::kX, uint16_t(10 + 60 * (k % kColumns)));
        platform::put_le16(o + obj::kY, uint16_t(10 + 40 * (k / kColumns)));
        platform::put_le16(o + obj::kLayer, 0);
        // The test skips the first object, which has no predecessor while previous is still -1.
        if (previous > 0) env::EnvInsertCables(previous, 1, int16_t(n));
        previous = n;
    }
    g_window = view::OpenWindowOfType(0x1010, -1);
    gui::MoveWindow(g_window->window, 0, 0, 1200, 800, true);
    // Handles the events left by opening and moving the window, so they do not fall into the first
    // measurement.
    gui::ProcessPendingEvents();
}

// Averages wall time over the iterations, so it must be called straight after the loop. A mean of
// 3,000 us gives a cycle_fraction of 0.1.
void report(benchmark::State& state, uint64_t start, const char* name) {
    const double us = double(platform::MicrosecondsNow() - start) / double(state.iterations());
    state.counters[name] = us;
    state.counters["cycle_fraction"] = us / kCycleUs;
}

void BM_RedrawOf1000ObjectsWithTheirCables(benchmark::State& state) {
    SetUp();
    const uint64_t start = platform::MicrosecondsNow();
    for (auto _ : state) {
        // Each paint is preceded by an invalidation and called directly, so the drawing happens
        // inside the timed iteration and not later from the event queue.
        gui::InvalidateRect(g_window->window, nullptr, false);
        app::PaintWindowRecord(g_window);
    }
    report(state, start, "us_per_redraw");
}
BENCHMARK(BM_RedrawOf1000ObjectsWithTheirCables)->Unit(benchmark::kMicrosecond);

// What a mouse event asks: the object under the pointer, else the cable under it.
void BM_HitTestOfOneMouseEvent(benchmark::State& state) {
    SetUp();
    const uint8_t* c = static_cast<const uint8_t*>(g_window->content);
    int32_t x = 0;
    const uint64_t start = platform::MicrosecondsNow();
    for (auto _ : state) {
        // 37 and 1100 share no factor, so x visits all 1,100 columns before repeating, and the
        // average mixes hits with misses.
        x = (x + 37) % 1100;
        const int32_t n = editors::EnvObjectAtPoint(c, x, 300);
        benchmark::DoNotOptimize(n);
        // The cable search runs only when no object was hit, so a miss costs both tests.
        if (n < 0) benchmark::DoNotOptimize(editors::EnvCableAtPoint(c, x, 300));
    }
    report(state, start, "us_per_event");
}
BENCHMARK(BM_HitTestOfOneMouseEvent)->Unit(benchmark::kMicrosecond);

void BM_ObjectWalkerOver1000Objects(benchmark::State& state) {
    SetUp();
    const uint64_t start = platform::MicrosecondsNow();
    for (auto _ : state) {
        env::ginstMulti(env::job::kToggleSelection);
        // No return value is used, so this tells the compiler that memory may be observed after
        // each walk.
        benchmark::ClobberMemory();
    }
    report(state, start, "us_per_walk");
}
BENCHMARK(BM_ObjectWalkerOver1000Objects)->Unit(benchmark::kMicrosecond);

} // namespace
