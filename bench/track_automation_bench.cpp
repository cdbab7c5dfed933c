// Track automation against its deadlines: the engine's capture of one controller move against the
// 1 ms engine tick, the GUI's write pass with 200 parameters held in Latch against the 30 ms
// update cycle (and the nodes it leaves), and a lane of 10,000 nodes drawn in the arrange and one
// drag step over it (Scale Automation) against the cycle.
#include "app/documents.h"
#include "app/platform/alert.h"
#include "app/startup.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/arrange_window.h"
#include "editors/automation_folder.h"
#include "editors/automation_lane.h"
#include "editors/automation_write.h"
#include "editors/editor_contents.h"
#include "editors/track_list.h"
#include "environment/automation.h"
#include "environment/env_objects.h"
#include "midiengine/automation_capture.h"
#include "midiengine/engine_clock.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_windows.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace mizar;
namespace env = mizar::environment;

namespace {

constexpr double kTickUs = 1000.0, kCycleUs = 30000.0;
constexpr int kLaneNodes = 10000;
constexpr int32_t kCycleDistance = 14746; // about 30 ms of song at 120 beats per minute

song::SongArena* g_song = nullptr;
int32_t g_inst = 0;
app::WindowRecord* g_arrange = nullptr;

void SetUp() {
    if (g_song) return;
    static int argc = 1;
    static char name[] = "bench_track_automation";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static std::string home = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                              "/mizar-bench-home-" + std::to_string(getpid());
    setenv("MIZAR_HOME", home.c_str(), 0);
    gui::GuiStartup(argc, argv);
    app::ResetShellState();
    app::AlertTestReset();
    app::AlertTestAnswers({});
    view::ResetEditorWindows();
    view::InstallEditorWindows();
    editors::InstallEditorContentProcedures();
    editors::InstallArrangeWindow();
    app::InstallSongDocuments();
    app::RegisterWindowClasses();
    app::CreateMainWindow();
    app::DocumentRecord* d = nullptr;
    app::NewDocumentFromAutoload(false, &d);
    g_song = song::CurrentSong();
    std::memset(env::AutomationSettingsRecord(), 0, env::autoprefs::kSize);
    if (song::TableByteSize(song::kTableEnvironment) < 8)
        env::EnvCreateObject(env::kEnvTypeNoOutput, -1, -1, 0);
    const song::Addr slot = env::EnvCreateObject(env::kEnvTypeInstrument, -1, -1, 0);
    g_inst = int32_t(slot - song::TableStart(g_song, song::kTableEnvironment));
    editors::AutomationCreateTrack(g_inst);
    for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r))
        if (r->content && editors::IsArrangeContent(static_cast<uint8_t*>(r->content))) g_arrange = r;
}

int32_t EventCount(int32_t n) {
    int32_t count = 0;
    for (song::Addr e = song::FirstEventOfSequence(n);
         e && song::ReadU32(g_song, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
        ++count;
    return count;
}

// The mean time per iteration and its share of the deadline.
void report(benchmark::State& state, uint64_t start, double deadline_us, const char* share) {
    const double us = double(platform::MicrosecondsNow() - start) / double(state.iterations());
    state.counters["us_per_iteration"] = us;
    state.counters[share] = us / deadline_us;
}

uint8_t* Obj() {
    return g_song->ptr(song::EnvObjectByNumber(g_inst));
}

// One controller 7 move through a Touch object whose parameter is already held: the engine's
// work for every event it captures.
void BM_CaptureOneMove(benchmark::State& state) {
    SetUp();
    midi::ResetCaptureTable();
    Obj()[env::kAutomationModeByte] = uint8_t(env::kAutomationTouch);
    const int32_t p = int32_t(song::HeaderU32(g_song, song::hdr::kSongStart));
    int value = 0;
    const uint64_t t0 = platform::MicrosecondsNow();
    for (auto _ : state) {
        uint8_t e[6] = {0xB0, 0, 0, 0, uint8_t(value++ & 0x7F), 7};
        benchmark::DoNotOptimize(midi::AutomationCaptureEvent(e, false, g_inst, env::kAutomationTouch, p));
        // The GUI's pass would empty the ring: keep it from filling.
        midi::CapturedMove m;
        while (midi::TakeCapturedMove(&m)) {
        }
    }
    report(state, t0, kTickUs, "tick_fraction");
    midi::ResetCaptureTable();
}
BENCHMARK(BM_CaptureOneMove)->Unit(benchmark::kNanosecond);

// The write pass while the song plays, with 200 parameters held in Latch: every pass writes each
// held value up to the song position a 30 ms cycle later.
void BM_WritePassWith200LatchedParameters(benchmark::State& state) {
    SetUp();
    midi::ResetCaptureTable();
    editors::ResetAutomationWrites();
    Obj()[env::kAutomationModeByte] = uint8_t(env::kAutomationLatch);
    const int32_t start = int32_t(song::HeaderU32(g_song, song::hdr::kSongStart));
    int32_t p = start + 983040;
    song::SetHeaderU32(g_song, song::hdr::kSongPosition, uint32_t(p));
    midi::SetSongByte(g_song, midi::songhdr::kPlaying, 1);
    int taken = 0;
    for (int ch = 0; ch < 16 && taken < midi::kCaptureSlotCount; ++ch)
        for (int i = 0; i < 13 && taken < midi::kCaptureSlotCount; ++i, ++taken) {
            uint8_t e[6] = {uint8_t(0x50 | ch), 0, 0, 0, 1, uint8_t(40 + i)};
            midi::AutomationCaptureEvent(e, false, g_inst, env::kAutomationLatch, p);
        }
    editors::AutomationWritePass();
    int value = 0;
    const uint64_t t0 = platform::MicrosecondsNow();
    for (auto _ : state) {
        p += kCycleDistance;
        song::SetHeaderU32(g_song, song::hdr::kSongPosition, uint32_t(p));
        // A tenth of the parameters move in each cycle.
        for (int k = 0; k < 20; ++k) {
            const int n = (value * 7 + k * 10) % midi::kCaptureSlotCount;
            uint8_t e[6] = {uint8_t(0x50 | (n / 13)), 0, 0, 0, uint8_t(1 + (value & 63)),
                            uint8_t(40 + n % 13)};
            midi::AutomationCaptureEvent(e, false, g_inst, env::kAutomationLatch, p);
        }
        ++value;
        editors::AutomationWritePass();
    }
    report(state, t0, kCycleUs, "cycle_fraction");
    state.counters["nodes_written"] = double(editors::AutomationWrites().writes);
    // Held parameters that do not move add no nodes: the sequence grows with the moves only.
    state.counters["sequence_events"] = double(EventCount(editors::AutomationSequenceOfTrack(g_inst)));
    midi::SetSongByte(g_song, midi::songhdr::kPlaying, 0);
    editors::AutomationWritePass();
    midi::ResetCaptureTable();
}
BENCHMARK(BM_WritePassWith200LatchedParameters)->Unit(benchmark::kMicrosecond)->Iterations(200);

constexpr editors::AutomationLane kLane{0xB0, 0, 0, 11};

// 10,000 selected controller 11 nodes, 10 ticks apart, in the instrument's automation.
int32_t LaneSequence() {
    const int32_t n = editors::AutomationCreateTrack(g_inst);
    static bool filled = false;
    if (!filled) {
        filled = true;
        uint8_t unit[6] = {0xB0, 0, 0, 0, 0, 11};
        for (int i = 0; i < kLaneNodes; ++i) {
            const int32_t at = song::ev::kBar1 + i * 2560;
            platform::put_le32(unit, uint32_t(at) | 0xB0);
            unit[4] = uint8_t(i & 0x7F);
            const song::Addr e = song::InsertEventSorted(song::kTableSequences, n, at, unit, 1, 0);
            if (e) g_song->ptr(e)[5] = 11 | song::ev::kSelected;
        }
    }
    return n;
}

// One step of Scale Automation over the lane.
void BM_ScaleStepOverALaneOf10000Nodes(benchmark::State& state) {
    SetUp();
    const int32_t n = LaneSequence();
    int32_t dy = 1;
    const uint64_t t0 = platform::MicrosecondsNow();
    for (auto _ : state) {
        benchmark::DoNotOptimize(editors::ScaleAutomation(n, kLane, dy));
        dy = -dy;
    }
    report(state, t0, kCycleUs, "cycle_fraction");
}
BENCHMARK(BM_ScaleStepOverALaneOf10000Nodes)->Unit(benchmark::kMicrosecond);

// The whole arrange window painted with the lane shown under track 1 (zoomed out so that the
// 10,000 nodes span the window).
void BM_PaintAnArrangeWithALaneOf10000Nodes(benchmark::State& state) {
    SetUp();
    LaneSequence();
    uint8_t* c = static_cast<uint8_t*>(g_arrange->content);
    const int32_t folder = editors::ArrangeFolder(c);
    if (song::GetFolderTrackCount(folder) < 3) song::AppendFolderTracks(folder, 3, -1);
    uint8_t* track1 = g_song->ptr(song::FolderTrackRecordOf(folder, 1));
    platform::put_le16(track1 + song::trk::kObject, uint16_t(g_inst));
    g_song->ptr(song::FolderTrackRecordOf(folder, 2))[editors::kTrackFlags] |= editors::kTrackLane;
    editors::WriteAutomationLane(folder, 2, kLane);
    c[editors::arr::kOptionFlags] |= editors::kOptionAutomation;
    c[editors::arr::kVZoom] = 35;
    c[editors::arr::kHZoom] = 11;
    gui::MoveWindow(g_arrange->window, 0, 0, 1200, 800, true);
    const uint64_t t0 = platform::MicrosecondsNow();
    for (auto _ : state) {
        gui::InvalidateRect(g_arrange->window, nullptr, false);
        app::PaintWindowRecord(g_arrange);
    }
    if (const char* shot = std::getenv("MIZAR_BENCH_SHOT")) gui::GrabWindowToPng(g_arrange->window, shot);
    report(state, t0, kCycleUs, "cycle_fraction");
}
BENCHMARK(BM_PaintAnArrangeWithALaneOf10000Nodes)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
