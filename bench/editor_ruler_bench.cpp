// The editors' bar ruler against the 30 ms update cycle: a matrix window zoomed out over 2,000
// bars of 4/4 (about all the song's position range holds) with markers, cycle and autodrop, and
// the same window's SMPTE ruler at its densest zoom; and the ruler alone over 3,000 bars of 2/4.
#include "app/platform/alert.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/editor_ruler.h"
#include "editors/matrix_window.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "score/layout/signatures.h"
#include "score/layout/xmap.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/markers.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_windows.h"

#include <benchmark/benchmark.h>

#include "editor_shell.h"

using namespace mizar;

namespace {

// One 4/4 bar: 3840 ticks of 256 units, or 983,040.
constexpr int32_t kBar = 3840 * 256;
app::WindowRecord* g_window = nullptr;
uint8_t* g_matrix = nullptr;

// The three benchmarks share one window and song, so each inherits what the previous one left and
// must set whatever it depends on.
void SetUp() {
    if (g_window) return;
    benchsupport::StartBenchShell("bench_editor_ruler", [] {
        app::AlertTestAnswers({});
        editors::InstallMatrixWindow();
    });
    const int32_t n = song::CreateNamedSequence(" Long");
    if (n <= 0) return;
    song::SongArena* s = song::CurrentSong();
    s->ptr(song::SequenceByNumber(n))[song::seq::kFolderByte] &= uint8_t(~song::seq::kFolderBit);
    // 2000 * 983,040 = 1,966,080,000, which still fits in a signed 32-bit position.
    song::SetSequenceLength(n, 2000 * kBar, 256);
    // A marker every 20 bars, each 8 bars long; the last starts 1980 bars in and ends before the
    // sequence does.
    for (int i = 0; i < 100; ++i)
        song::CreateMarker(song::ev::kBar1 + i * 20 * kBar, 8 * kBar, "Part", false, 0);
    // Two ranges, from 100 to 900 and from 300 to 400 bars after bar 1, so the second lies inside
    // the first.
    song::SetHeaderU32(s, 258, uint32_t(song::ev::kBar1 + 100 * kBar));
    song::SetHeaderU32(s, 262, uint32_t(song::ev::kBar1 + 900 * kBar));
    song::SetHeaderU32(s, 266, uint32_t(song::ev::kBar1 + 300 * kBar));
    song::SetHeaderU32(s, 270, uint32_t(song::ev::kBar1 + 400 * kBar));
    s->data()[242] = s->data()[243] = 1;
    g_window = view::OpenWindowOfType(editors::kMatrixWindowType, n);
    // Leaves g_matrix null, which makes each benchmark skip with an error.
    if (!g_window) return;
    g_matrix = static_cast<uint8_t*>(g_window->content);
    g_matrix[score::xmap::kHorizontalZoom] = 21; // 1920 ticks a pixel: 2,000 bars in 4,000 pixels
    // Wider than the 4,000 pixels the bars take, so the whole sequence is in view.
    gui::MoveWindow(g_window->window, 0, 0, 4200, 300, true);
    gui::ProcessPendingEvents();
}

// Callers check g_matrix first; it is set only once g_window exists.
void paint(benchmark::State& state) {
    const uint64_t start = platform::MicrosecondsNow();
    for (auto _ : state) {
        // A null rectangle marks the whole window, so each iteration repaints everything and not
        // just what changed.
        gui::InvalidateRect(g_window->window, nullptr, false);
        app::PaintWindowRecord(g_window);
    }
    benchsupport::ReportAgainstCycle(state, start, "us_each");
}

// Sets only the ruler flag and relies on the zoom and width from SetUp, so it has to run before
// the two benchmarks that change them. Registration order gives that by default.
void BM_MatrixWithRulerOver2000Bars(benchmark::State& state) {
    SetUp();
    if (!g_matrix) return state.SkipWithError("no window");
    g_matrix[editors::mtx::kViewFlags] &= uint8_t(~editors::kMatrixSmpteRuler);
    paint(state);
}
BENCHMARK(BM_MatrixWithRulerOver2000Bars)->Unit(benchmark::kMicrosecond);

void BM_MatrixWithSmpteRulerAtTheDensestZoom(benchmark::State& state) {
    SetUp();
    if (!g_matrix) return state.SkipWithError("no window");
    g_matrix[editors::mtx::kViewFlags] |= editors::kMatrixSmpteRuler;
    g_matrix[score::xmap::kHorizontalZoom] = 0; // a tick a pixel: a label a second, a line a frame
    // At one tick a pixel, 1600 pixels show less than half of a 3840-tick bar.
    gui::MoveWindow(g_window->window, 0, 0, 1600, 300, true);
    paint(state);
}
BENCHMARK(BM_MatrixWithSmpteRulerAtTheDensestZoom)->Unit(benchmark::kMicrosecond);

struct RulerOnly {
    editors::RulerPass pass;
    int32_t width = 0;
};

// The context must point to a RulerOnly, because the cast cannot check it.
void draw_ruler_only(void* context) {
    auto* r = static_cast<RulerOnly*>(context);
    editors::RulerDraw(r->pass, 0, 0, r->width, editors::kMatrixRulerHeight);
}

// 3,000 bars need a shorter bar than 4/4 inside the song's range: 2/4, two pixels a bar.
void BM_RulerAloneOver3000BarsOfTwoFour(benchmark::State& state) {
    SetUp();
    if (!g_matrix) return state.SkipWithError("no window");
    // Keeps the sequence number between calls, so the sequence and the signature are created once.
    static int32_t n = 0;
    if (!n) {
        n = song::CreateNamedSequence(" Three thousand");
        song::SongArena* s = song::CurrentSong();
        s->ptr(song::SequenceByNumber(n))[song::seq::kFolderByte] &= uint8_t(~song::seq::kFolderBit);
        // 3000 * 1920 * 256 = 1,474,560,000 fits in 32 bits, while 3,000 bars of 4/4 would need
        // 2,949,120,000 and would not.
        song::SetSequenceLength(n, 3000 * 1920 * 256, 256);
        // The signature object has to exist before an event is inserted into it.
        song::SongObjectGetOrCreate(song::kTableSignatures, 0, 0);
        score::InsertSignatureEvent(0, song::ev::kBar1, 2, 2, 0, 0, false);
    }
    g_matrix[editors::mtx::kViewFlags] &= uint8_t(~editors::kMatrixSmpteRuler);
    // A 1920-tick bar takes 2 pixels, so 3,000 bars take 6,000, inside the 6050 drawn and the
    // 6100-pixel window.
    g_matrix[score::xmap::kHorizontalZoom] = 20; // 960 ticks a pixel
    gui::MoveWindow(g_window->window, 0, 0, 6100, 300, true);
    // One untimed paint takes up the new size, zoom and signature before the clock starts.
    app::PaintWindowRecord(g_window);
    RulerOnly r;
    // The pass borrows the matrix window's content for its view settings but names the 2/4
    // sequence, not the one the window was opened on.
    r.pass.content = g_matrix;
    r.pass.sequence = n;
    r.width = 6050;
    const uint64_t start = platform::MicrosecondsNow();
    for (auto _ : state)
        view::DrawIntoWindowNow(g_window, draw_ruler_only, &r);
    benchsupport::ReportAgainstCycle(state, start, "us_each");
}
BENCHMARK(BM_RulerAloneOver3000BarsOfTwoFour)->Unit(benchmark::kMicrosecond);

} // namespace
