// The tremolo's panel: opening it (the build by the control factories and the curve graph, and the
// first paint of its window), and one recomputation of its graph with the redraw; the same graph
// update after an edit on the compressor's and the de-esser's panels.
#include "graphics/image_registry.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "plugins/effects/compressor.h"
#include "plugins/effects/de_esser.h"
#include "plugins/effects/tremolo.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace mizar::graphics;
using namespace mizar::plugins;
using namespace mizar::plugins::effects;
namespace gui = mizar::gui;

namespace {

// Makes an image of one flat colour and puts it in the image cache. The name is set before the
// insert, so the image already carries its key when the cache receives it. The caller gets a
// counted reference to hold.
RefPtr<GImage> Named(const char* name, int32_t w, int32_t h, Color c) {
    RefPtr<GImage> im = GImageCreateSized(w, h, ImageFormat::Bgra32);
    GImageFill(*im, c, ChannelMask::All);
    im->SetName(name);
    GImageCacheInsert(im.get());
    return im;
}

// The panel's images, registered under their keys so no image library is needed.
std::vector<RefPtr<GImage>>& Images() {
    // Built on the first call only; later calls return the same vector. Being static, it holds its
    // references for the rest of the run, across all the benchmarks here.
    static std::vector<RefPtr<GImage>> images = [] {
        GfxBuildGammaTable();
        std::vector<RefPtr<GImage>> v;
        v.push_back(Named("fx_back_tremolo", 322, 290, ColorRgb(60, 70, 80)));
        // The four graph images are filled with alpha 0, fully transparent, while the others get a
        // visible flat colour.
        v.push_back(Named("fx_graph_tremolo", 228, 150, ColorRgba(0, 0, 0, 0)));
        v.push_back(Named("fx_thumb_01_00", 23, 23, ColorRgb(255, 128, 0)));
        v.push_back(Named("fx_vert_01_00", 25, 120, ColorRgb(0, 0, 255)));
        v.push_back(Named("fx_rad_01_00", 74, 73, ColorRgb(0, 0, 0)));
        v.push_back(Named("fx_rad_03_00", 74, 73, ColorRgb(0, 0, 0)));
        v.push_back(Named("fx_horiz_01_00", 144, 25, ColorRgb(0, 120, 60)));
        v.push_back(Named("fx_button_01", 22, 14, ColorRgb(200, 200, 60)));
        v.push_back(Named("fx_button_09", 14, 6, ColorRgb(60, 200, 60)));
        v.push_back(Named("fx_back_compressor", 432, 221, ColorRgb(70, 60, 52)));
        v.push_back(Named("fx_graph_compressor", 114, 104, ColorRgba(0, 0, 0, 0)));
        v.push_back(Named("fx_back_deesser", 328, 259, ColorRgb(58, 52, 64)));
        v.push_back(Named("fx_graph_deesser_01", 152, 84, ColorRgba(0, 0, 0, 0)));
        v.push_back(Named("fx_graph_deesser_02", 152, 84, ColorRgba(0, 0, 0, 0)));
        return v;
    }();
    return images;
}

// One host window, created on the first call and shared by all the panels opened here. Each
// benchmark therefore destroys its plug-in before it ends, so the next one does not open beside an
// old panel.
gui::HWND Host() {
    static gui::HWND host = [] {
        static char arg0[] = "bench";
        static char* argv[] = {arg0, nullptr};
        gui::GuiStartup(1, argv);
        // The class must be registered before the window that names it is created. The static
        // initializer makes sure this happens once.
        gui::RegisterWindowClass({"TremoloBenchHost", 0, gui::DefWindowProc, 0, nullptr});
        // The size is that of the tremolo's background image, 322 by 290.
        return gui::CreateWindowEx(0, "TremoloBenchHost", "host", gui::WS_POPUP | gui::WS_VISIBLE, 0, 0, 322,
                                   290, nullptr, 0, nullptr);
    }();
    return host;
}

// Builds a stereo plug-in, the tremolo unless another type is named. The channel counts are set
// before PluginInitialize runs, so the initialization already finds them.
template <class P = TremoloPlugin> std::unique_ptr<P> Made() {
    auto plugin = std::make_unique<P>();
    plugin->SetChannelCounts(2, 2);
    PluginInitialize(*plugin);
    return plugin;
}

void BM_TremoloPanelOpenAndFirstPaint(benchmark::State& state) {
    // Called before any panel opens, so that the images are in the cache when the panel's controls
    // are built. Like the host window, they are made outside the timed loop.
    Images();
    gui::HWND host = Host();
    for (auto _ : state) {
        // Constructing and initializing the plug-in is kept out of the time; only the opening and
        // the paint count.
        state.PauseTiming();
        auto plugin = Made();
        state.ResumeTiming();
        if (plugin->PanelPluginOpenEditor(host, 0) != kPanelOpened) {
            state.SkipWithError("panel did not open");
            break;
        }
        // Marks the whole panel window as needing a paint, and UpdateWindow then carries it out at
        // once. Otherwise the paint could wait for the event loop and fall outside the measured
        // time.
        gui::InvalidateRect(plugin->PanelRoot()->Window(), nullptr, false);
        gui::UpdateWindow(plugin->PanelRoot()->Window());
        state.PauseTiming();
        // Destroyed with the timer stopped, then the pending events are handled, so that nothing
        // left from this panel is processed during the next timed opening.
        plugin.reset();
        gui::ProcessPendingEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TremoloPanelOpenAndFirstPaint)->Unit(benchmark::kMillisecond);

void BM_TremoloUpdateGraph(benchmark::State& state) {
    Images();
    auto plugin = Made();
    if (plugin->PanelPluginOpenEditor(Host(), 0) != kPanelOpened) {
        state.SkipWithError("panel did not open");
        return;
    }
    int32_t depth = 0;
    for (auto _ : state) {
        PluginSetParameterStep(*plugin, TremoloPlugin::kDepth, depth, kSourcePanel);
        // 7 and 101 share no factor, so all steps from 0 to 100 come up before one repeats; 98 is
        // followed by 4. Two passes in a row never set the same depth, so the curve has to change
        // each time.
        depth = (depth + 7) % 101;
        // Marked by hand before the update, as no event loop runs here to do it between the
        // passes.
        plugin->MarkGraph();
        plugin->UpdateGraph();
    }
    plugin.reset();
    gui::ProcessPendingEvents();
}
BENCHMARK(BM_TremoloUpdateGraph)->Unit(benchmark::kMillisecond);

// An edit as the panel refresh reports it: the curve from the window side's kernel copy, drawn at once.
template <class P> void BM_EditRedrawsTheCurves(benchmark::State& state, int32_t parameter) {
    Images();
    auto plugin = Made<P>();
    if (plugin->PanelPluginOpenEditor(Host(), 0) != kPanelOpened) {
        state.SkipWithError("panel did not open");
        return;
    }
    int32_t step = 0;
    for (auto _ : state) {
        PluginSetParameterStep(*plugin, parameter, step, kSourcePanel);
        // 7 and 40 share no factor, so the steps 0 to 39 are all visited, with 35 followed by 2,
        // and each pass is a real change.
        step = (step + 7) % 40;
        // Called directly in place of the panel refresh, so the redraw falls inside the timed
        // pass.
        plugin->PanelParameterChanged(parameter, 0);
    }
    plugin.reset();
    gui::ProcessPendingEvents();
}
// The shared template takes a parameter number as well, so this wrapper supplies the plug-in type
// and the parameter and leaves the plain signature that BENCHMARK expects.
void BM_CompressorEditRedrawsTheCurve(benchmark::State& state) {
    BM_EditRedrawsTheCurves<CompressorPlugin>(state, CompressorFamilyPlugin::kThreshold);
}
BENCHMARK(BM_CompressorEditRedrawsTheCurve)->Unit(benchmark::kMillisecond);

void BM_DeEsserEditRedrawsTheCurves(benchmark::State& state) {
    BM_EditRedrawsTheCurves<DeEsserPlugin>(state, DeEsserPlugin::kSuppression);
}
BENCHMARK(BM_DeEsserEditRedrawsTheCurves)->Unit(benchmark::kMillisecond);

} // namespace
