// A curve graph's whole redraw (gradient background, two layers of 200 bars with their lines,
// foreground) and a level bar's update (snapshot copy and bar), each beside QPainter drawing the
// same on a QImage. Compare the time per call of neighbours.
#include "graphics/ports.h"
#include "widgets/controls/graphs.h"
#include "widgets/controls/level_bars.h"
#include "widgets/core/view_placement.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <vector>

using namespace mizar::graphics;
using namespace mizar::widgets;

namespace {

// Times a curve graph's redraw and a level bar's update by calling the controls directly, with no
// parent and no window, into an offscreen port opened once before the loop. As no panel drives the
// controls, the benchmarks make the opening and visibility calls themselves, before the first
// draw. Samples supplies the same curves to the graph and to its QPainter counterpart.
constexpr int kW = 200, kH = 100;

ViewPlacement Placement(int32_t w, int32_t h) {
    ViewPlacement p;
    return MakeViewPlacement(p, 1, 0, 0, w, h, 1, 1, 0, 0, 0, 0);
}

std::vector<int32_t> Samples(int32_t seed) {
    std::vector<int32_t> s(kW);
    // The values repeat after 37 samples and stay within -18 to 18. With seed 0 the first is -18,
    // the second -11, and sample 29 is 0.
    for (int32_t k = 0; k < kW; ++k)
        s[size_t(k)] = ((k * 7 + seed) % 37) - 18;
    return s;
}

RefPtr<GImage> Foreground() {
    RefPtr<GImage> fg = GImageCreateSized(kW, kH, ImageFormat::Bgra32);
    GImageFill(*fg, Color{0, 0, 0, 0}, ChannelMask::All);
    for (int32_t x = 0; x < kW; ++x)
        for (int32_t y : {0, kH - 1})
            GImagePixelAddress(*fg, x, y)[3] = 255;
    fg->SetName("bench_graph_fg");
    return fg;
}

void BM_CurveGraphRedraw(benchmark::State& state) {
    CurveGraph graph(nullptr, Placement(kW, kH));
    graph.AppearanceSetStateImageAt(0, Foreground());
    graph.ViewOnPanelOpened();
    const std::vector<int32_t> a = Samples(0), b = Samples(11);
    graph.GraphSetLayerData(a.data(), kW, 0);
    graph.GraphSetLayerData(b.data(), kW, 1);
    // The baselines match oy in the QPainter version. With samples of at most 18 either way, the
    // layers span rows 12 to 48 and 52 to 88, so they neither meet nor leave the image.
    graph.layerOrigin[0] = FloatPoint{0, 30};
    graph.layerOrigin[1] = FloatPoint{0, 70};
    RefPtr<GImage> target = GImageCreateSized(kW, kH, ImageFormat::Bgra32);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(target);
    for (auto _ : state) {
        graph.ViewOnDrawContent(port.get());
        // Makes the compiler treat the written pixels as observed, so the drawing cannot be
        // optimised away.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CurveGraphRedraw)->Unit(benchmark::kMicrosecond);

void BM_QPainterCurveGraph(benchmark::State& state) {
    QImage background(kW, kH, QImage::Format_ARGB32_Premultiplied);
    {
        // The gradient is painted once, outside the timing; each step just copies it.
        QPainter p(&background);
        QLinearGradient g(0, 0, kW, kH);
        g.setColorAt(0, QColor(170, 170, 255));
        g.setColorAt(1, Qt::black);
        p.fillRect(background.rect(), g);
    }
    QImage foreground(kW, kH, QImage::Format_ARGB32_Premultiplied);
    foreground.fill(Qt::transparent);
    const std::vector<int32_t> a = Samples(0), b = Samples(11);
    QImage canvas(kW, kH, QImage::Format_ARGB32_Premultiplied);
    QImage target(kW, kH, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&canvas);
        p.drawImage(0, 0, background);
        for (int layer = 0; layer < 2; ++layer) {
            const std::vector<int32_t>& s = layer ? b : a;
            const int oy = layer ? 70 : 30;
            p.setPen(QColor(196, 254, 228, 128));
            // A zero sample is skipped because a line with equal ends would still draw one pixel.
            for (int k = 0; k < kW; ++k)
                if (s[size_t(k)]) p.drawLine(k, oy, k, oy + s[size_t(k)]);
            p.setPen(QColor(196, 254, 228));
            std::vector<QPoint> line;
            // Leaves out the first and last columns, which gives 198 points, from 1 to 198.
            for (int k = 1; k < kW - 1; ++k)
                line.emplace_back(k, oy + s[size_t(k)]);
            p.drawPolyline(line.data(), int(line.size()));
        }
        p.drawImage(0, 0, foreground);
        // Painting on the canvas ends before it serves as the source for the target.
        p.end();
        QPainter out(&target);
        out.drawImage(0, 0, canvas);
        out.end();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_QPainterCurveGraph)->Unit(benchmark::kMicrosecond);

constexpr int kBarW = 247, kBarH = 10;

void BM_LevelBarUpdate(benchmark::State& state) {
    EnvelopeView bar(nullptr, Placement(kBarW, kBarH), kBarW);
    bar.bar.SetPaintColor(ColorRgba(0, 0, 0, 128));
    bar.bevel = true;
    bar.ViewOnVisibilityChanged(true);
    RefPtr<GImage> target = GImageCreateSized(kBarW, kBarH, ImageFormat::Bgra32);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(target);
    int32_t p = 0;
    for (auto _ : state) {
        // Alternating between 120 and 121 gives each update a position that differs from the last
        // by one pixel.
        p = p == 120 ? 121 : 120;
        bar.EnvelopeViewSetPosition(p, false);
        bar.ViewOnDrawContent(port.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LevelBarUpdate)->Unit(benchmark::kMicrosecond);

void BM_QPainterLevelBar(benchmark::State& state) {
    QImage snapshot(kBarW, kBarH, QImage::Format_ARGB32_Premultiplied);
    snapshot.fill(QColor(40, 60, 80));
    QImage work(kBarW, kBarH, QImage::Format_ARGB32_Premultiplied);
    QImage target(kBarW, kBarH, QImage::Format_ARGB32_Premultiplied);
    int p = 0;
    for (auto _ : state) {
        p = p == 120 ? 121 : 120;
        // A deep copy on each step, so the translucent bar is blended onto the plain snapshot and
        // does not darken from step to step.
        work = snapshot.copy();
        QPainter w(&work);
        w.fillRect(0, 0, p, kBarH, QColor(0, 0, 0, 128));
        // The bevel is light along the top and left and dark along the right and bottom. At p =
        // 120 the dark right edge lies in column 119, the last one the bar fills.
        w.setPen(QColor(255, 255, 255, 140));
        w.drawLine(0, 0, p - 2, 0);
        w.drawLine(0, 0, 0, kBarH);
        w.setPen(QColor(0, 0, 0, 140));
        w.drawLine(p - 1, 0, p - 1, kBarH);
        w.drawLine(p, kBarH - 1, 1, kBarH - 1);
        w.end();
        QPainter out(&target);
        out.drawImage(0, 0, work);
        out.end();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_QPainterLevelBar)->Unit(benchmark::kMicrosecond);

} // namespace
