// The event list of a sequence of 100,000 events against the 30 ms update cycle: one paint of a
// screen of rows, the row count after a change, and scroll to a selection at the list's end.
#include "app/documents.h"
#include "app/platform/alert.h"
#include "app/startup.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/editor_contents.h"
#include "editors/event_list_window.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"

#include <benchmark/benchmark.h>

#include "editor_shell.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace mizar;

namespace {

constexpr int kEvents = 100000;
app::WindowRecord* g_window = nullptr;
uint8_t* g_list = nullptr;
song::Addr g_last = 0;

// Notes with their length units and controllers between them, in position order.
void fill_sequence(int32_t n) {
    for (int k = 0; k < kEvents; ++k) {
        uint8_t image[12] = {};
        const int32_t p = song::ev::kBar1 + k * 60 * 256;
        const bool note = k % 2 == 0;
        platform::put_le32(image, uint32_t(p) | (note ? 0x90u : 0xB0u));
        image[4] = uint8_t(64 + k % 40);
        image[5] = uint8_t(note ? 36 + k % 48 : 7);
        if (note) platform::put_le32(image + 6, uint32_t(0x80 - 120 * 256) | 0x80u);
        song::InsertEventSorted(song::kTableSequences, n, p, image, note ? 2 : 1, 0);
    }
}

void SetUp() {
    if (g_window) return;
    benchsupport::StartBenchShell("bench_event_list_window", [] { editors::InstallEventListWindow(); });
    const int32_t n = song::CreateNamedSequence(" Long");
    if (n <= 0) return;
    song::SongArena* s = song::CurrentSong();
    s->ptr(song::SequenceByNumber(n))[song::seq::kFolderByte] &= uint8_t(~song::seq::kFolderBit);
    fill_sequence(n);
    for (song::Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e))
        g_last = e;
    g_window = view::OpenWindowOfType(8321, n);
    if (g_window) g_list = static_cast<uint8_t*>(g_window->content);
    gui::ProcessPendingEvents();
}

// A screen of rows halfway down the list (the walk to the first visible row included).
void BM_PaintAScreenOfRows(benchmark::State& state) {
    SetUp();
    if (!g_list) return state.SkipWithError("no window");
    view::SetContentU32(g_list, view::content::kVPosition, uint32_t(kEvents / 2 * 16));
    const uint64_t start = platform::MicrosecondsNow();
    for (auto _ : state) {
        gui::InvalidateRect(g_window->window, nullptr, false);
        app::PaintWindowRecord(g_window);
    }
    benchsupport::ReportAgainstCycle(state, start, "us_each");
}
BENCHMARK(BM_PaintAScreenOfRows)->Unit(benchmark::kMicrosecond);

// After a change the rows are counted again: every event, with continuation rows shown.
void BM_RowCountAfterAChange(benchmark::State& state) {
    SetUp();
    if (!g_list) return state.SkipWithError("no window");
    g_list[editors::evl::kHideContinuation] = editors::evl::kPresets;
    const uint64_t start = platform::MicrosecondsNow();
    for (auto _ : state) {
        view::SetContentU32(g_list, editors::evl::kListHeight, 0);
        benchmark::DoNotOptimize(editors::EventListRowCount(g_list));
    }
    benchsupport::ReportAgainstCycle(state, start, "us_each");
    g_list[editors::evl::kHideContinuation] = editors::evl::kPresets | editors::evl::kHide;
}
BENCHMARK(BM_RowCountAfterAChange)->Unit(benchmark::kMicrosecond);

// The only selected event is the last one: the walk goes through the whole list.
void BM_ScrollToASelectionAtTheEnd(benchmark::State& state) {
    SetUp();
    if (!g_list || !g_last) return state.SkipWithError("no window");
    song::SongArena* s = song::CurrentSong();
    const int16_t n = view::ContentSubject(g_list);
    for (song::Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e))
        s->ptr(e)[5] &= 0x7F;
    s->ptr(g_last)[5] |= 0x80;
    state.counters["selected"] = song::CountSelectedEvents(song::kTableSequences, n);
    const uint64_t start = platform::MicrosecondsNow();
    for (auto _ : state) {
        view::SetContentU32(g_list, view::content::kVPosition, 0);
        benchmark::DoNotOptimize(editors::EventListScrollToSelection(g_list));
    }
    benchsupport::ReportAgainstCycle(state, start, "us_each");
}
BENCHMARK(BM_ScrollToASelectionAtTheEnd)->Unit(benchmark::kMicrosecond);

} // namespace
