// The track mixer of a song with 900 instruments on as many tracks: one full redraw of every
// strip, a redraw with 128 lamps lit, and the strip map rebuilt over 1,629 tracks, each against
// the 30 ms update cycle.
#include "app/documents.h"
#include "app/platform/alert.h"
#include "app/startup.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/arrange_window.h"
#include "editors/editor_contents.h"
#include "editors/track_mixer_window.h"
#include "environment/env_objects.h"
#include "environment/track_mixer.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "song/arena.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_windows.h"

#include <benchmark/benchmark.h>

#include "editor_shell.h"

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace mizar;
namespace env = mizar::environment;

namespace {

constexpr int kStrips = 900, kTracks = 1629;

// Also marks the setup as done: it is null until the window is opened at the end of SetUp, and
// later calls return at once.
app::WindowRecord* g_mixer = nullptr;
int32_t g_root = 0;
std::vector<int32_t> g_objects;

void SetUp() {
    if (g_mixer) return;
    benchsupport::StartBenchShell("bench_track_mixer", [] {
        editors::InstallArrangeWindow();
        editors::InstallTrackMixerWindow();
    });
    song::SongArena* s = song::CurrentSong();
    g_root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    // Emptied first, so that the tracks appended below are the ones the mixer is measured with.
    song::ClearFolderTracks(g_root);
    song::ReserveTableSlots(song::kTableEnvironment, kStrips + 8);
    for (int i = 0; i < kStrips; ++i) {
        const song::Addr slot = env::EnvCreateObject(env::kEnvTypeInstrument, -1, -1, 0);
        // A failed creation ends the loop early; later code goes by the size of g_objects and not
        // by kStrips.
        if (!slot) break;
        // An object is remembered by its offset from the table's start, and its pointer is looked
        // up from that number when needed.
        const int32_t n = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
        uint8_t* o = song::CurrentSong()->ptr(song::EnvObjectByNumber(n));
        // Sixteen channels fill one port before the next begins, so no two objects share a pair:
        // object 17 gets channel 1 on port 2, and object 899 channel 3 on port 57.
        o[env::envobj::kChannel] = uint8_t(i % 16);
        o[env::envobj::kPort] = uint8_t(1 + i / 16);
        g_objects.push_back(n);
    }
    // Each object gets one track here. With all 900 created, the loop after it continues at track
    // 900 with object 0 and ends at track 1628 with object 728.
    for (int32_t n : g_objects)
        song::AppendFolderTracks(g_root, 1, n);
    // The rest of the 1,629 tracks repeat objects, as tracks of one instrument do.
    for (int t = int(g_objects.size()); t < kTracks; ++t)
        song::AppendFolderTracks(g_root, 1, g_objects[size_t(t) % g_objects.size()]);
    // Opened only after the folder is filled, so the window starts out with all tracks present.
    g_mixer = view::OpenWindowOfType(editors::tmx::kTrackMixerType, g_root);
    gui::MoveWindow(g_mixer->window, 0, 0, 1200, 800, true);
    // Handles the events left by opening and moving the window now, so they do not fall into the
    // first measurement.
    gui::ProcessPendingEvents();
}

void redraw() {
    benchsupport::RepaintWindow(g_mixer);
}

void BM_FullRedrawOf900Strips(benchmark::State& state) {
    SetUp();
    // One redraw before the clock starts keeps first-time painting costs out of the mean.
    redraw();
    const uint64_t start = platform::MicrosecondsNow();
    for (auto _ : state)
        redraw();
    benchsupport::ReportAgainstCycle(state, start, "us_per_pass");
}
BENCHMARK(BM_FullRedrawOf900Strips)->Unit(benchmark::kMicrosecond);

void BM_LampPassWith128Lit(benchmark::State& state) {
    SetUp();
    const uint64_t start = platform::MicrosecondsNow();
    for (auto _ : state) {
        // Stops at the end of g_objects if fewer than 128 exist, and skips an object without a
        // channel record.
        for (size_t i = 0; i < 128 && i < g_objects.size(); ++i)
            if (uint8_t* r = env::EnvObjectChannelRecord(g_objects[i])) {
                // The activity byte is set to 255, its highest value. Both marks are written again
                // in every iteration, and that work is part of the measured time.
                r[env::chrec::kActivity] = uint8_t(-1);
                r[env::chrec::kChangeBits + 3] = 0x08;
            }
        env::MixerResetChannelStates(true);
        redraw();
    }
    benchsupport::ReportAgainstCycle(state, start, "us_per_pass");
}
BENCHMARK(BM_LampPassWith128Lit)->Unit(benchmark::kMicrosecond);

// Uses the song SetUp built and calls no redraw, so the figure stands for the rebuild alone.
void BM_MixerRebuildStripsOver1629Tracks(benchmark::State& state) {
    SetUp();
    const uint64_t start = platform::MicrosecondsNow();
    for (auto _ : state)
        env::MixerRebuildStrips(1);
    benchsupport::ReportAgainstCycle(state, start, "us_per_pass");
    state.counters["strips"] = env::MixerStripListOp(0);
}
BENCHMARK(BM_MixerRebuildStripsOver1629Tracks)->Unit(benchmark::kMicrosecond);

} // namespace
