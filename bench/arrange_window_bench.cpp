// The arrange window of a song with 200 tracks and 2,000 objects: one full redraw, and one
// scroll step of a row, each against the 30 ms update cycle.
#include "app/documents.h"
#include "app/platform/alert.h"
#include "app/startup.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/arrange_window.h"
#include "editors/editor_contents.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "song/arena.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"

#include <benchmark/benchmark.h>

#include "editor_shell.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace mizar;

namespace {

constexpr int kTracks = 200, kObjectsPerTrack = 10;
constexpr int32_t kBar = 983040;

// Null until the setup has finished, which makes later calls of SetUp return at once.
app::WindowRecord* g_arrange = nullptr;

void SetUp() {
    if (g_arrange) return;
    benchsupport::StartBenchShell("bench_arrange_window", [] { editors::InstallArrangeWindow(); });
    song::SongArena* s = song::CurrentSong();
    const int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    song::AppendFolderTracks(root, kTracks - song::GetFolderTrackCount(root), -1);
    for (int t = 1; t <= kTracks; ++t)
        for (int i = 0; i < kObjectsPerTrack; ++i) {
            // Two-bar objects every two bars fill each track without overlap, and odd tracks are
            // shifted by a bar, so neighbouring tracks don't line up.
            song::Addr e = song::CreateLaunch(root, song::ev::kBar1 + (2 * i + (t & 1)) * kBar, -1, t, false);
            if (e) song::SetSequenceLength(song::ReadI16(s, e + 12), 2 * kBar, 0);
        }
    song::UpdateLaunchLengths(root);
    // The search does not stop at a match, so with several arrange windows the last one in the
    // list is measured.
    for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r))
        if (r->content && editors::IsArrangeContent(static_cast<uint8_t*>(r->content))) g_arrange = r;
    // The window gets its size and handles its pending events here, outside the measured time.
    gui::MoveWindow(g_arrange->window, 0, 0, 1200, 800, true);
    gui::ProcessPendingEvents();
}

// A paint of the whole window: every row, the track list and the objects, into its back buffer
// and onto the window.
void redraw() {
    benchsupport::RepaintWindow(g_arrange);
}

void BM_FullRedrawOf200TracksAnd2000Objects(benchmark::State& state) {
    SetUp();
    // One redraw before the clock starts keeps the cost of a first paint out of the mean.
    redraw();
    const uint64_t start = platform::MicrosecondsNow();
    for (auto _ : state)
        redraw();
    benchsupport::ReportAgainstCycle(state, start, "us_per_redraw");
}
BENCHMARK(BM_FullRedrawOf200TracksAnd2000Objects)->Unit(benchmark::kMicrosecond);

void BM_ScrollStepOfOneRow(benchmark::State& state) {
    SetUp();
    uint8_t* c = static_cast<uint8_t*>(g_arrange->content);
    uint32_t scroll = 0;
    const uint64_t start = platform::MicrosecondsNow();
    for (auto _ : state) {
        // A row is 18 pixels. The position wraps at 18 * 160 = 2,880, so the largest is 2,862, or
        // 159 rows, and at least 40 rows remain below the top edge.
        scroll = (scroll + 18) % (18 * (kTracks - 40));
        // The position is written straight into the content and the whole window is painted after
        // it, so the time is that of a full repaint at a new position, not of moving the existing
        // picture.
        view::SetContentU32(c, view::content::kVPosition, scroll);
        redraw();
    }
    benchsupport::ReportAgainstCycle(state, start, "us_per_redraw");
}
BENCHMARK(BM_ScrollStepOfOneRow)->Unit(benchmark::kMicrosecond);

} // namespace
