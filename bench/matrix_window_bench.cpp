// The matrix editor on a sequence of 100,000 notes: a full redraw at its start and at its end
// (where the walk passes every note first), and the time grid over 3,000 bars as editor lines
// and as the bar ruler, each against the 30 ms update cycle.
#include "app/documents.h"
#include "app/platform/alert.h"
#include "app/startup.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/arrange_window.h"
#include "editors/editor_contents.h"
#include "editors/matrix_window.h"
#include "editors/time_grid.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "score/layout/xmap.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_windows.h"

#include <benchmark/benchmark.h>

#include "editor_shell.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace mizar;

namespace {

// SetUp builds one song and one matrix window on first use, and the three benchmarks share them
// through g_matrix and g_content. Since the window outlives each benchmark, each sets the scroll
// position it needs. The two redraw benchmarks repaint the whole window, while the grid benchmark
// calls DrawTimeGrid directly. Each takes its start time after its preparation and hands it to
// ReportAgainstCycle.
constexpr int kNotes = 100000;
constexpr int32_t kStepTicks = 60;

// A non-null pointer also marks SetUp as done. g_content points at this window's content, so the
// two belong together.
app::WindowRecord* g_matrix = nullptr;
uint8_t* g_content = nullptr;

void SetUp() {
    if (g_matrix) return;
    benchsupport::StartBenchShell("bench_matrix_window", [] {
        editors::InstallArrangeWindow();
        editors::InstallMatrixWindow();
    });
    const int32_t seq = song::CreateNamedSequence(" Many");
    song::SongArena* s = song::CurrentSong();
    // Clears just the folder bit; the other bits of that byte keep their values.
    s->ptr(song::SequenceByNumber(seq))[song::seq::kFolderByte] &= uint8_t(~song::seq::kFolderBit);
    // Notes a sixteenth-triplet apart climbing through five octaves, a quarter long each.
    std::vector<uint8_t> units(size_t(kNotes) * 12 + 6);
    for (int i = 0; i < kNotes; ++i) {
        // A note takes 12 bytes, two units of six, and the buffer's last six bytes are kept for
        // the end mark.
        uint8_t* u = units.data() + size_t(i) * 12;
        // The position sits above the low byte, which holds the status. The product is computed in
        // int: the last note gives 99,999 * 60 * 256 = 1,535,984,640, which fits, but 140,000
        // notes at this step would not.
        platform::put_le32(u, uint32_t(song::ev::kBar1 + i * kStepTicks * 256) | 0x90);
        // Runs from 1 to 127 and never reaches 0, which in MIDI would turn a note-on into a
        // note-off.
        u[4] = uint8_t(1 + i % 127);
        u[5] = uint8_t(36 + i % 60);
        // The length is stored negated above the low byte: 960 * 256 is 0x3C000, which becomes
        // 0xFFFC4000 and, with the status, 0xFFFC4080.
        platform::put_le32(u + 6, uint32_t(-(960 * 256)) | 0x80);
    }
    platform::put_le32(units.data() + size_t(kNotes) * 12, song::ev::kEndWritten);
    song::ReplaceEventUnits(song::kTableSequences, seq, units);
    g_matrix = view::OpenWindowOfType(editors::kMatrixWindowType, seq);
    g_content = static_cast<uint8_t*>(g_matrix->content);
    gui::MoveWindow(g_matrix->window, 0, 0, 1200, 800, true);
    // Handles the events caused by opening and resizing the window now, so that they do not fall
    // into a measurement.
    gui::ProcessPendingEvents();
    g_content[editors::mtx::kScrolledOnce] = 1;
    view::SetContentU32(g_content, view::content::kVPosition, 60 * 8);
}

void redraw() {
    benchsupport::RepaintWindow(g_matrix);
}

void BM_RedrawOf100000NotesAtTheStart(benchmark::State& state) {
    SetUp();
    view::SetContentU32(g_content, view::content::kHPosition, 0);
    // One untimed redraw after the scroll keeps first-time work out of the figure.
    redraw();
    const uint64_t start = platform::MicrosecondsNow();
    for (auto _ : state)
        redraw();
    benchsupport::ReportAgainstCycle(state, start, "us_per_pass");
}
BENCHMARK(BM_RedrawOf100000NotesAtTheStart)->Unit(benchmark::kMicrosecond);

void BM_RedrawOf100000NotesAtTheEnd(benchmark::State& state) {
    SetUp();
    // The last screenful: every note before it is walked past.
    const int32_t end_x = int32_t(int64_t(kNotes) * kStepTicks / score::TicksPerPixelOf(g_content));
    // At 10 ticks a pixel the notes would end at 600,000 and the view start at 599,100. The clamp
    // matters because a negative start would turn into a huge unsigned position.
    view::SetContentU32(g_content, view::content::kHPosition, uint32_t(std::max(0, end_x - 900)));
    redraw();
    const uint64_t start = platform::MicrosecondsNow();
    for (auto _ : state)
        redraw();
    benchsupport::ReportAgainstCycle(state, start, "us_per_pass");
}
BENCHMARK(BM_RedrawOf100000NotesAtTheEnd)->Unit(benchmark::kMicrosecond);

void BM_TimeGridOver3000Bars(benchmark::State& state) {
    SetUp();
    // The zoom belongs to the shared window, so it is put back at the end; otherwise a later
    // redraw would run at two pixels a bar.
    const uint8_t zoom = g_content[editors::mtx::kHZoom];
    g_content[editors::mtx::kHZoom] = 21; // two pixels a bar
    view::SetContentU32(g_content, view::content::kHPosition, 0);
    editors::EditorRulerRecord record;
    editors::TimeGridPass grid, ruler;
    // Both passes read the same content. Only the grid gets the Matrix style and a record; the
    // ruler keeps its defaults.
    grid.content = ruler.content = g_content;
    grid.style = editors::GridStyle::Matrix;
    grid.record = &record;
    const int32_t left = editors::MatrixNotesLeft(g_content);
    const uint64_t start = platform::MicrosecondsNow();
    for (auto _ : state) {
        // 3,000 bars at two pixels need 6,000 pixels, far more than the 1,200-pixel window, so the
        // width is passed explicitly.
        editors::DrawTimeGrid(grid, left, 20, 6100, 600);
        editors::DrawTimeGrid(ruler, left, 0, 6100, 18);
    }
    benchsupport::ReportAgainstCycle(state, start, "us_per_pass");
    state.counters["bars"] = grid.bars;
    g_content[editors::mtx::kHZoom] = zoom;
}
BENCHMARK(BM_TimeGridOver3000Bars)->Unit(benchmark::kMicrosecond);

} // namespace
