// Lines through the offscreen port (plain, antialiased, Wu; 20 and 200 pixels long, in every
// direction) and a gradient FillRect, each beside QPainter on a QImage: aliased and antialiased
// drawLine and a QLinearGradient fill. Compare the lines/s and Mpixel/s counters of neighbours.
#include "graphics/gradient.h"
#include "graphics/ports.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace mizar::graphics;

namespace {

constexpr int kSide = 512;
// Lines drawn per iteration; Fan makes exactly this many, and SetLineRate relies on it.
constexpr int kLines = 64;

// Both end points in pixels, with fractions allowed.
struct Segment {
    float x1, y1, x2, y2;
};

// Lines of one length fanned around the image's centre.
std::vector<Segment> Fan(float length) {
    std::vector<Segment> out;
    for (int i = 0; i < kLines; ++i) {
        // A full turn in 64 steps: i = 0 points right and i = 16, a quarter turn, points along +y.
        // The centre, 256.3 by 256.7, lies off the pixel grid. At length 200 the ends stay between
        // about 56 and 457, inside the 512-pixel image, so nothing is clipped.
        const double a = 6.283185307179586 * i / kLines;
        const float cx = kSide / 2.0f + 0.3f, cy = kSide / 2.0f + 0.7f;
        out.push_back({cx, cy, cx + float(std::cos(a)) * length, cy + float(std::sin(a)) * length});
    }
    return out;
}

// An iteration draws kLines lines, so 64 lines in 6.4 microseconds show as 10 million lines/s.
void SetLineRate(benchmark::State& state) {
    state.counters["lines/s"] = benchmark::Counter(kLines, benchmark::Counter::kIsIterationInvariantRate);
}

// Arg 0: 0 plain, 1 antialiased, 2 Wu; arg 1: length.
void BM_PortLines(benchmark::State& state) {
    RefPtr<GImage> im = GImageCreateSized(kSide, kSide, ImageFormat::Bgra32);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(im);
    port->SetStrokeColor(ColorRgb(30, 60, 200));
    const std::vector<Segment> lines = Fan(float(state.range(1)));
    for (auto _ : state) {
        for (const Segment& s : lines) {
            if (state.range(0) == 2)
                port->StrokeWuLineXY(s.x1, s.y1, s.x2, s.y2);
            else
                port->StrokeLineXY(s.x1, s.y1, s.x2, s.y2, state.range(0) == 1);
        }
        // Makes the compiler treat the pixels as read, so the drawing cannot be dropped as unused;
        // it is needed because nothing looks at the image afterwards.
        benchmark::ClobberMemory();
    }
    SetLineRate(state);
}
BENCHMARK(BM_PortLines)->ArgsProduct({{0, 1, 2}, {20, 200}});

// Arg 0: 0 aliased, 1 antialiased.
void BM_QtLines(benchmark::State& state) {
    QImage im(kSide, kSide, QImage::Format_ARGB32);
    // A new QImage has undefined contents, and antialiased lines blend with what is already there,
    // so it is filled first.
    im.fill(Qt::white);
    QPainter p(&im);
    p.setRenderHint(QPainter::Antialiasing, state.range(0) == 1);
    p.setPen(QPen(QColor(200, 60, 30), 1));
    const std::vector<Segment> lines = Fan(float(state.range(1)));
    for (auto _ : state) {
        for (const Segment& s : lines)
            p.drawLine(QLineF(s.x1, s.y1, s.x2, s.y2));
        benchmark::ClobberMemory();
    }
    SetLineRate(state);
}
BENCHMARK(BM_QtLines)->ArgsProduct({{0, 1}, {20, 200}});

void BM_PortGradientFill(benchmark::State& state) {
    RefPtr<GImage> im = GImageCreateSized(kSide, kSide, ImageFormat::Bgra32);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(im);
    RefPtr<Gradient> g = GradientCreate();
    // The two stops take the same colours as BM_QtGradientFill, at positions 0 and 1. The gradient
    // is finished before it is handed to the port, and the loop then only fills.
    GradientSetStop(*g, ColorRgb(250, 200, 40), 0, 0.0f);
    GradientSetStop(*g, ColorRgb(40, 60, 200), 1, 1.0f);
    GradientSetKind(*g, GradientKind::Vertical);
    port->SetPaintGradient(g);
    for (auto _ : state) {
        port->FillRect(FloatRect{0, 0, kSide - 1, kSide - 1});
        benchmark::ClobberMemory();
    }
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(kSide) * kSide / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PortGradientFill);

void BM_QtGradientFill(benchmark::State& state) {
    QImage im(kSide, kSide, QImage::Format_ARGB32);
    im.fill(Qt::white);
    QPainter p(&im);
    // Start and end share x = 0 and differ in y from 0 to 512, so the colour changes from top to
    // bottom, as with the engine's Vertical kind.
    QLinearGradient g(0, 0, 0, kSide);
    g.setColorAt(0, QColor(250, 200, 40));
    g.setColorAt(1, QColor(40, 60, 200));
    for (auto _ : state) {
        p.fillRect(QRect(0, 0, kSide, kSide), g);
        benchmark::ClobberMemory();
    }
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(kSide) * kSide / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_QtGradientFill);

} // namespace
