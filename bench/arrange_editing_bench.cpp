// Arrange editing against the 30 ms update cycle: one step of a drag of 2,000 selected objects
// (outlines erased and drawn, help tag), the launch check and the parameter gathering over a
// folder of 100,000 launches, and sorting 1,629 tracks by MIDI channel.
#include "app/documents.h"
#include "app/platform/alert.h"
#include "app/startup.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/arrange_clicks.h"
#include "editors/arrange_window.h"
#include "editors/editor_contents.h"
#include "editors/folder_tracks.h"
#include "editors/parameter_box.h"
#include "editors/track_protection.h"
#include "environment/env_objects.h"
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
#include "viewengine/messages.h"
#include "viewengine/undo.h"

#include <benchmark/benchmark.h>

#include "editor_shell.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace mizar;

namespace {

constexpr int kTracks = 200, kObjectsPerTrack = 10, kBigFolderLaunches = 100000, kSortTracks = 1629;
constexpr int32_t kBar = 983040;
constexpr double kCycleUs = 30000.0;

// Set at the end of the song setup, so it also tells SetUp that the work is done.
app::WindowRecord* g_arrange = nullptr;
int32_t g_root = 0;

// Called by each benchmark, but only the first call builds anything. The song is shared, so what
// one benchmark leaves behind is seen by the next.
void SetUp() {
    if (g_arrange) return;
    benchsupport::StartBenchShell("bench_arrange_editing", [] {
        app::AlertTestAnswers({});
        editors::InstallArrangeWindow();
    });
    song::SongArena* s = song::CurrentSong();
    g_root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    // Adds only the tracks still lacking, so the folder ends up with 200 whatever the new song
    // starts with.
    song::AppendFolderTracks(g_root, kTracks - song::GetFolderTrackCount(g_root), -1);
    for (int t = 1; t <= kTracks; ++t)
        for (int i = 0; i < kObjectsPerTrack; ++i) {
            // Objects start every two bars and are two bars long, so those of one track touch
            // without overlapping. Odd tracks begin one bar later: track 1 has offsets of 1, 3, 5
            // bars, track 2 has 0, 2, 4.
            song::Addr e =
                song::CreateLaunch(g_root, song::ev::kBar1 + (2 * i + (t & 1)) * kBar, -1, t, true);
            if (e) song::SetSequenceLength(song::ReadI16(s, e + 12), 2 * kBar, 0);
        }
    // The lengths were set on the sequences, so the launches are brought up to date once, after
    // the loop.
    song::UpdateLaunchLengths(g_root);
    for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r))
        if (r->content && editors::IsArrangeContent(static_cast<uint8_t*>(r->content))) g_arrange = r;
    // Sizing, painting and event handling all happen here, before a benchmark starts its clock.
    gui::MoveWindow(g_arrange->window, 0, 0, 1200, 800, true);
    gui::InvalidateRect(g_arrange->window, nullptr, false);
    app::PaintWindowRecord(g_arrange);
    gui::ProcessPendingEvents();
}

// Gives the mean time of an iteration and its share of the update cycle: 15,000 microseconds
// become a cycle_fraction of 0.5. It is to be called right after the loop, since the time up to
// the call is counted.
void report(benchmark::State& state, uint64_t start, const char* name) {
    const double us = double(platform::MicrosecondsNow() - start) / double(state.iterations());
    state.counters[name] = us;
    state.counters["cycle_fraction"] = us / kCycleUs;
}

void BM_DragStepOf2000SelectedObjects(benchmark::State& state) {
    SetUp();
    uint8_t* c = static_cast<uint8_t*>(g_arrange->content);
    song::Addr first = song::FindFirstSelectedLaunch(song::FirstEventOfSequence(g_root));
    editors::ObjectDrag d;
    editors::BeginObjectDrag(d, c, first, 400, 60, 0, 0);
    int step = 0;
    const uint64_t start = platform::MicrosecondsNow();
    for (auto _ : state) {
        // The pointer moves on every step, so no step repeats the previous position: x runs from
        // 408 to 712 and then returns to 400, while y cycles from 60 to 68.
        step = (step + 1) % 40;
        editors::StepObjectDrag(d, 400 + 8 * step, 60 + 2 * (step % 5), 0);
    }
    report(state, start, "us_per_step");
    state.counters["outlines"] = double(d.outlines.size());
    editors::EndObjectDrag(d, 0);
    view::ResetUndo();
}
BENCHMARK(BM_DragStepOf2000SelectedObjects)->Unit(benchmark::kMicrosecond);

// A folder of 100,000 launches of one sequence on 100 tracks, every tenth selected (a 64th of a
// bar apart, so the last one still has a position).
int32_t big_folder() {
    // Google Benchmark may call a benchmark function several times to find its iteration count, so
    // the folder is built once and kept; -1 means not built yet.
    static int32_t folder = -1;
    if (folder >= 0) return folder;
    SetUp();
    song::SongArena* s = song::CurrentSong();
    song::Addr e = song::CreateLaunch(g_root, song::ev::kBar1, -1, 1, false);
    const int32_t target = song::ReadI16(s, e + 12);
    // This second launch is made only for its sequence, which is turned into the big folder. The
    // sequence of the first launch is the one launched 100,000 times.
    song::Addr fe = song::CreateLaunch(g_root, song::ev::kBar1, -1, 2, false);
    folder = song::ReadI16(s, fe + 12);
    // The launched sequence becomes a folder by its launches and tracks.
    s->ptr(song::SequenceByNumber(folder))[song::seq::kFolderByte] |= song::seq::kFolderBit;
    song::AppendFolderTracks(folder, 100, -1);
    // One launch made the ordinary way, the rest copies of its image put in with one insertion
    // behind it (a launch at a time would shift the list 100,000 times).
    song::Addr first = song::CreateLaunch(folder, song::ev::kBar1, target, 1, true);
    const int units = song::EventUnitCount(first);
    // A copy outside the song, so the insertion below cannot move or overwrite it. A unit is 6
    // bytes.
    std::vector<uint8_t> image(s->ptr(first), s->ptr(first) + 6 * units);
    // 15,360 per launch puts the last one about 1.536 billion behind the first, which still fits
    // 32 bits; twice the step would not.
    const int32_t step = kBar / 64;
    song::Addr at = song::InsertEventUnitsAt(song::SequenceByNumber(folder), units * (kBigFolderLaunches - 1),
                                             song::ev::kBar1 + step, 2);
    // Counts from 1 because launch 0 already exists, so copy i lies i - 1 images behind the
    // insertion point. If the insertion returned 0, the loop does not run at all.
    for (int i = 1; at && i < kBigFolderLaunches; ++i) {
        uint8_t* u = s->ptr(at + 6 * uint32_t(units) * uint32_t(i - 1));
        std::memcpy(u, image.data(), image.size());
        // Position and the event's low byte share one word. The step is a multiple of 256, so
        // adding it never reaches that byte, which is kept from the image.
        platform::put_le32(u, (uint32_t(song::ev::kBar1 + i * step) & 0x7fffff00u) |
                                  (platform::le32(u) & 0xFFu));
        // Tracks are stored as negative numbers: copy 1 gets -2, copy 99 gets -100 and copy 100
        // starts again at -1.
        platform::put_le16(u + 14, uint16_t(int16_t(-(1 + i % 100))));
        // The bit is written both ways, because each copy brings along the selection state of the
        // image.
        if (i % 10 == 0)
            u[5] |= song::ev::kSelected;
        else
            u[5] &= uint8_t(~song::ev::kSelected);
    }
    return folder;
}

void BM_CheckFolderLaunchesOf100000(benchmark::State& state) {
    // Fetched before the clock starts, so building the folder is not measured.
    const int32_t f = big_folder();
    const uint64_t start = platform::MicrosecondsNow();
    for (auto _ : state)
        editors::CheckFolderLaunches(f);
    report(state, start, "us_per_check");
    state.counters["launches"] = double(song::CountEvents(song::FirstEventOfSequence(f)));
}
BENCHMARK(BM_CheckFolderLaunchesOf100000)->Unit(benchmark::kMillisecond);

void BM_GatherSequenceParametersOf100000(benchmark::State& state) {
    const int32_t f = big_folder();
    const uint64_t start = platform::MicrosecondsNow();
    // The result is not used otherwise; DoNotOptimize keeps the compiler from dropping it.
    for (auto _ : state)
        benchmark::DoNotOptimize(editors::GatherSequenceParameters(f, 0));
    report(state, start, "us_per_gather");
    state.counters["gathered"] = double(editors::ParameterBox().count);
}
BENCHMARK(BM_GatherSequenceParametersOf100000)->Unit(benchmark::kMillisecond);

void BM_SortOf1629TracksByChannel(benchmark::State& state) {
    SetUp();
    song::SongArena* s = song::CurrentSong();
    const int32_t folder = song::CreateNamedSequence(" Sorted");
    s->ptr(song::SequenceByNumber(folder))[song::seq::kFolderByte] |= song::seq::kFolderBit;
    song::AppendFolderTracks(folder, kSortTracks, -1);
    int32_t objects[16];
    // One instrument per MIDI channel, 0 to 15. The object number is its distance from the start
    // of the environment table.
    for (int ch = 0; ch < 16; ++ch) {
        song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0);
        objects[ch] = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
        s->ptr(song::EnvObjectByNumber(objects[ch]))[environment::envobj::kChannel] = uint8_t(ch);
    }
    uint32_t seed = 1;
    int moves = 0;
    const uint64_t start = platform::MicrosecondsNow();
    for (auto _ : state) {
        state.PauseTiming();
        // Each sort leaves the tracks in order, so they are shuffled again before the next one,
        // with the timer paused.
        for (int t = 1; t <= song::GetFolderTrackCount(folder); ++t) {
            // A fixed starting seed gives the same channels on every run. The first step yields
            // 2,745,024; shifted right by 16 that is 41, and 41 % 16 puts track 1 on channel 9.
            // The unsigned product wraps by design.
            seed = seed * 214013u + 2531011u;
            const int ch = int((seed >> 16) & 0x7FFF) % 16;
            platform::put_le16(s->ptr(song::FolderTrackRecordOf(folder, t) + song::trk::kObject),
                               uint16_t(objects[ch]));
        }
        state.ResumeTiming();
        moves = editors::SortFolderTracks(folder, editors::kSortMidiChannel);
    }
    (void)start;
    state.counters["moves"] = moves;
    state.counters["tracks"] = song::GetFolderTrackCount(folder);
}
// With a fixed count, Google Benchmark does not call the function again to search for one, which
// would create another folder and 16 more instruments each time.
BENCHMARK(BM_SortOf1629TracksByChannel)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
