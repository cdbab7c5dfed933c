// The score's layout core: the x map of a score window with 10,000 points both ways, bar positions
// in a list of 1,000 time signatures, and 10,000 glyphs drawn by the score's glyph call beside
// QPainter drawing the same glyph images (Qt's raster engine), alternating in one run.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "app/platform/gdi.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/draw_surface.h"
#include "score/fontdata/score_font_blocks.h"
#include "score/layout/score_fonts.h"
#include "score/layout/signatures.h"
#include "score/layout/xmap.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/draw/surface_device.h"

using namespace mizar;
using namespace mizar::score;

namespace {

constexpr int kPoints = 10000, kQueries = 1024;
constexpr int32_t kStep = 480 * 256; // an eighth note between points

struct MapWindow {
    std::array<uint8_t, 256> content{};
    ScoreXMap map;
    MapWindow() {
        platform::put_le32(content.data() + xmap::kScroll, 10);
        for (int i = 0; i < kPoints; ++i)
            map.points.push_back({int16_t(4), kBar1Position + i * kStep, 20 + i * 17 + (i % 7)});
        map.points.push_back({0, kNoClock, 0x7FFFFFFF});
    }
};
MapWindow* g_window = nullptr;

MapWindow& window() {
    static MapWindow w;
    g_window = &w;
    PositionMap().score_map_of = [](const uint8_t* c) -> ScoreXMap* {
        return g_window && c == g_window->content.data() ? &g_window->map : nullptr;
    };
    PositionMap().scale = {1024, 10};
    return w;
}

// Scattered queries (the hint moves both ways), or a left-to-right sweep as drawing does.
std::vector<int32_t> queries(int32_t first, int32_t span, bool sweep) {
    std::vector<int32_t> q(kQueries);
    uint32_t seed = 99;
    for (int i = 0; i < kQueries; ++i) {
        seed = seed * 1103515245u + 12345u;
        q[size_t(i)] =
            first + (sweep ? int32_t(int64_t(span) * i / kQueries) : int32_t((seed >> 4) % uint32_t(span)));
    }
    return q;
}

// Scattered without a hint (a search from the map's start each time), or a sweep in rising order
// with the hint set to the map's start, as drawing a line does.
void BM_MapClockToX(benchmark::State& state) {
    MapWindow& w = window();
    const bool sweep = state.range(0) != 0;
    const auto q = queries(kBar1Position, kPoints * kStep, sweep);
    for (auto _ : state) {
        PositionMap().hint = sweep ? w.map.points.data() : nullptr;
        for (int32_t p : q)
            benchmark::DoNotOptimize(MapClockToX(w.content.data(), p));
    }
    PositionMap().hint = nullptr;
    state.SetItemsProcessed(int64_t(state.iterations()) * kQueries);
}
BENCHMARK(BM_MapClockToX)->Arg(0)->Arg(1)->ArgName("sweep");

void BM_MapXToClock(benchmark::State& state) {
    MapWindow& w = window();
    const auto q = queries(0, kPoints * 17, state.range(0) != 0);
    for (auto _ : state)
        for (int32_t x : q)
            benchmark::DoNotOptimize(MapXToClock(w.content.data(), x));
    state.SetItemsProcessed(int64_t(state.iterations()) * kQueries);
}
BENCHMARK(BM_MapXToClock)->Arg(0)->Arg(1)->ArgName("sweep");

void BM_ComputeBarPositionAt(benchmark::State& state) {
    song::ResetSongModel();
    song::CreateNewSong(4u << 20);
    ResetSignatureList();
    // 1,000 signatures: 3/4, 4/4, 5/8, 7/8 in turn, each lasting two bars.
    const int nums[4] = {3, 4, 5, 7}, codes[4] = {2, 2, 3, 3};
    int32_t at = kBar1Position;
    for (int i = 0; i < 1000; ++i) {
        InsertSignatureEvent(0, at, nums[i % 4], codes[i % 4], 0, 0, false);
        at += 2 * nums[i % 4] * (3840 * 256 >> codes[i % 4]);
    }
    NormalizeSignatureList(0, false);
    const auto q = queries(kBar1Position, at - kBar1Position, false);
    SignatureInfo info;
    for (auto _ : state)
        for (int32_t p : q)
            benchmark::DoNotOptimize(ComputeBarPositionAt(p, -1, &info));
    state.SetItemsProcessed(int64_t(state.iterations()) * kQueries);
    song::ResetSongModel();
}
BENCHMARK(BM_ComputeBarPositionAt);

// The glyphs drawn: heads, clefs, accidentals, rests, digits and flags of the size-12 font.
constexpr uint16_t kCodes[] = {512, 513, 514, 256, 257, 1024, 1025, 1027, 768, 770, 772, 1283, 0, 1};
constexpr int kGlyphs = 10000, kSide = 800;

void BM_DrawScoreGlyphVersusQt(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "bench_score_layout";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    gui::GuiStartup(argc, argv);
    ResetScoreGlyphState();
    InitScoreFontTables(ScoreFontBlockTable());
    SetScoreZoomFactor(150);
    SetScoreFontSize(9); // 12-pixel staff spaces: the size-12 font unscaled
    gui::DrawSurface surface(kSide, kSide);
    view::SurfaceDevice device(surface);
    app::ResetGdi();
    app::SetGdiDevice(&device);
    // The same images for Qt: ink opaque black, the rest transparent, drawn SourceOver.
    struct QtGlyph {
        QImage image;
        int32_t dx, dy;
    };
    std::vector<QtGlyph> qt;
    for (uint16_t code : kCodes) {
        GlyphRecord r;
        FindGlyph(ScoreFontVariant(5), code, &r);
        QImage im(r.width, r.rows, QImage::Format_ARGB32_Premultiplied);
        im.fill(Qt::transparent);
        for (int y = 0; y < r.rows; ++y)
            for (int x = 0; x < r.width; ++x)
                if (r.bits[y * r.words_per_row * 2 + x / 8] & (0x80 >> (x % 8)))
                    im.setPixel(x, y, 0xFF000000u);
        qt.push_back({im, r.x_offset, r.y_offset});
    }
    QImage target(kSide, kSide, QImage::Format_RGB32);
    target.fill(Qt::white);
    QPainter painter(&target);
    auto at = [](int i) {
        return std::pair<int32_t, int32_t>{60 + (i * 37) % (kSide - 120), 60 + (i * 53) % (kSide - 120)};
    };
    constexpr size_t kCount = sizeof kCodes / sizeof kCodes[0];
    using Clock = std::chrono::steady_clock;
    std::vector<double> mine, peer, ratios;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kGlyphs; ++i) {
            const auto [x, y] = at(i);
            DrawScoreGlyph(x, y, kCodes[size_t(i) % kCount]);
        }
        const auto t1 = Clock::now();
        for (int i = 0; i < kGlyphs; ++i) {
            const auto [x, y] = at(i);
            const QtGlyph& g = qt[size_t(i) % kCount];
            painter.drawImage(x + g.dx, y + g.dy, g.image);
        }
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(target.bits());
        mine.push_back(std::chrono::duration<double>(t1 - t0).count());
        peer.push_back(std::chrono::duration<double>(t2 - t1).count());
        ratios.push_back(peer.back() / mine.back());
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["ours_us"] = median(mine) * 1e6;
    state.counters["qt_us"] = median(peer) * 1e6;
    state.counters["ratio_vs_qt"] = median(ratios);
    app::SetGdiDevice(nullptr);
}
BENCHMARK(BM_DrawScoreGlyphVersusQt)->Unit(benchmark::kMillisecond);

} // namespace
