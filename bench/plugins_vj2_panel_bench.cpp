// The "VJ2" panel over the poly-synth: the whole build (about 180 controls, their images by key and
// their bindings) and a full repaint of the open panel into its window, each against the 16.7 ms
// of a 60 Hz frame (the counter frame_share), beside QPainter drawing the same images into a QImage;
// and one update of the vector envelope's strip after a point was inserted (µs).
#include "graphics/image_registry.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "plugins/instruments/host/instrument_host.h"
#include "plugins/instruments/poly_synth_panel.h"
#include "widgets/instruments/vector_controls.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace mizar::graphics;
using namespace mizar::plugins;
namespace gui = mizar::gui;

namespace {

struct Key {
    const char* name;
    int32_t w, h;
};

// Every key the panel loads, at the sizes of its placeholders; a sheet counts as one whole image.
const Key kKeys[] = {
    {"vj2_back", 718, 449},        {"vj2_wheel_03", 200, 200}, {"vj2_wheel_02", 200, 200},
    {"vj2_thumb_09", 12, 12},      {"vj2_thumb_02", 10, 10},   {"vj2_thumb_01", 12, 12},
    {"vj2_thumb_03", 7, 7},        {"vj2_thumb_04", 12, 8},    {"vj2_thumb_05", 12, 8},
    {"vj2_thumb_07", 6, 9},        {"vj2_thumb_08", 8, 8},     {"vj2_button_02", 12, 12},
    {"vj2_button_06", 24, 12},     {"vj2_button_07", 24, 12},  {"vj2_button_09", 15, 15},
    {"vj2_button_10", 12, 8},      {"vj2_button_12", 69, 12},  {"vj2_button_13", 16, 12},
    {"vj2_button_24", 40, 22},     {"vj2_button_25", 68, 22},  {"vj2_button_26", 46, 27},
    {"vj2_button_27", 47, 20},     {"vj2_button_28", 40, 20},  {"vj2_button_29", 48, 23},
    {"vj2_button_30", 10, 10},     {"vj2_button_31", 16, 10},  {"vj2_vert_01", 17, 78},
    {"vj2_vert_02", 17, 78},       {"vj2_vert_04", 12, 80},    {"vj2_rad_01", 44, 44},
    {"vj2_rad_02", 46, 46},        {"vj2_cover_03", 23, 46},   {"vj2_cover_04", 23, 46},
    {"vj2_cover_mask_02", 46, 46}, {"vj2_rad_03", 76, 76},     {"vj2_rad_04", 76, 76},
    {"vj2_rad_10", 76, 76},        {"vj2_rad_08", 76, 76},     {"vj2_rad_09", 76, 76},
    {"vj2_cover_01", 38, 76},      {"vj2_cover_02", 38, 76},   {"vj2_cover_mask_01", 76, 76},
    {"vj2_rad_06", 50, 50},        {"vj2_rad_05", 50, 50},     {"vj2_graph_01", 65, 75},
    {"vj2_graph_02", 78, 76},      {"vj2_router_01", 718, 90}, {"vj2_vector_01", 718, 88},
    {"vj2_vector_s", 9, 6},        {"vj2_vector_l", 9, 6},     {"vj2_vector_02", 604, 5},
    {"vj2_vector_03", 170, 22},    {"vj2_vector_04", 170, 22},
};

std::vector<RefPtr<GImage>>& Images() {
    static std::vector<RefPtr<GImage>> images = [] {
        GfxBuildGammaTable();
        std::vector<RefPtr<GImage>> v;
        uint8_t shade = 40;
        for (const Key& k : kKeys) {
            RefPtr<GImage> im = GImageCreateSized(k.w, k.h, ImageFormat::Bgra32);
            GImageFill(*im, ColorRgba(shade, uint8_t(shade / 2 + 30), 90, 255), ChannelMask::All);
            shade = uint8_t(shade + 37);
            im->SetName(k.name);
            GImageCacheInsert(im.get());
            v.push_back(im);
        }
        return v;
    }();
    return images;
}

struct Vj2 {
    Vj2() {
        static char arg0[] = "bench";
        static char* argv[] = {arg0, nullptr};
        ok = gui::GuiStartup(1, argv);
        if (!ok) return;
        Images();
        host = std::make_unique<instruments::host::InstrumentHost>(instruments::kPolySynthId, 44100, 128, 2,
                                                                   new instruments::PolySynthPlugin());
        synth = static_cast<instruments::PolySynthPlugin*>(&host->Plugin());
        panel = std::make_unique<PolySynthPanel>(*synth);
        if (!gui::IsWindowClassRegistered("Vj2BenchHost"))
            gui::RegisterWindowClass({"Vj2BenchHost", 0, gui::DefWindowProc, 0, nullptr});
        window = gui::CreateWindowEx(0, "Vj2BenchHost", "VJ2", gui::WS_POPUP | gui::WS_VISIBLE, 0, 0,
                                     kPolySynthPanelWidth, kPolySynthPanelHeight, nullptr, 0, nullptr);
        ok = panel->PanelPluginOpenEditor(window, 0) == kPanelOpened;
        gui::ProcessPendingEvents();
    }
    ~Vj2() {
        panel.reset();
        host.reset();
        if (window) gui::DestroyWindow(window);
    }
    bool ok = false;
    std::unique_ptr<instruments::host::InstrumentHost> host;
    instruments::PolySynthPlugin* synth = nullptr;
    std::unique_ptr<PolySynthPanel> panel;
    gui::HWND window = nullptr;
};

Vj2& TheVj2() {
    static Vj2 v;
    return v;
}

void FrameShare(benchmark::State& state) {
    state.counters["frame_share"] = benchmark::Counter(
        double(state.iterations()) / 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Vj2PanelBuild(benchmark::State& state) {
    Vj2& v = TheVj2();
    if (!v.ok) {
        state.SkipWithError("no panel");
        return;
    }
    for (auto _ : state) {
        v.panel->PanelPluginBuildRoot();
        benchmark::DoNotOptimize(v.panel->PanelRoot());
    }
    v.panel->PanelPluginOpenEditor(v.window, 0);
    FrameShare(state);
}
BENCHMARK(BM_Vj2PanelBuild)->Unit(benchmark::kMillisecond);

void BM_Vj2PanelRepaint(benchmark::State& state) {
    Vj2& v = TheVj2();
    if (!v.ok) {
        state.SkipWithError("no panel");
        return;
    }
    gui::HWND w = v.panel->PanelRoot()->Window();
    for (auto _ : state) {
        gui::InvalidateRect(w, nullptr, false);
        gui::UpdateWindow(w);
    }
    FrameShare(state);
}
BENCHMARK(BM_Vj2PanelRepaint)->Unit(benchmark::kMillisecond);

// QPainter: every key's image once over the background, about as many images as the panel draws.
void BM_QtVj2Repaint(benchmark::State& state) {
    std::vector<QImage> images;
    for (const Key& k : kKeys) {
        QImage im(k.w, k.h, QImage::Format_ARGB32_Premultiplied);
        im.fill(QColor(90, 70, 60, 230));
        images.push_back(im);
    }
    QImage panel(kPolySynthPanelWidth, kPolySynthPanelHeight, QImage::Format_ARGB32_Premultiplied);
    const int32_t draws = 180;
    for (auto _ : state) {
        QPainter p(&panel);
        p.drawImage(0, 0, images[0]);
        for (int32_t i = 1; i < draws; ++i) {
            const QImage& im = images[size_t(1 + i % (images.size() - 1))];
            p.drawImage((i * 37) % 650, (i * 23) % 400, im);
        }
        p.end();
        benchmark::DoNotOptimize(panel.constBits());
    }
    FrameShare(state);
}
BENCHMARK(BM_QtVj2Repaint)->Unit(benchmark::kMillisecond);

// One point more in the engine than on the strip: the update appends it, labels every point and
// redraws the strip on the shown vector page.
void BM_Vj2VectorDisplayUpdate(benchmark::State& state) {
    Vj2& v = TheVj2();
    if (!v.ok || !v.panel->vectorEnvelope) {
        state.SkipWithError("no panel");
        return;
    }
    mizar::widgets::RouterControl2& strip = *v.panel->vectorEnvelope;
    // The vector page shown, so the update redraws the strip.
    v.host->SetStep(146, 1, kSourceNormal);
    v.panel->PolySynthPanelRefresh();
    for (auto _ : state) {
        strip.RouterControl2RemovePoint(strip.PointCount() - 1);
        v.panel->PolySynthVectorDisplayUpdate(135);
        benchmark::DoNotOptimize(strip.PointCount());
    }
}
BENCHMARK(BM_Vj2VectorDisplayUpdate)->Unit(benchmark::kMicrosecond);

} // namespace
