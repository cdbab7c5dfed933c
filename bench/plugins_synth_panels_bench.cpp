// The "KVQ36 2" panel over the sampler's panel module (a stand-in of the sampler's interface) and
// the "VJ1" panel: each whole build (the sampler's 184 slots; the mono-synth's 59 controls with its
// five faces) and a full repaint of the open panel into its window, against the 16.7 ms of a 60 Hz
// frame (the counter frame_share), beside QPainter drawing the same images into a QImage; and one
// refresh of the sampler panel's matrix rows (µs).
#include "graphics/image_registry.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "plugins/instruments/host/instrument_host.h"
#include "plugins/instruments/mono_synth_plugin.h"
#include "plugins/instruments/sampler_panel.h"
#include "testsupport/checkout_paths.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "panel_bench.h"

using namespace mizar::graphics;
using namespace mizar::plugins;
namespace gui = mizar::gui;

namespace {

// The keys of both panels, read from the program's key lists.
const std::vector<benchsupport::ImageKey>& Keys() {
    static const std::vector<benchsupport::ImageKey> keys =
        benchsupport::ReadImageKeys(MIZAR_IMAGE_KEYS_DIR, {"VJ1_Res.keys", "KVQ36_Res.keys"});
    return keys;
}

// The sampler's side: 127 steps everywhere, the matrix menus with five entries.
class BenchSampler final : public SamplerModuleLink {
public:
    int32_t Range(int32_t i) const override { return i >= 64 && i <= 153 && (i - 64) % 9 < 3 ? 4 : 127; }
    int32_t Default(int32_t) const override { return 0; }
    int32_t Get(int32_t i) const override { return i % 3; }
    int32_t Set(int32_t, int32_t) override { return 0; }
    int32_t ValueText(int32_t, char* text, int32_t n, int32_t v) const override {
        std::snprintf(text, size_t(n), "%d", v);
        return 0;
    }
    int32_t Unit(int32_t, char* text, int32_t) const override {
        text[0] = 0;
        return 0;
    }
    int32_t Name(int32_t i, char* text, int32_t n) const override {
        std::snprintf(text, size_t(n), "P%d", i);
        return 0;
    }
    int32_t Flags(int32_t i) const override { return Range(i) == 4 ? 1 : 0; }
    int32_t ShowMenu(int32_t, int32_t, int32_t) override { return 0; }
    int32_t VoicesInUse() const override { return 3; }
    void NotifyHost(int32_t, int32_t) const override {}
};

gui::HWND BenchWindow(const char* name, int32_t w, int32_t h) {
    return benchsupport::PanelBenchWindow("SynthPanelsBench", name, w, h);
}

bool BenchGui() {
    static const bool ok = [] {
        static char arg0[] = "bench";
        static char* argv[] = {arg0, nullptr};
        const bool started = gui::GuiStartup(1, argv);
        static const std::vector<RefPtr<GImage>> images = benchsupport::CacheImagesByKey(Keys());
        return started;
    }();
    return ok;
}

struct Kvq36 {
    Kvq36() {
        if (!BenchGui()) return;
        module = SamplerModulePluginConstruct(&sampler);
        if (!module || PluginInitialize(*module) != 0) return;
        panel = std::make_unique<SamplerModulePanel>(*module);
        window = BenchWindow("KVQ36 2", kSamplerPanelWidth, kSamplerPanelHeight);
        ok = panel->PanelPluginOpenEditor(window, 0) == kPanelOpened;
        gui::ProcessPendingEvents();
    }
    bool ok = false;
    BenchSampler sampler;
    std::unique_ptr<SamplerModulePlugin> module;
    std::unique_ptr<SamplerModulePanel> panel;
    gui::HWND window = nullptr;
};

Kvq36& TheKvq36() {
    static Kvq36 k;
    return k;
}

struct Vj1 {
    Vj1() {
        if (!BenchGui()) return;
        host = std::make_unique<instruments::host::InstrumentHost>(instruments::kMonoSynthId, 44100, 128, 2,
                                                                   new instruments::MonoSynthPlugin());
        synth = static_cast<instruments::MonoSynthPlugin*>(&host->Plugin());
        window = BenchWindow("VJ1", instruments::kMonoSynthPanelWidth, instruments::kMonoSynthPanelHeight);
        ok = synth->PanelPluginOpenEditor(window, 0) == kPanelOpened;
        gui::ProcessPendingEvents();
    }
    bool ok = false;
    std::unique_ptr<instruments::host::InstrumentHost> host;
    instruments::MonoSynthPlugin* synth = nullptr;
    gui::HWND window = nullptr;
};

Vj1& TheVj1() {
    static Vj1 v;
    return v;
}

using benchsupport::PanelBuildLoop;
using benchsupport::PanelRepaintLoop;

void BM_Kvq36PanelBuild(benchmark::State& state) {
    Kvq36& k = TheKvq36();
    if (!k.ok) return state.SkipWithError("no panel");
    PanelBuildLoop(state, *k.panel, k.window);
}
BENCHMARK(BM_Kvq36PanelBuild)->Unit(benchmark::kMillisecond);

void BM_Kvq36PanelRepaint(benchmark::State& state) {
    Kvq36& k = TheKvq36();
    if (!k.ok) return state.SkipWithError("no panel");
    PanelRepaintLoop(state, k.panel->PanelRoot()->Window());
}
BENCHMARK(BM_Kvq36PanelRepaint)->Unit(benchmark::kMillisecond);

// Every row rule once: parameters 64 .. 154.
void BM_Kvq36PanelRefresh(benchmark::State& state) {
    Kvq36& k = TheKvq36();
    if (!k.ok) return state.SkipWithError("no panel");
    for (auto _ : state)
        k.panel->SamplerPanelRefresh();
}
BENCHMARK(BM_Kvq36PanelRefresh)->Unit(benchmark::kMicrosecond);

// The build loads its five faces each time; after the first, their frames come from the cache.
void BM_Vj1PanelBuild(benchmark::State& state) {
    Vj1& v = TheVj1();
    if (!v.ok) return state.SkipWithError("no panel");
    PanelBuildLoop(state, *v.synth, v.window);
}
BENCHMARK(BM_Vj1PanelBuild)->Unit(benchmark::kMillisecond);

void BM_Vj1PanelRepaint(benchmark::State& state) {
    Vj1& v = TheVj1();
    if (!v.ok) return state.SkipWithError("no panel");
    PanelRepaintLoop(state, v.synth->PanelRoot()->Window());
}
BENCHMARK(BM_Vj1PanelRepaint)->Unit(benchmark::kMillisecond);

// QPainter: the background and as many images as the panel draws, from the same keys.
void QtRepaint(benchmark::State& state, const char* background, int32_t w, int32_t h, int32_t draws) {
    benchsupport::QtPanelRepaint(state, Keys(), background, "", w, h, draws);
}

void BM_QtKvq36Repaint(benchmark::State& state) {
    QtRepaint(state, "kvq36ii_back", kSamplerPanelWidth, kSamplerPanelHeight, 166);
}
BENCHMARK(BM_QtKvq36Repaint)->Unit(benchmark::kMillisecond);

void BM_QtVj1Repaint(benchmark::State& state) {
    QtRepaint(state, "vj1_back", instruments::kMonoSynthPanelWidth, instruments::kMonoSynthPanelHeight, 59);
}
BENCHMARK(BM_QtVj1Repaint)->Unit(benchmark::kMillisecond);

} // namespace
