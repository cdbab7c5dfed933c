// The three small synthesizers' panels: each whole build ("VJ P" 35 controls, "VJ E" 19, "VJ M"
// 15) and a full repaint of the open panel into its window, against the 16.7 ms of a 60 Hz frame
// (the counter frame_share), beside QPainter drawing the same images into a QImage.
#include "graphics/image_registry.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "plugins/instruments/host/instrument_host.h"
#include "plugins/instruments/small_synths.h"
#include "testsupport/checkout_paths.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "panel_bench.h"

using namespace mizar::graphics;
using namespace mizar::plugins;
using namespace mizar::plugins::instruments;
namespace gui = mizar::gui;

namespace {

// The keys are read on the first call and kept until the program ends, so the returned reference
// stays valid for the panels and for the QPainter benchmarks.
const std::vector<benchsupport::ImageKey>& VpzKeys() {
    static const std::vector<benchsupport::ImageKey> keys =
        benchsupport::ReadImageKeys(MIZAR_IMAGE_KEYS_DIR, {"VPZ_Res.keys"});
    return keys;
}

// The images by key in the engine's cache, where the panels find them.
bool VpzGui() {
    // The static initialiser runs the startup and the image loading once, and later calls only
    // return the stored result.
    static const bool ok = [] {
        static char arg0[] = "bench";
        static char* argv[] = {arg0, nullptr};
        const bool started = gui::GuiStartup(1, argv);
        // Static so that these references to the images last as long as the program, beyond the
        // end of the lambda.
        static const std::vector<RefPtr<GImage>> images = benchsupport::CacheImagesByKey(VpzKeys());
        return started;
    }();
    return ok;
}

// One synthesizer opened in a window of its own. The pointer synth is the same object that the
// host was given, kept under its front-end type to reach the panel calls. Unless ok is true, the
// other members may be null.
struct VpzPanel {
    VpzPanel(int32_t id, int32_t outputs, SmallSynthFrontEnd* made, int32_t w, int32_t h) {
        // Without the GUI nothing is created, and ok keeps its initial false.
        if (!VpzGui()) return;
        host = std::make_unique<host::InstrumentHost>(id, 44100, 128, outputs, made);
        synth = made;
        window = benchsupport::PanelBenchWindow("SmallSynthPanelsBench", "VPZ", w, h);
        // The editor is opened only if the host is ready, because the second test is skipped when
        // the first fails.
        ok = host->Ready() && synth->PanelPluginOpenEditor(window, 0) == kPanelOpened;
        // Handles the events left by the opening now, so that they do not fall into the first
        // measurement.
        gui::ProcessPendingEvents();
    }
    bool ok = false;
    std::unique_ptr<host::InstrumentHost> host;
    SmallSynthFrontEnd* synth = nullptr;
    gui::HWND window = nullptr;
};

// The panel is made on first use and then shared by its build and repaint benchmarks; a run
// filtered to another synthesizer never opens it.
VpzPanel& Vjp() {
    static VpzPanel p(kSmallSynthPolyId, 2, new SmallSynthPolyPlugin, kSmallSynthPolyPanelWidth,
                      kSmallSynthPolyPanelHeight);
    return p;
}
VpzPanel& Vje() {
    static VpzPanel p(kSmallSynthPadId, 2, new SmallSynthPadPlugin, kSmallSynthPadPanelWidth,
                      kSmallSynthPadPanelHeight);
    return p;
}
VpzPanel& Vjm() {
    // This synthesizer is hosted with one output, where the other two have two.
    static VpzPanel p(kSmallSynthMonoId, 1, new SmallSynthMonoPlugin, kSmallSynthMonoPanelWidth,
                      kSmallSynthMonoPanelHeight);
    return p;
}

void VpzBuild(benchmark::State& state, VpzPanel& p) {
    // The check must come before synth is dereferenced, since a failed setup can leave it null.
    if (!p.ok) return state.SkipWithError("no panel");
    benchsupport::PanelBuildLoop(state, *p.synth, p.window);
}

void VpzRepaint(benchmark::State& state, VpzPanel& p) {
    if (!p.ok) return state.SkipWithError("no panel");
    // Repaints the window of the panel's root, not the outer window that the editor was opened in.
    // It is looked up on each run because VpzPanel keeps no copy of it.
    benchsupport::PanelRepaintLoop(state, p.synth->PanelRoot()->Window());
}

// QPainter: the background and one image per control the panel draws, from the same keys.
void VpzQtRepaint(benchmark::State& state, const char* background, const char* prefix, int32_t w, int32_t h,
                  int32_t draws) {
    benchsupport::QtPanelRepaint(state, VpzKeys(), background, prefix, w, h, draws);
}

void BM_VjpPanelBuild(benchmark::State& state) {
    VpzBuild(state, Vjp());
}
BENCHMARK(BM_VjpPanelBuild)->Unit(benchmark::kMillisecond);
void BM_VjpPanelRepaint(benchmark::State& state) {
    VpzRepaint(state, Vjp());
}
BENCHMARK(BM_VjpPanelRepaint)->Unit(benchmark::kMillisecond);
void BM_QtVjpRepaint(benchmark::State& state) {
    // The last argument matches the panel's 35 controls, so both sides draw a like number of
    // images. No panel is opened here, so this runs even when the synthesizer's own panel cannot.
    VpzQtRepaint(state, "vpz_back_quorvant", "vpz_pe_", kSmallSynthPolyPanelWidth, kSmallSynthPolyPanelHeight,
                 35);
}
BENCHMARK(BM_QtVjpRepaint)->Unit(benchmark::kMillisecond);

void BM_VjePanelBuild(benchmark::State& state) {
    VpzBuild(state, Vje());
}
BENCHMARK(BM_VjePanelBuild)->Unit(benchmark::kMillisecond);
void BM_VjePanelRepaint(benchmark::State& state) {
    VpzRepaint(state, Vje());
}
BENCHMARK(BM_VjePanelRepaint)->Unit(benchmark::kMillisecond);
void BM_QtVjeRepaint(benchmark::State& state) {
    // As for the first panel, the count of 19 follows the number of controls.
    VpzQtRepaint(state, "vpz_back_carpet", "vpz_ca_", kSmallSynthPadPanelWidth, kSmallSynthPadPanelHeight,
                 19);
}
BENCHMARK(BM_QtVjeRepaint)->Unit(benchmark::kMillisecond);

void BM_VjmPanelBuild(benchmark::State& state) {
    VpzBuild(state, Vjm());
}
BENCHMARK(BM_VjmPanelBuild)->Unit(benchmark::kMillisecond);
void BM_VjmPanelRepaint(benchmark::State& state) {
    VpzRepaint(state, Vjm());
}
BENCHMARK(BM_VjmPanelRepaint)->Unit(benchmark::kMillisecond);
void BM_QtVjmRepaint(benchmark::State& state) {
    // Here the count is 15, the smallest of the three panels.
    VpzQtRepaint(state, "vpz_back_dql4", "vpz_mt_", kSmallSynthMonoPanelWidth, kSmallSynthMonoPanelHeight,
                 15);
}
BENCHMARK(BM_QtVjmRepaint)->Unit(benchmark::kMillisecond);

} // namespace
