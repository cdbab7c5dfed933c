// One step of the song-position line in 20 open arrange windows against the 30 ms update cycle:
// each window inverts the old and the new place of its line in its shown image and shows it.
#include "app/window_record.h"
#include "editors/arrange_window.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"

#include <benchmark/benchmark.h>

#include <vector>

#include "editor_shell.h"

using namespace mizar;

namespace {

// Opens 20 staggered arrange windows once and then times moving the position line by one pixel in
// each of them. SetUp keeps the content pointers in g_arranges, which the timed loop walks
// directly. The windows stay open between calls, since the library may call the benchmark function
// several times.
constexpr int kWindows = 20;
std::vector<uint8_t*> g_arranges;

void SetUp() {
    // Makes repeated calls do nothing once windows have been stored.
    if (!g_arranges.empty()) return;
    benchsupport::StartBenchShell("bench_song_position_line", [] { editors::InstallArrangeWindow(); });
    const int32_t folder = int16_t(song::HeaderU16(song::CurrentSong(), song::hdr::kCurrentFolder));
    for (int i = 0; i < kWindows; ++i) {
        app::WindowRecord* r = view::OpenWindowOfType(editors::kArrangeWindowType, folder);
        // Leaves the list short of 20, which the benchmark detects by its size and reports as an
        // error.
        if (!r || !r->window) return;
        gui::MoveWindow(r->window, 10 * i, 10 * i, 900, 500, true);
        // Painted during setup, so that the first timed step does not include drawing the window's
        // contents.
        benchsupport::RepaintWindow(r);
        g_arranges.push_back(static_cast<uint8_t*>(r->content));
    }
    gui::ProcessPendingEvents();
}

void BM_SongPositionLineStepIn20Arranges(benchmark::State& state) {
    SetUp();
    if (g_arranges.size() != kWindows) return state.SkipWithError("no windows");
    int32_t step = 0;
    const uint64_t start = platform::MicrosecondsNow();
    for (auto _ : state) {
        // Runs through 0 to 399 and wraps, so the line moves on each step and stays 20 to 419
        // pixels right of the object area's left edge.
        step = (step + 1) % 400;
        for (uint8_t* c : g_arranges) {
            view::SetContentU16(c, editors::arr::kLineX, uint16_t(editors::ObjectAreaLeft(c) + 20 + step));
            editors::ToggleArrangePositionLine(c, true);
        }
    }
    benchsupport::ReportAgainstCycle(state, start, "us_each");
}
BENCHMARK(BM_SongPositionLineStepIn20Arranges)->Unit(benchmark::kMicrosecond);

} // namespace
