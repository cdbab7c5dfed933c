// Following the song position through a 50-page score in the page view, with Catch on, at playback
// speed: every 30 ms update cycle moves the song position line (and turns the page when the line
// leaves the view), timed against the cycle.
#include <benchmark/benchmark.h>

#include "score_bench_song.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/documents.h"
#include "app/platform/alert.h"
#include "app/startup.h"
#include "app/window_record.h"
#include "editors/editor_contents.h"
#include "environment/env_objects.h"
#include "midifunctions/smf_import.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "score/draw/score_view.h"
#include "score/fontdata/score_font_blocks.h"
#include "score/layout/score_fonts.h"
#include "score/page/page_view.h"
#include "score/settings/score_settings.h"
#include "score/settings/score_styles.h"
#include "score/window/staff_table.h"
#include "song/arena.h"
#include "song/model_state.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"

using namespace mizar;
using namespace mizar::score;

namespace {

constexpr int kBars = 540;               // about 50 pages at a bar a line
constexpr double kCycleSeconds = 0.030;  // the update cycle
constexpr double kTicksPerSecond = 1920; // 120 beats a minute at 960 ticks a beat
using Clock = std::chrono::steady_clock;

void BM_FollowSongPositionFiftyPages(benchmark::State& state) {
    uint8_t* c = benchsupport::OpenLongScore("bench_score_follow", kBars);
    if (!c) {
        state.SkipWithError("no score window");
        return;
    }
    PageLayoutLimits all;
    all.pages = 400;
    LayoutScorePages(c, all);
    const int32_t pages = PageViewOf(c)->last.pages;
    const int32_t first = PageViewOf(c)->last.score_start, last = PageViewOf(c)->last.score_end;
    // One paint gives the window its extent, so that it can scroll.
    if (view::EditorWindow* w = view::EditorWindowOfContent(c)) {
        gui::MoveWindow(w->record->window, 0, 0, 900, 600, true);
        gui::InvalidateRect(w->record->window, nullptr, false);
    }
    for (int i = 0; i < 10; ++i) {
        gui::Msg m;
        while (gui::PeekMessage(&m))
            gui::DispatchMessage(&m);
        gui::ProcessPendingEvents();
    }
    c[view::content::kLinks] |= 0x01; // Catch on
    const int32_t step = int32_t(kCycleSeconds * kTicksPerSecond * 256);
    double worst = 0, total = 0;
    int64_t cycles = 0;
    int turns = 0;
    for (auto _ : state) {
        const int scrolls = PageViewOf(c)->line.scrolls;
        for (int32_t p = first; p < last; p += step) {
            const auto t0 = Clock::now();
            UpdatePageSongPositionLine(c, p);
            const double t = std::chrono::duration<double>(Clock::now() - t0).count();
            worst = std::max(worst, t);
            total += t;
            ++cycles;
        }
        turns += PageViewOf(c)->line.scrolls - scrolls;
    }
    state.counters["pages"] = pages;
    state.counters["cycles"] = double(cycles);
    state.counters["page_turns"] = double(turns) / double(std::max<int64_t>(state.iterations(), 1));
    state.counters["mean_update_us"] = cycles ? total / double(cycles) * 1e6 : 0;
    state.counters["worst_update_ms"] = worst * 1e3;
    state.counters["share_of_cycle_%"] = cycles ? total / double(cycles) / kCycleSeconds * 100 : 0;
}
BENCHMARK(BM_FollowSongPositionFiftyPages)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
