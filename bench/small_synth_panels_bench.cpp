// The three small synthesizers' panels: each whole build ("VJ P" 35 controls, "VJ E" 19, "VJ M"
// 15) and a full repaint of the open panel into its window, against the 16.7 ms of a 60 Hz frame
// (the counter frame_share), beside QPainter drawing the same images into a QImage.
#include "graphics/image_registry.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "plugins/instruments/host/instrument_host.h"
#include "plugins/instruments/small_synths.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace mizar::graphics;
using namespace mizar::plugins;
using namespace mizar::plugins::instruments;
namespace gui = mizar::gui;

namespace {

struct VpzKey {
    std::string name;
    int32_t w, h;
};

const std::vector<VpzKey>& VpzKeys() {
    static const std::vector<VpzKey> keys = [] {
        std::vector<VpzKey> out;
        std::string path = MIZAR_IMAGE_KEYS_DIR;
        path.append("VPZ_Res.keys");
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream words(line);
            VpzKey k;
            if (words >> k.name >> k.w >> k.h) out.push_back(k);
        }
        return out;
    }();
    return keys;
}

// The images by key in the engine's cache, where the panels find them.
bool VpzGui() {
    static const bool ok = [] {
        static char arg0[] = "bench";
        static char* argv[] = {arg0, nullptr};
        const bool started = gui::GuiStartup(1, argv);
        GfxBuildGammaTable();
        static std::vector<RefPtr<GImage>> images;
        uint8_t shade = 40;
        for (const VpzKey& k : VpzKeys()) {
            RefPtr<GImage> im = GImageCreateSized(k.w, k.h, ImageFormat::Bgra32);
            GImageFill(*im, ColorRgba(shade, uint8_t(shade / 2 + 30), 90, 255), ChannelMask::All);
            shade = uint8_t(shade + 37);
            im->SetName(k.name.c_str());
            GImageCacheInsert(im.get());
            images.push_back(im);
        }
        if (!gui::IsWindowClassRegistered("SmallSynthPanelsBench"))
            gui::RegisterWindowClass({"SmallSynthPanelsBench", 0, gui::DefWindowProc, 0, nullptr});
        return started;
    }();
    return ok;
}

struct VpzPanel {
    VpzPanel(int32_t id, int32_t outputs, SmallSynthFrontEnd* made, int32_t w, int32_t h) {
        if (!VpzGui()) return;
        host = std::make_unique<host::InstrumentHost>(id, 44100, 128, outputs, made);
        synth = made;
        window = gui::CreateWindowEx(0, "SmallSynthPanelsBench", "VPZ", gui::WS_POPUP | gui::WS_VISIBLE, 0, 0,
                                     w, h, nullptr, 0, nullptr);
        ok = host->Ready() && synth->PanelPluginOpenEditor(window, 0) == kPanelOpened;
        gui::ProcessPendingEvents();
    }
    bool ok = false;
    std::unique_ptr<host::InstrumentHost> host;
    SmallSynthFrontEnd* synth = nullptr;
    gui::HWND window = nullptr;
};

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
    static VpzPanel p(kSmallSynthMonoId, 1, new SmallSynthMonoPlugin, kSmallSynthMonoPanelWidth,
                      kSmallSynthMonoPanelHeight);
    return p;
}

void VpzFrameShare(benchmark::State& state) {
    state.counters["frame_share"] = benchmark::Counter(
        double(state.iterations()) / 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void VpzBuild(benchmark::State& state, VpzPanel& p) {
    if (!p.ok) return state.SkipWithError("no panel");
    for (auto _ : state) {
        p.synth->PanelPluginBuildRoot();
        benchmark::DoNotOptimize(p.synth->PanelRoot());
    }
    p.synth->PanelPluginOpenEditor(p.window, 0);
    VpzFrameShare(state);
}

void VpzRepaint(benchmark::State& state, VpzPanel& p) {
    if (!p.ok) return state.SkipWithError("no panel");
    const gui::HWND w = p.synth->PanelRoot()->Window();
    for (auto _ : state) {
        gui::InvalidateRect(w, nullptr, false);
        gui::UpdateWindow(w);
    }
    VpzFrameShare(state);
}

// QPainter: the background and one image per control the panel draws, from the same keys.
void VpzQtRepaint(benchmark::State& state, const char* background, const char* prefix, int32_t w, int32_t h,
                  int32_t draws) {
    std::vector<QImage> images;
    QImage back;
    for (const VpzKey& k : VpzKeys()) {
        if (k.name != background && k.name.rfind(prefix, 0) != 0) continue;
        QImage im(k.w, k.h, QImage::Format_ARGB32_Premultiplied);
        im.fill(QColor(90, 70, 60, 230));
        (k.name == background ? back : images.emplace_back()) = im;
    }
    QImage panel(w, h, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&panel);
        p.drawImage(0, 0, back);
        for (int32_t i = 0; i < draws; ++i)
            p.drawImage((i * 37) % (w - 40), (i * 23) % (h - 40), images[size_t(i) % images.size()]);
        p.end();
        benchmark::DoNotOptimize(panel.constBits());
    }
    VpzFrameShare(state);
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
    VpzQtRepaint(state, "vpz_back_dql4", "vpz_mt_", kSmallSynthMonoPanelWidth, kSmallSynthMonoPanelHeight,
                 15);
}
BENCHMARK(BM_QtVjmRepaint)->Unit(benchmark::kMillisecond);

} // namespace
