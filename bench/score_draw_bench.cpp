// The score's linear view: the layout pass per 1,000 notes, the merge of a 500-bar, 10-staff score
// into one map plus drawing a window of it (beside Qt's raster engine drawing the same glyph
// images and lines), and a staff's relayout after one edit against a 16 ms frame.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/draw_surface.h"
#include "score/draw/display_drawing.h"
#include "score/fontdata/score_font_blocks.h"
#include "score/layout/linear_view.h"
#include "score/layout/score_fonts.h"
#include "score/layout/signatures.h"
#include "score/layout/spelling.h"
#include "score/layout/staff_layout.h"
#include "score/settings/score_settings.h"
#include "score/settings/score_styles.h"
#include "song/events.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/draw/surface_device.h"

using namespace mizar;
using namespace mizar::score;

namespace {

// Positions count 1/256 of a tick, at 960 ticks a quarter, so a bar is 983,040. The low byte stays
// zero, and add_note puts its status bits there.
constexpr int32_t kQ = 960 * 256, kBar = 4 * kQ;
constexpr int kStaves = 10, kBars = 500, kWidth = 1600, kHeight = 900;

// A fresh song; each staff gets a sequence of `bars` bars: eighths, a chord, sixteenths, a tie.
struct Score {
    // Sequence indexes in staff order. They refer to the current song, so they go stale once the
    // song model is reset.
    std::vector<int32_t> sequences;
    int notes = 0;
};

// Writes one note as two 6-byte units: position and pitch in the first, the negated length in the
// second. `at` and `length` must be multiples of 256, or the OR with 0x90 and 0x80 would mix with
// their low bits. An eighth, 0x1E000, is stored as 0xFFFE2080.
void add_note(int32_t seq, int32_t at, int32_t length, int pitch) {
    uint8_t units[12] = {};
    platform::put_le32(units, uint32_t(kBar1Position + at) | 0x90);
    units[4] = 100, units[5] = uint8_t(pitch);
    platform::put_le32(units + 6, uint32_t(-length) | 0x80);
    song::InsertEventSorted(song::kTableSequences, seq, kBar1Position + at, units, 2, 0);
}

Score make_score(int staves, int bars) {
    song::ResetSongModel();
    environment::InstallEnvironmentSongServices();
    app::AlertTestReset();
    song::SongArena* s = song::CreateNewSong(64u << 20);
    ResetSignatureGlobals();
    ResetSignatureList();
    ResetScoreSettingsState();
    BuildScoreLayoutTables();
    ResetSpelling();
    Score sc;
    for (int k = 0; k < staves; ++k) {
        const song::Addr e =
            song::CreateLaunch(4, int32_t(song::HeaderU32(s, song::hdr::kSongStart)), -1, 1 + k % 16, false);
        // The new launch event holds the index of its sequence at byte 12; the notes go into that
        // sequence.
        const int32_t seq = song::ReadI16(s, e + 12);
        sc.sequences.push_back(seq);
        for (int b = 0; b < bars; ++b) {
            const int32_t at = b * kBar;
            // The base pitch moves up a semitone per bar and per staff and wraps after 12, from 62
            // to 73, so neighbouring staves differ. Bar 0 of staff 0 has 62, 64, the chord
            // 62/64/66, then 63, 65 and 66.
            const int base = 62 + (b + k) % 12;
            add_note(seq, at, kQ / 2, base);
            add_note(seq, at + kQ / 2, kQ / 2, base + 2);
            for (int c = 0; c < 3; ++c)
                add_note(seq, at + kQ, kQ, base + 2 * c);
            add_note(seq, at + 2 * kQ, kQ / 4, base + 1);
            add_note(seq, at + 2 * kQ + kQ / 4, kQ / 4, base + 3);
            // It starts 2.5 quarters into the bar and ends at 3.5, which leaves the last eighth
            // empty.
            add_note(seq, at + 2 * kQ + kQ / 2, kQ, base + 4); // across beat 4: tied
            // Two eighths, three chord notes, two sixteenths and the tied note: 125 bars make the
            // 1,000 notes of the layout benchmark. Change this count together with the pattern.
            sc.notes += 8;
        }
    }
    return sc;
}

// The range must match the bars given to make_score, since the layout runs from bar 1 over `bars`
// bars of kBar each.
StaffLayoutInput input_of(int32_t seq, int bars) {
    StaffLayoutInput in;
    in.sequence = seq;
    in.stave[stv::kModes] = 0x08;
    in.first = kBar1Position;
    in.last = kBar1Position + bars * kBar;
    in.unit = 76;
    return in;
}

void BM_LayoutPer1000Notes(benchmark::State& state) {
    const Score sc = make_score(1, 125); // 1,000 notes
    const StaffLayoutInput in = input_of(sc.sequences[0], 125);
    ScoreDisplayList list;
    for (auto _ : state) {
        LayoutStaffRange(list, in, kNoPosition, 0);
        benchmark::DoNotOptimize(list.bytes.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * sc.notes);
    state.counters["list_bytes"] = double(list.end);
    song::ResetSongModel();
}
BENCHMARK(BM_LayoutPer1000Notes)->Unit(benchmark::kMicrosecond);

// Each pass has three stages timed by hand: merge, draw, and Qt's drawing. The library's own time
// for an iteration covers all three, so the comparison has to be read from the counters.
void BM_MergeAndDrawVersusQt(benchmark::State& state) {
    // Static because the library may enter this function several times, and a Qt application keeps
    // using argc and argv after startup.
    static int argc = 1;
    static char name[] = "bench_score_draw";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    gui::GuiStartup(argc, argv);
    const Score sc = make_score(kStaves, kBars);
    ResetScoreGlyphState();
    InitScoreFontTables(ScoreFontBlockTable());
    // The same 150 appears in the scroll calculation and in each staff's factor below; all three
    // must change together.
    SetScoreZoomFactor(150);
    SetScoreFontSize(8);
    // Laid out once, outside the timed loop. The merge takes pointers to these elements, so the
    // vector must not be resized while they are in use.
    std::vector<ScoreDisplayList> lists(kStaves);
    for (int k = 0; k < kStaves; ++k)
        LayoutStaffRange(lists[size_t(k)], input_of(sc.sequences[size_t(k)], kBars), kNoPosition, 0);
    gui::DrawSurface surface(kWidth, kHeight);
    view::SurfaceDevice device(surface);
    app::ResetGdi();
    app::SetGdiDevice(&device);
    // Qt draws the same number of glyph images (a black head's image) and lines.
    GlyphRecord head;
    // The variant comes from the score metrics, so this lookup follows the zoom and font size
    // calls.
    FindGlyph(ScoreFontVariant(ScoreMetrics().variant), glyph::kHeadBlack, &head);
    QImage im(std::max(head.width, 1), std::max(head.rows, 1), QImage::Format_ARGB32_Premultiplied);
    im.fill(Qt::transparent);
    // Rows are words_per_row * 2 bytes long with the leftmost pixel in the highest bit: x = 10
    // tests byte 1 with mask 0x20.
    for (int y = 0; y < head.rows; ++y)
        for (int x = 0; x < head.width; ++x)
            if (head.bits[y * head.words_per_row * 2 + x / 8] & (0x80 >> (x % 8)))
                im.setPixel(x, y, 0xFF000000u);
    QImage target(kWidth, kHeight, QImage::Format_RGB32);
    // Declared after its target, so it is destroyed first, as a QPainter must be.
    QPainter painter(&target);
    using Clock = std::chrono::steady_clock;
    std::vector<double> merge_t, draw_t, qt_t;
    ScoreXMap map;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::vector<MergeStaff> staves(kStaves);
        for (int k = 0; k < kStaves; ++k)
            staves[size_t(k)].list = &lists[size_t(k)];
        // Fills the map that the scroll position and the drawing read, so it has to come first.
        MergeStaffLists(staves, map, 1 << 30, 16, 16);
        const auto t1 = Clock::now();
        // One window's worth, from the middle of the score.
        ResetScoreDrawing();
        surface.Fill(gui::Rect{0, 0, kWidth, kHeight}, 0xFFFFFF);
        // Takes the middle point's x to pixels at 150/1024: 10,240 becomes 1,500. The 64-bit
        // product avoids overflow once x exceeds 14,316,557.
        const int32_t scroll = int32_t((int64_t(map.points[map.points.size() / 2].x) * 150) >> 10);
        for (int k = 0; k < kStaves; ++k) {
            // Tops run from 40 to 805 in steps of 85, so all ten staves start inside the 900-pixel
            // height. One shared scroll keeps them aligned.
            StaffPlacement at;
            at.top = 40 + k * 85;
            at.factor = 150;
            at.scroll = scroll;
            at.clip_left = 0, at.clip_right = kWidth;
            at.sequence = sc.sequences[size_t(k)];
            DrawStaffLines(at, 0, kWidth);
            DrawDisplayList(lists[size_t(k)], map, at);
        }
        const auto t2 = Clock::now();
        // The counts cover this pass alone, because the drawing state is reset before each draw.
        const ScoreDrawState& d = ScoreDrawing();
        const int glyphs = d.heads + d.accidentals + d.flags + d.rests + d.dots + d.signs;
        // Adds five lines per staff, 50 in all, and counts each tie arc as 24 line segments.
        const int lines = d.stems + d.ledgers + d.beams + d.bars + 5 * kStaves + d.tie_arcs * 24;
        target.fill(Qt::white);
        // The remainders scatter the images but keep their origins on the target: i = 50 lands at
        // x 270, y 230.
        for (int i = 0; i < glyphs; ++i)
            painter.drawImage((i * 37) % (kWidth - 20), 40 + (i * 53) % (kHeight - 80), im);
        for (int i = 0; i < lines; ++i) {
            const int x = (i * 29) % kWidth, y = (i * 31) % kHeight;
            painter.drawLine(x, y, x, y + 30);
        }
        const auto t3 = Clock::now();
        benchmark::DoNotOptimize(target.bits());
        merge_t.push_back(std::chrono::duration<double>(t1 - t0).count());
        draw_t.push_back(std::chrono::duration<double>(t2 - t1).count());
        qt_t.push_back(std::chrono::duration<double>(t3 - t2).count());
    }
    // Takes a copy, so sorting leaves the caller's samples in order. An even count gives the upper
    // middle value, and no samples give 0.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["merge_us"] = median(merge_t) * 1e6;
    state.counters["draw_us"] = median(draw_t) * 1e6;
    state.counters["qt_us"] = median(qt_t) * 1e6;
    state.counters["points"] = double(map.points.size());
    // The device is a local, so its pointer must be withdrawn before this function returns.
    app::SetGdiDevice(nullptr);
    song::ResetSongModel();
}
BENCHMARK(BM_MergeAndDrawVersusQt)->Unit(benchmark::kMillisecond);

// A note changed in the middle of a 500-bar staff: the staff is laid out again from the resume
// point before it (range 1) or whole (range 0); the counter gives the share of a 16 ms frame.
void BM_RelayoutAfterOneEdit(benchmark::State& state) {
    const Score sc = make_score(1, kBars);
    const StaffLayoutInput in = input_of(sc.sequences[0], kBars);
    ScoreDisplayList list;
    // RelayoutStaffFrom works on an existing list, so a full layout has to come before the loop.
    LayoutStaffRange(list, in, kNoPosition, 0);
    song::Addr e = song::FirstEventOfSequence(sc.sequences[0]);
    // Steps up to 2,000 events on, about 250 bars at eight notes each, and stops early if the list
    // ends.
    for (int i = 0; i < sc.notes / 2 && !song::EventListEndsAt(e); ++i)
        e = song::NextEvent(e);
    song::SongArena* s = song::CurrentSong();
    // Read once: the edits change only the pitch byte, so the event's position and order stay the
    // same.
    const int32_t at = song::WordPosition(song::UnitWord(e));
    const bool from_state = state.range(0) != 0;
    std::vector<double> t;
    for (auto _ : state) {
        // Flipping the lowest bit switches the pitch between two neighbours, such as 62 and 63.
        // Every pass therefore sees a real change without the pitch drifting. The edit is made
        // before the clock starts.
        s->ptr(e)[5] = uint8_t(s->ptr(e)[5] ^ 1);
        const auto t0 = std::chrono::steady_clock::now();
        if (from_state)
            RelayoutStaffFrom(list, in, at, kNoPosition, 0);
        else
            LayoutStaffRange(list, in, kNoPosition, 0);
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        benchmark::DoNotOptimize(list.bytes.data());
    }
    std::sort(t.begin(), t.end());
    // Uses the median, so one slow pass does not distort it; 4 ms gives 0.25.
    state.counters["frames_of_16ms"] = t.empty() ? 0.0 : t[t.size() / 2] / 0.016;
    song::ResetSongModel();
}
BENCHMARK(BM_RelayoutAfterOneEdit)->Arg(0)->Arg(1)->ArgName("from_state")->Unit(benchmark::kMillisecond);

} // namespace
