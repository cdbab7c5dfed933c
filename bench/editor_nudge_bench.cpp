// Nudging 100,000 selected events of a sequence by a tick and back, each step with its undo
// snapshot, against the 30 ms update cycle.
#include "app/platform/alert.h"
#include "app/window_record.h"
#include "editors/editor_key_commands.h"
#include "editors/hyper_editor_window.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_windows.h"
#include "viewengine/undo.h"

#include <benchmark/benchmark.h>

#include "editor_shell.h"

using namespace mizar;

namespace {

constexpr int kEvents = 100000;
// Null until setup has fully succeeded; the benchmark checks it to decide whether it can run.
uint8_t* g_editor = nullptr;

void SetUp() {
    if (g_editor) return;
    benchsupport::StartBenchShell("bench_editor_nudge", [] {
        app::AlertTestAnswers({});
        editors::InstallHyperEditorWindow();
    });
    const int32_t n = song::CreateNamedSequence(" Nudged");
    if (n <= 0) return;
    song::SongArena* s = song::CurrentSong();
    // Clears only the folder bit and leaves the rest of the byte; the cast is needed because ~
    // widens to int.
    s->ptr(song::SequenceByNumber(n))[song::seq::kFolderByte] &= uint8_t(~song::seq::kFolderBit);
    // Events lie 20 ticks apart at 256 units a tick, so a one-tick nudge never reaches a neighbour
    // and the order holds. The largest offset, 100000 * 20 * 256 = 512,000,000, fits in 32 bits.
    for (int k = 0; k < kEvents; ++k) {
        uint8_t u[6] = {0xB0, 0, 0, 0, uint8_t(k % 128), uint8_t(0x80 | 7)};
        const int32_t p = song::ev::kBar1 + (k + 1) * 20 * 256;
        // This overwrites the first four bytes, including the 0xB0 set above, so the status is
        // combined into the low byte again.
        platform::put_le32(u, uint32_t(p) | 0xB0u);
        song::InsertEventSorted(song::kTableSequences, n, p, u, 1, 0);
    }
    for (song::Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e))
        s->ptr(e)[5] |= song::ev::kSelected;
    if (app::WindowRecord* r = view::OpenWindowOfType(editors::kHyperEditorWindowType, n))
        g_editor = static_cast<uint8_t*>(r->content);
    // Handles the events from opening the window now, outside the timing.
    gui::ProcessPendingEvents();
}

void BM_NudgeOf100000SelectedEvents(benchmark::State& state) {
    SetUp();
    if (!g_editor) return state.SkipWithError("no editor");
    bool up = true;
    const uint64_t start = platform::MicrosecondsNow();
    for (auto _ : state) {
        // Commands 4 and 5 alternate, so the events go back and forth instead of drifting. A count
        // other than 100,000 ends the run as an error.
        if (editors::NudgeCommand(up ? 4 : 5, g_editor) != kEvents)
            return state.SkipWithError("not all moved");
        up = !up;
        // Each step leaves an undo snapshot; trimming in the loop is part of the measured time.
        view::UndoTrimForMemory();
    }
    benchsupport::ReportAgainstCycle(state, start, "us_each");
}
BENCHMARK(BM_NudgeOf100000SelectedEvents)->Unit(benchmark::kMicrosecond);

} // namespace
