// The audio window of a pool of 500 files, the first 20 unfolded with two regions each, with the
// file infos shown: one full redraw against the 30 ms update cycle, and one scroll step.
#include "app/documents.h"
#include "app/platform/alert.h"
#include "app/startup.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "audio/files/audio_window_model.h"
#include "audio/files/pool_entry.h"
#include "audio/files/windows/audio_window.h"
#include "editors/arrange_window.h"
#include "editors/editor_contents.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "song/model_state.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"

#include <benchmark/benchmark.h>

#include "editor_shell.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace mizar;
using namespace mizar::audio::files;

namespace {

// Fills the audio pool, opens its window at a fixed size and times whole repaints of it, first at
// a standing position and then at a new scroll position per pass. Both benchmarks call SetUp and
// then work on the one window held in g_window, so they share its pool, size and scroll position.
constexpr int kFiles = 500, kUnfolded = 20;

app::WindowRecord* g_window = nullptr;

void SetUp() {
    // A second call returns here, since adding the files again would double the pool and change
    // what later runs measure.
    if (g_window) return;
    benchsupport::StartBenchShell("bench_audio_window", [] {
        editors::InstallArrangeWindow();
        ResetAudioPool();
        AudioPoolInstall();
        InstallAudioWindow();
    });
    for (int i = 0; i < kFiles; ++i) {
        // The head plus room for two regions. Init has to run before the copy below, which makes
        // region 1 a duplicate of region 0; the region count is then set by hand to match.
        std::vector<uint8_t> rec(afe::kHeadSize + 2 * arg::kSize, 0);
        AudioFileEntryInit(rec.data(),
                           app::FileSpec{0, "/media/audio/takes/", "Take " + std::to_string(i) + ".wav"},
                           kTypeWave);
        std::memcpy(RegionAt(rec.data(), 1), RegionAt(rec.data(), 0), arg::kSize);
        platform::put_le32(rec.data() + afe::kRegionCount, 2);
        // 44100 * 60 frames at a rate of 44100 make each file one minute long.
        platform::put_le32(rec.data() + afe::kFrames, 44100 * 60);
        platform::put_le32(rec.data() + afe::kRate, 44100);
        if (i < kUnfolded) rec[afe::kFlags] |= afe::kFlagUnfolded;
        AudioFileEntryAdd(rec.data(), int32_t(rec.size()), true);
    }
    AudioPoolResort();
    AudioWindowSetSongByte(awin::kLengthLine, awin::kShowInfos);
    g_window = view::OpenWindowOfType(kAudioWindowTemplate, -1);
    gui::MoveWindow(g_window->window, 0, 0, 900, 700, true);
    gui::ProcessPendingEvents();
}

void redraw() {
    benchsupport::RepaintWindow(g_window);
}

void BM_FullRedrawOf500Files(benchmark::State& state) {
    SetUp();
    // One redraw before the clock is read keeps the cost of a first paint out of the figure.
    redraw();
    const uint64_t start = platform::MicrosecondsNow();
    for (auto _ : state)
        redraw();
    benchsupport::ReportAgainstCycle(state, start, "us_per_redraw");
}
BENCHMARK(BM_FullRedrawOf500Files)->Unit(benchmark::kMicrosecond);

void BM_ScrollStepOfOneRow(benchmark::State& state) {
    SetUp();
    uint8_t* c = static_cast<uint8_t*>(g_window->content);
    uint32_t scroll = 0;
    const uint64_t start = platform::MicrosecondsNow();
    for (auto _ : state) {
        // Moves down 17 per pass and wraps at 17 * 460 = 7820: after 7803 comes 0.
        scroll = (scroll + 17) % (17 * (kFiles - 40));
        view::SetContentU32(c, view::content::kVPosition, scroll);
        redraw();
    }
    benchsupport::ReportAgainstCycle(state, start, "us_per_redraw");
}
BENCHMARK(BM_ScrollStepOfOneRow)->Unit(benchmark::kMicrosecond);

} // namespace
