// The multiband compressor's panel against its 30 ms update period: one periodic update with the
// five meters read and every transfer curve rebuilt and drawn, one offscreen draw of the whole
// 652 x 314 panel, and beside them QPainter drawing the same five filled paths and the panel's
// images into a QImage.
#include "graphics/image_registry.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "plugins/effects/multiband.h"
#include "widgets/core/panel_root.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace mizar::graphics;
using namespace mizar::plugins;
using namespace mizar::plugins::effects;
namespace gui = mizar::gui;
using MB = MultibandCompressorPlugin;

namespace {

// Times the compressor panel's periodic update and its full offscreen draw, then a QPainter
// rendering of similar content. Opened does the shared setup: it registers flat-coloured images,
// opens the panel in one static host window and runs audio through the plugin. Each benchmark owns
// the plugin it gets back, destroys it after its loop and then drains the event queue, so the next
// panel opens in a host window that is done with the last one. A null result means the run is
// already marked as skipped.
RefPtr<GImage> Named(const char* name, int32_t w, int32_t h, Color c) {
    RefPtr<GImage> im = GImageCreateSized(w, h, ImageFormat::Bgra32);
    GImageFill(*im, c, ChannelMask::All);
    im->SetName(name);
    GImageCacheInsert(im.get());
    return im;
}

struct Key {
    const char* name;
    int32_t w, h;
    Color c;
};
const Key kKeys[] = {{"fx_back_rozevarudure", 652, 314, ColorRgb(46, 52, 58)},
                     {"fx_graph_dot", 6, 6, ColorRgb(0, 255, 0)},
                     {"fx_graph_rozevarudure_01", 193, 191, ColorRgba(0, 0, 0, 0)},
                     {"fx_graph_rozevarudure_02", 193, 191, ColorRgba(0, 0, 0, 0)},
                     {"fx_rad_02_00", 64, 64, ColorRgb(0, 0, 0)},
                     {"fx_thumb_01_00", 23, 23, ColorRgb(255, 128, 0)},
                     {"fx_thumb_02_00", 23, 23, ColorRgb(230, 230, 60)},
                     {"fx_thumb_03_00", 23, 24, ColorRgb(240, 120, 40)},
                     {"fx_thumb_04_00", 23, 30, ColorRgb(40, 160, 240)},
                     {"fx_thumb_06_00", 40, 12, ColorRgb(250, 160, 0)},
                     {"fx_vert_01_00", 25, 120, ColorRgb(0, 0, 160)},
                     {"fx_vert_03_00", 56, 158, ColorRgb(40, 40, 90)},
                     {"fx_horiz_01_00", 144, 25, ColorRgb(0, 120, 60)},
                     {"fx_horiz_02_00", 144, 42, ColorRgb(30, 70, 110)},
                     {"fx_button_01", 22, 14, ColorRgb(200, 200, 60)},
                     {"fx_button_05", 14, 14, ColorRgb(60, 200, 200)}};

// The panel's images, registered under their keys so no image library is needed.
std::vector<RefPtr<GImage>>& Images() {
    // Built once, and the vector's references keep the images alive until the process ends, so
    // every later panel finds them.
    static std::vector<RefPtr<GImage>> images = [] {
        GfxBuildGammaTable();
        std::vector<RefPtr<GImage>> v;
        for (const Key& k : kKeys)
            v.push_back(Named(k.name, k.w, k.h, k.c));
        return v;
    }();
    return images;
}

gui::HWND Host() {
    // One window serves every benchmark, which also keeps the class registration to a single call.
    static gui::HWND host = [] {
        static char arg0[] = "bench";
        static char* argv[] = {arg0, nullptr};
        gui::GuiStartup(1, argv);
        gui::RegisterWindowClass({"MultibandBenchHost", 0, gui::DefWindowProc, 0, nullptr});
        return gui::CreateWindowEx(0, "MultibandBenchHost", "host", gui::WS_POPUP | gui::WS_VISIBLE, 0, 0,
                                   652, 314, nullptr, 0, nullptr);
    }();
    return host;
}

// An open panel over a kernel that has processed loud blocks, so the meters have levels to show.
std::unique_ptr<MB> Opened(benchmark::State& state) {
    // Comes before the editor is opened, because a key that cannot be found makes opening fail
    // with kPanelResourceMissing.
    Images();
    auto plugin = std::make_unique<MB>();
    plugin->SetChannelCounts(2, 2);
    PluginInitialize(*plugin);
    if (const int32_t opened = plugin->PanelPluginOpenEditor(Host(), 0); opened != kPanelOpened) {
        state.SkipWithError(opened == kPanelResourceMissing ? "an image is missing" : "panel did not open");
        return nullptr;
    }
    std::vector<float> l(512, 0.5f), r(512, 0.5f), ol(512), orr(512);
    // The initialisers fill two records of each array; the remaining ones are zeroed, so they
    // carry null buffers and no frames.
    ChannelBufferRecord in[5] = {{l.data(), 0, 1, 512, 5, 0}, {r.data(), 0, 1, 512, 5, 0}};
    ChannelBufferRecord out[3] = {{ol.data(), 0, 1, 512, 5, 0}, {orr.data(), 0, 1, 512, 5, 0}};
    for (int32_t i = 0; i < 8; ++i)
        PluginProcessBlock(*plugin, in, out);
    return plugin;
}

void BM_MultibandPanelUpdateWithCurves(benchmark::State& state) {
    std::unique_ptr<MB> plugin = Opened(state);
    if (!plugin) return;
    int32_t step = 0;
    for (auto _ : state) {
        PluginSetParameterStep(*plugin, MB::Number(0, MB::kMakeUp), step, kSourcePanel);
        // 7 and 40 have no common factor, so all 40 steps from 0 to 39 come up before one repeats
        // (0, 7, 14, 21, 28, 35, 2), and the value differs on every pass.
        step = (step + 7) % 40;
        // The panel is told of the change after the value is set and before the update, so that
        // the update has a curve to rebuild.
        plugin->MultibandPanelParameterChanged(MB::Number(0, MB::kMakeUp), 0);
        plugin->MultibandPanelUpdate();
    }
    // A plain total over the plugin's life, not a rate; it has to be read before the reset below
    // destroys the plugin.
    state.counters["rebuilds"] = double(plugin->CurveRebuilds());
    plugin.reset();
    gui::ProcessPendingEvents();
}
BENCHMARK(BM_MultibandPanelUpdateWithCurves)->Unit(benchmark::kMicrosecond);

void BM_MultibandPanelDrawOffscreen(benchmark::State& state) {
    std::unique_ptr<MB> plugin = Opened(state);
    if (!plugin) return;
    plugin->MultibandPanelUpdate();
    for (auto _ : state) {
        // Declared inside the loop, so no picture is carried over from the pass before.
        RefPtr<GImage> picture;
        plugin->PanelRoot()->ViewRenderToImage(picture, ImageFormat::Bgra32);
        benchmark::DoNotOptimize(picture.get());
    }
    plugin.reset();
    gui::ProcessPendingEvents();
}
BENCHMARK(BM_MultibandPanelDrawOffscreen)->Unit(benchmark::kMillisecond);

// The same work by QPainter: the background and graph images, the five meters, and five nine-point
// curves filled with alpha and outlined, into a 652 x 314 image.
void BM_QPainterSamePathsAndImages(benchmark::State& state) {
    std::unique_ptr<MB> plugin = Opened(state);
    if (!plugin) return;
    plugin->MultibandPanelUpdate();
    QImage back(652, 314, QImage::Format_ARGB32_Premultiplied);
    back.fill(QColor(46, 52, 58));
    QImage graph(193, 191, QImage::Format_ARGB32_Premultiplied);
    graph.fill(QColor(70, 76, 84));
    QImage target(652, 314, QImage::Format_ARGB32_Premultiplied);
    QPainterPath paths[5];
    for (int32_t i = 0; i < 5; ++i) {
        // The fifth path repeats curve 0. The points are read after the panel update above, and
        // the first one is taken unconditionally, so a curve must not be empty here.
        const auto& points = plugin->CurveAt(i < 4 ? i : 0).points;
        paths[i].moveTo(points[0].x, points[0].y);
        for (size_t k = 1; k < points.size(); ++k)
            paths[i].lineTo(points[k].x, points[k].y);
    }
    // The paths are already built at this point, so this loop times filling and stroking but not
    // the curve calculation that the panel's own update includes.
    for (auto _ : state) {
        QPainter p(&target);
        p.setRenderHint(QPainter::Antialiasing);
        p.drawImage(0, 0, back);
        p.drawImage(5, 14, graph);
        p.drawImage(274, 14, graph);
        for (int32_t m = 0; m < 5; ++m) {
            // The gradient is fixed to the image and not to the bar: it starts at row 23 while the
            // bars start at 60, so a bar's top is already a fifth of the way along.
            QLinearGradient g(0, 23, 0, 210);
            g.setColorAt(0, QColor(153, 255, 204, 196));
            g.setColorAt(1, QColor(4, 4, 14, 196));
            p.fillRect(498 + 15 * m, 60, 10, 150, g);
        }
        p.save();
        // Moves the origin to the corner of the second graph, as the curve points are relative to
        // it. The clip set next uses the same origin, and restore undoes both before the next
        // frame.
        p.translate(274, 14);
        p.setClipRect(0, 0, 193, 191);
        for (int32_t i = 0; i < 5; ++i) {
            p.setPen(QPen(QColor(255, 255, 255), i == 4 ? 2.0 : 1.5));
            p.setBrush(QColor(102, 204, 255, i == 4 ? 128 : 64));
            p.drawPath(paths[i]);
        }
        p.restore();
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    plugin.reset();
    gui::ProcessPendingEvents();
}
BENCHMARK(BM_QPainterSamePathsAndImages)->Unit(benchmark::kMillisecond);

} // namespace
