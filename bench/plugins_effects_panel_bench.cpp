// The tremolo's panel: opening it (the build by the control factories and the curve graph, and the
// first paint of its window), and one recomputation of its graph with the redraw.
#include "graphics/image_registry.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "plugins/effects/tremolo.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace mizar::graphics;
using namespace mizar::plugins;
using namespace mizar::plugins::effects;
namespace gui = mizar::gui;

namespace {

RefPtr<GImage> Named(const char* name, int32_t w, int32_t h, Color c) {
    RefPtr<GImage> im = GImageCreateSized(w, h, ImageFormat::Bgra32);
    GImageFill(*im, c, ChannelMask::All);
    im->SetName(name);
    GImageCacheInsert(im.get());
    return im;
}

// The panel's images, registered under their keys so no image library is needed.
std::vector<RefPtr<GImage>>& Images() {
    static std::vector<RefPtr<GImage>> images = [] {
        GfxBuildGammaTable();
        std::vector<RefPtr<GImage>> v;
        v.push_back(Named("fx_back_tremolo", 322, 290, ColorRgb(60, 70, 80)));
        v.push_back(Named("fx_graph_tremolo", 228, 150, ColorRgba(0, 0, 0, 0)));
        v.push_back(Named("fx_thumb_01_00", 23, 23, ColorRgb(255, 128, 0)));
        v.push_back(Named("fx_vert_01_00", 25, 120, ColorRgb(0, 0, 255)));
        v.push_back(Named("fx_rad_01_00", 74, 73, ColorRgb(0, 0, 0)));
        v.push_back(Named("fx_rad_03_00", 74, 73, ColorRgb(0, 0, 0)));
        return v;
    }();
    return images;
}

gui::HWND Host() {
    static gui::HWND host = [] {
        static char arg0[] = "bench";
        static char* argv[] = {arg0, nullptr};
        gui::GuiStartup(1, argv);
        gui::RegisterWindowClass({"TremoloBenchHost", 0, gui::DefWindowProc, 0, nullptr});
        return gui::CreateWindowEx(0, "TremoloBenchHost", "host", gui::WS_POPUP | gui::WS_VISIBLE, 0, 0, 322,
                                   290, nullptr, 0, nullptr);
    }();
    return host;
}

std::unique_ptr<TremoloPlugin> Made() {
    auto plugin = std::make_unique<TremoloPlugin>();
    plugin->SetChannelCounts(2, 2);
    PluginInitialize(*plugin);
    return plugin;
}

void BM_TremoloPanelOpenAndFirstPaint(benchmark::State& state) {
    Images();
    gui::HWND host = Host();
    for (auto _ : state) {
        state.PauseTiming();
        auto plugin = Made();
        state.ResumeTiming();
        if (plugin->PanelPluginOpenEditor(host, 0) != kPanelOpened) {
            state.SkipWithError("panel did not open");
            break;
        }
        gui::InvalidateRect(plugin->PanelRoot()->Window(), nullptr, false);
        gui::UpdateWindow(plugin->PanelRoot()->Window());
        state.PauseTiming();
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
        depth = (depth + 7) % 101;
        plugin->MarkGraph();
        plugin->UpdateGraph();
    }
    plugin.reset();
    gui::ProcessPendingEvents();
}
BENCHMARK(BM_TremoloUpdateGraph)->Unit(benchmark::kMillisecond);

} // namespace
