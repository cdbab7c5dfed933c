// Opening a plug-in panel (the build by the control factories and the first paint of its window),
// and Mitchell resampling of a 256 x 256 image at x0.5 and x2 beside QImage::scaled with smooth
// transformation.
#include "graphics/image_registry.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "plugins/framework/panel/panel_factories.h"
#include "plugins/framework/parameter_kinds.h"
#include "widgets/controls/picture_view.h"
#include "widgets/core/image_resample.h"

#include <QImage>
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

using namespace mizar::graphics;
using namespace mizar::plugins;
using namespace mizar::widgets;
namespace gui = mizar::gui;

namespace {

constexpr int32_t kPanelW = 320, kPanelH = 300;

// Creates a solid image and names it before inserting it into the cache, so that it can be found
// by that name. The returned reference lets the caller keep it alive as well.
RefPtr<GImage> Named(const char* name, int32_t w, int32_t h, Color c) {
    RefPtr<GImage> im = GImageCreateSized(w, h, ImageFormat::Bgra32);
    GImageFill(*im, c, ChannelMask::All);
    im->SetName(name);
    GImageCacheInsert(im.get());
    return im;
}

// The factories' images, registered under their keys so no image library is needed.
std::vector<RefPtr<GImage>>& Images() {
    // The initialiser runs once, on the first call. The static vector then holds a reference to
    // each image for the rest of the process, across all panels opened.
    static std::vector<RefPtr<GImage>> images = [] {
        GfxBuildGammaTable();
        std::vector<RefPtr<GImage>> v;
        v.push_back(Named("fx_back_bench", kPanelW, kPanelH, ColorRgb(230, 230, 230)));
        v.push_back(Named("fx_thumb_01_00", 23, 23, ColorRgb(255, 128, 0)));
        v.push_back(Named("fx_vert_01_00", 25, 120, ColorRgb(0, 0, 255)));
        v.push_back(Named("fx_horiz_01_00", 144, 25, ColorRgb(0, 0, 255)));
        v.push_back(Named("fx_rad_01_00", 74, 73, ColorRgb(0, 0, 0)));
        v.push_back(Named("fx_graph_dot", 6, 6, ColorRgb(0, 255, 0)));
        v.push_back(Named("fx_button_07", 40, 20, ColorRgb(255, 0, 0)));
        return v;
    }();
    return images;
}

// A minimal plug-in with just enough parameters to give every slider and knob something to
// control.
class BenchPanelPlugin : public PanelPlugin {
public:
    BenchPanelPlugin() : PanelPlugin(kPanelW, kPanelH, 32) {
        PluginSetIdentity(*this, "Panel Bench", "PBench", 185, 1, kFlagPathDot, 0, 0, "Special");
    }
    int BuildParametersAndKernel() override {
        // Eight parameters serve the eight linked controls below: sliders take 1 to 4 and knobs 5
        // to 8, while the button uses 0.
        for (int i = 0; i < 8; ++i)
            AddParameter(new LinearParameter("Level", "Lvl", "%", 0.0f, 100.0f, 100, this, false, "%f", 3));
        // Numbering comes after the loop so that it covers all the parameters added.
        PluginNumberParameters(*this);
        return 0;
    }
    // No audio is processed here; only building and painting the panel is measured.
    void Process(int) override {}
    // Four sliders and four knobs with read-outs, a button: a small effect's panel.
    void PanelBuild() override {
        // The background comes first because every other control is attached to it.
        PictureView* bg = PanelCreateBackground("fx_back_bench", 1, 0);
        for (int32_t i = 0; i < 4; ++i) {
            // Sliders stand 35 apart at x = 20, 55, 90 and 125, which leaves a gap of 10 beside
            // the 25-pixel track image.
            PanelAddVerticalSlider(this, PanelLink(), 1 + i, bg, &Slots(), 20 + 35 * i, 20, 1, 8 + i, 16 + i,
                                   120);
            // Knobs form a 2 x 2 block: i = 3 lands at (240, 120), and its 74-pixel image ends at
            // 314, inside the 320-pixel panel.
            PanelAddKnob(this, PanelLink(), 5 + i, bg, &Slots(), 160 + 80 * (i % 2), 20 + 100 * (i / 2), 2,
                         12 + i, 20 + i, 0, 0);
        }
        PanelAddButton(this, PanelLink(), 0, bg, &Slots(), 20, 250, 0, 24, "fx_button_07", 1);
    }
};

// One host window is created on the first call and reused by all later iterations, so its cost
// stays out of the measured opening.
gui::HWND Host() {
    static gui::HWND host = [] {
        static char arg0[] = "bench";
        static char* argv[] = {arg0, nullptr};
        gui::GuiStartup(1, argv);
        gui::RegisterWindowClass({"PanelBenchHost", 0, gui::DefWindowProc, 0, nullptr});
        return gui::CreateWindowEx(0, "PanelBenchHost", "host", gui::WS_POPUP | gui::WS_VISIBLE, 0, 0,
                                   kPanelW, kPanelH, nullptr, 0, nullptr);
    }();
    return host;
}

void BM_PanelOpenAndFirstPaint(benchmark::State& state) {
    Images();
    gui::HWND host = Host();
    for (auto _ : state) {
        // Constructing and initialising the plug-in is excluded; timing covers the editor's
        // opening and its first paint.
        state.PauseTiming();
        auto plugin = std::make_unique<BenchPanelPlugin>();
        PluginInitialize(*plugin);
        state.ResumeTiming();
        if (plugin->PanelPluginOpenEditor(host, 0) != kPanelOpened) {
            // SkipWithError only records the failure, so the break is needed to leave the loop.
            state.SkipWithError("panel did not open");
            break;
        }
        // Forces the first paint to complete before timing stops, rather than whenever the event
        // loop next runs.
        gui::InvalidateRect(plugin->PanelRoot()->Window(), nullptr, false);
        gui::UpdateWindow(plugin->PanelRoot()->Window());
        state.PauseTiming();
        // The plug-in is destroyed and its leftover events are handled off the clock, so the next
        // opening starts with an empty queue.
        plugin.reset();
        gui::ProcessPendingEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PanelOpenAndFirstPaint)->Unit(benchmark::kMillisecond);

RefPtr<GImage> Pattern() {
    RefPtr<GImage> im = GImageCreateSized(256, 256, ImageFormat::Bgra32);
    for (int32_t y = 0; y < 256; ++y)
        for (int32_t x = 0; x < 256; ++x) {
            // Writes blue, green, red and alpha in memory order. Pixel (200, 100) gets 200, 100
            // and 172, the last from 200 xor 100, and is opaque.
            uint8_t* p = GImagePixelAddress(*im, x, y);
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t((x ^ y) & 0xFF), p[3] = 255;
        }
    return im;
}

void BM_MitchellResample(benchmark::State& state) {
    const float factor = float(state.range(0)) / 100.0f;
    RefPtr<GImage> source = Pattern();
    for (auto _ : state) {
        // Resampling changes the image in place, so each pass needs a fresh copy of the source.
        // The copy is timed, and the Qt benchmark makes one too.
        RefPtr<GImage> copy = GImageDuplicate(source.get());
        ImageResample(*copy, factor, kFilterMitchell);
        benchmark::DoNotOptimize(copy->pixels);
    }
}
BENCHMARK(BM_MitchellResample)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_QtSmoothScaled(benchmark::State& state) {
    const float factor = float(state.range(0)) / 100.0f;
    RefPtr<GImage> source = Pattern();
    QImage q(256, 256, QImage::Format_ARGB32);
    // Copies 262144 bytes in one go, which relies on both images having rows of exactly 1024
    // bytes. On a little-endian machine ARGB32 is stored as blue, green, red, alpha, so the bytes
    // need no conversion.
    std::memcpy(q.bits(), source->pixels, size_t(256) * 256 * 4);
    // Arguments 50 and 200 become factors 0.5 and 2, giving sides of 128 and 512.
    const int side = int(256 * factor);
    for (auto _ : state) {
        QImage copy = q.copy();
        QImage scaled = copy.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The const accessor reads the pixels without causing a detach, which could add a deep
        // copy.
        benchmark::DoNotOptimize(scaled.constBits());
    }
}
BENCHMARK(BM_QtSmoothScaled)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

} // namespace
