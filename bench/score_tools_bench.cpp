// The score's caches, tools and symbols against the 30 ms update cycle: invalidating and laying
// out again after one edit in a 500-bar, 10-staff score; one step of the arrow tool's drag with
// 1,000 selected notes; and the symbols of a dense page beside Qt's raster engine drawing the
// same number of glyph images.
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
#include "score/draw/score_caches.h"
#include "score/draw/score_symbols.h"
#include "score/draw/score_tools.h"
#include "score/draw/score_view.h"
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

constexpr int32_t kQ = 960 * 256, kBar = 4 * kQ;
constexpr int kStaves = 10, kBars = 500, kWidth = 1600, kHeight = 900;
constexpr double kCycle = 0.030;           // the update cycle
constexpr int32_t kWindowMapUnits = 40000; // what a window shows and lays out, map units

uint8_t g_content[16];

void add_event(int32_t seq, int32_t at, uint8_t status, uint8_t b4, uint8_t b5, int32_t length) {
    uint8_t units[12] = {};
    platform::put_le32(units, uint32_t(kBar1Position + at) | status);
    units[4] = b4, units[5] = b5;
    platform::put_le32(units + 6, uint32_t(-length) | 0x80);
    song::InsertEventSorted(song::kTableSequences, seq, kBar1Position + at, units, 2, 0);
}

std::vector<int32_t> make_score(int staves, int bars, bool symbols) {
    song::ResetSongModel();
    environment::InstallEnvironmentSongServices();
    app::AlertTestReset();
    song::SongArena* s = song::CreateNewSong(64u << 20);
    ResetSignatureGlobals();
    ResetSignatureList();
    ResetScoreSettingsState();
    BuildScoreLayoutTables();
    ResetSpelling();
    std::vector<int32_t> seqs;
    for (int k = 0; k < staves; ++k) {
        const song::Addr e =
            song::CreateLaunch(4, int32_t(song::HeaderU32(s, song::hdr::kSongStart)), -1, 1 + k % 16, false);
        const int32_t seq = song::ReadI16(s, e + 12);
        seqs.push_back(seq);
        for (int b = 0; b < bars; ++b) {
            const int base = 62 + (b + k) % 12;
            for (int q = 0; q < 4; ++q)
                add_event(seq, b * kBar + q * kQ, 0x90, 100, uint8_t(base + q), kQ / 2);
            if (symbols)
                for (int q = 0; q < 8; ++q) // a dense page: a free symbol every eighth
                    add_event(seq, b * kBar + q * kQ / 2, 0x70, uint8_t(q % 4), q % 2 ? 'N' : '>', 256);
        }
    }
    return seqs;
}

ScoreView& make_view(const std::vector<int32_t>& seqs, int bars) {
    ResetScoreViews();
    ScoreViews().views.push_back(ScoreView{});
    ScoreView& v = ScoreViews().views.back();
    v.content = g_content;
    for (int32_t n : seqs) {
        ScoreViewStaff st;
        st.input.sequence = n;
        st.input.stave[stv::kModes] = 0x08;
        st.input.first = kBar1Position;
        st.input.last = kBar1Position + bars * kBar;
        st.input.unit = 76;
        LayoutStaffRange(st.list, st.input, kNoPosition, kWindowMapUnits);
        st.laid_out = true;
        v.staves.push_back(std::move(st));
    }
    return v;
}

void extend(void* user, int32_t map_position) {
    auto* s = static_cast<ScoreViewStaff*>(user);
    RelayoutStaffFrom(s->list, s->input, kNoPosition, map_position - s->input.offset, 0);
}

// What the next paint does: each staff laid out again where its list was cut, and the merge.
void rebuild(ScoreView& v, ScoreXMap& map) {
    std::vector<MergeStaff> staves;
    for (ScoreViewStaff& s : v.staves) {
        if (!s.laid_out) {
            LayoutStaffRange(s.list, s.input, kNoPosition, kWindowMapUnits);
            s.laid_out = true;
        }
        MergeStaff m;
        m.list = &s.list;
        m.extend = extend;
        m.user = &s;
        staves.push_back(m);
    }
    MergeStaffLists(staves, map, kWindowMapUnits, 16, 16);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// An edit in the window's view of bar 20 of one staff: its list is cut back to the resume point
// before the edit, the next paint lays that staff out on from there and merges all ten.
void BM_InvalidateAndRebuildAfterOneEdit(benchmark::State& state) {
    const std::vector<int32_t> seqs = make_score(kStaves, kBars, false);
    ScoreView& v = make_view(seqs, kBars);
    ScoreXMap map;
    rebuild(v, map);
    song::Addr e = song::FirstEventOfSequence(seqs[3]);
    for (int i = 0; i < 20 * 4 && !song::EventListEndsAt(e); ++i)
        e = song::NextEvent(e);
    song::SongArena* s = song::CurrentSong();
    const int32_t at = song::WordPosition(song::UnitWord(e));
    std::vector<double> t;
    for (auto _ : state) {
        s->ptr(e)[5] = uint8_t(s->ptr(e)[5] ^ 1);
        const auto t0 = std::chrono::steady_clock::now();
        InvalidateScoreCaches(seqs[3], at);
        rebuild(v, map);
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        benchmark::DoNotOptimize(map.points.data());
    }
    state.counters["cycles_of_30ms"] = median(t) / kCycle;
    state.counters["truncated"] = ScoreCaches().truncated;
    ResetScoreViews();
    song::ResetSongModel();
}
BENCHMARK(BM_InvalidateAndRebuildAfterOneEdit)->Unit(benchmark::kMicrosecond);

// One step of the arrow tool with 1,000 selected heads: the deltas, the outlines of all of them
// moved (erased and drawn again in XOR) and the help line.
void BM_DragStepWith1000SelectedNotes(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "bench_score_tools";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    gui::GuiStartup(argc, argv);
    const std::vector<int32_t> seqs = make_score(1, 250, false); // 1,000 notes
    ScoreView& v = make_view(seqs, 250);
    ScoreXMap map;
    rebuild(v, map);
    ResetScoreGlyphState();
    InitScoreFontTables(ScoreFontBlockTable());
    SetScoreZoomFactor(150);
    SetScoreFontSize(8);
    gui::DrawSurface surface(kWidth, kHeight);
    view::SurfaceDevice device(surface);
    app::ResetGdi();
    app::SetGdiDevice(&device);
    // The heads as the paint registers them, all selected.
    std::vector<ScoreHit> hits;
    const song::Addr first = song::FirstEventOfSequence(seqs[0]);
    int32_t offset = 0;
    for (song::Addr e = first; e && !song::EventListEndsAt(e); e = song::NextEvent(e), offset += 0) {
        if (!song::UnitSelected(e)) song::ToggleEventSelection(e);
        ScoreHit h;
        h.event = int32_t(e - first);
        h.sequence = seqs[0];
        h.type = dobj::kChord;
        h.left = int32_t(hits.size() % 100) * 14, h.top = 100 + int32_t(hits.size() / 100) * 20;
        h.right = h.left + 10, h.bottom = h.top + 8;
        hits.push_back(h);
    }
    ScoreDragState d;
    d.content = g_content;
    d.map = &map;
    d.at.factor = 150;
    d.note = true;
    d.start_pitch = 64;
    d.start_x = 200, d.start_y = 200;
    CollectDragOutlines(d, hits);
    std::vector<double> t;
    int k = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        ScoreArrowDragStep(d, gui::Point{200 + (k % 40), 200 - (k % 24)});
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        ++k;
    }
    state.counters["outlines"] = double(d.outlines.size());
    state.counters["cycles_of_30ms"] = median(t) / kCycle;
    app::SetGdiDevice(nullptr);
    ResetScoreViews();
    song::ResetSongModel();
}
BENCHMARK(BM_DragStepWith1000SelectedNotes)->Unit(benchmark::kMicrosecond);

// A page of ten staves whose bars hold a free symbol every eighth: the symbol records drawn by the
// walk, beside Qt drawing as many images of the same glyph.
void BM_DenseSymbolPageVersusQt(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "bench_score_tools";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    gui::GuiStartup(argc, argv);
    const std::vector<int32_t> seqs = make_score(kStaves, 40, true);
    ScoreView& v = make_view(seqs, 40);
    ScoreXMap map;
    rebuild(v, map);
    ResetScoreGlyphState();
    InitScoreFontTables(ScoreFontBlockTable());
    SetScoreZoomFactor(150);
    SetScoreFontSize(8);
    InstallScoreSymbolDrawing();
    gui::DrawSurface surface(kWidth, kHeight);
    view::SurfaceDevice device(surface);
    app::ResetGdi();
    app::SetGdiDevice(&device);
    GlyphRecord g;
    FindGlyph(ScoreFontVariant(ScoreMetrics().variant), 1536, &g);
    QImage im(std::max(g.width, 1), std::max(g.rows, 1), QImage::Format_ARGB32_Premultiplied);
    im.fill(Qt::transparent);
    for (int y = 0; y < g.rows; ++y)
        for (int x = 0; x < g.width; ++x)
            if (g.bits[y * g.words_per_row * 2 + x / 8] & (0x80 >> (x % 8))) im.setPixel(x, y, 0xFF000000u);
    QImage target(kWidth, kHeight, QImage::Format_RGB32);
    QPainter painter(&target);
    std::vector<double> ours, without, qt;
    int symbols = 0;
    const ScoreDrawHooks hooks = ScoreDrawPasses();
    auto walk = [&] {
        ResetScoreDrawing();
        ScoreDrawing().keep_logs = false;
        for (size_t k = 0; k < v.staves.size(); ++k) {
            StaffPlacement at;
            at.top = 40 + int32_t(k) * 85;
            at.factor = 150;
            at.clip_left = 0, at.clip_right = kWidth;
            at.sequence = v.staves[k].input.sequence;
            DrawDisplayList(v.staves[k].list, map, at);
        }
    };
    for (auto _ : state) {
        // The same page without the symbol pass: the difference is the symbols' share.
        ScoreDrawPasses() = ScoreDrawHooks{};
        const auto tb = std::chrono::steady_clock::now();
        walk();
        ScoreDrawPasses() = hooks;
        const auto t0 = std::chrono::steady_clock::now();
        walk();
        const auto t1 = std::chrono::steady_clock::now();
        without.push_back(std::chrono::duration<double>(t0 - tb).count());
        symbols = ScoreDrawing().symbols;
        for (int i = 0; i < symbols; ++i)
            painter.drawImage((i * 37) % (kWidth - 20), 40 + (i * 53) % (kHeight - 80), im);
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(target.bits());
        ours.push_back(std::chrono::duration<double>(t1 - t0).count());
        qt.push_back(std::chrono::duration<double>(t2 - t1).count());
    }
    state.counters["symbols"] = symbols;
    state.counters["walk_us"] = median(ours) * 1e6;
    state.counters["symbols_us"] = (median(ours) - median(without)) * 1e6;
    state.counters["qt_images_us"] = median(qt) * 1e6;
    ScoreDrawPasses() = ScoreDrawHooks{};
    app::SetGdiDevice(nullptr);
    ResetScoreViews();
    song::ResetSongModel();
}
BENCHMARK(BM_DenseSymbolPageVersusQt)->Unit(benchmark::kMillisecond);

} // namespace
