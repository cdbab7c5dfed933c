// The "MUR61" panel's cover animation and the "ZORV 14 PolySynth" band display, on images made at
// the key lists' sizes: one drawing step of the cover (the open picture composed clipped into the
// work image, the closed picture over it, the work image drawn into the panel window) against the
// 10 ms of a heartbeat tick (the counter tick_share), and one band display update (the two layers
// set and the display redrawn at once, µs); each beside QPainter composing the same images.
#include "graphics/image_registry.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "plugins/instruments/electric_piano_panel.h"
#include "plugins/instruments/host/instrument_host.h"
#include "plugins/instruments/vocoder_synth_plugin.h"
#include "testsupport/checkout_paths.h"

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
namespace gui = mizar::gui;

namespace {

// Every key of the two panels (and the framework's dot), as plain images in the engine's cache.
bool CoverBenchImages() {
    static const bool made = [] {
        GfxBuildGammaTable();
        static std::vector<RefPtr<GImage>> kept;
        uint8_t shade = 40;
        for (const char* list : {"MUR61_Res.keys", "ZORV_Res.keys", "TFX_Res.keys"}) {
            std::ifstream in(std::string(MIZAR_IMAGE_KEYS_DIR) + list);
            for (std::string line; std::getline(in, line);) {
                if (line.empty() || line[0] == '#') continue;
                std::istringstream words(line);
                std::string name;
                int32_t w = 0, h = 0;
                if (!(words >> name >> w >> h)) continue;
                RefPtr<GImage> im = GImageCreateSized(w, h, ImageFormat::Bgra32);
                GImageFill(*im, ColorRgba(shade, uint8_t(shade / 2 + 30), 90, 255), ChannelMask::All);
                shade = uint8_t(shade + 37);
                im->SetName(name.c_str());
                GImageCacheInsert(im.get());
                kept.push_back(im);
            }
        }
        return !kept.empty();
    }();
    return made;
}

bool CoverBenchGui() {
    static const bool ok = [] {
        static char arg0[] = "bench";
        static char* argv[] = {arg0, nullptr};
        return gui::GuiStartup(1, argv) && CoverBenchImages();
    }();
    return ok;
}

gui::HWND CoverBenchWindow(const char* name, int32_t w, int32_t h) {
    if (!gui::IsWindowClassRegistered("CoverPanelsBench"))
        gui::RegisterWindowClass({"CoverPanelsBench", 0, gui::DefWindowProc, 0, nullptr});
    return gui::CreateWindowEx(0, "CoverPanelsBench", name, gui::WS_POPUP | gui::WS_VISIBLE, 0, 0, w, h,
                               nullptr, 0, nullptr);
}

struct Mur61Bench {
    Mur61Bench() {
        if (!CoverBenchGui()) return;
        piano = new ElectricPianoPanelPlugin();
        host = std::make_unique<instruments::host::InstrumentHost>(instruments::kElectricPianoId, 44100, 128,
                                                                   2, piano);
        window = CoverBenchWindow("MUR61", instruments::kElectricPianoPanelWidth,
                                  instruments::kElectricPianoPanelHeight);
        ok = piano->panel.PanelPluginOpenEditor(window, 0) == kPanelOpened;
        gui::ProcessPendingEvents();
        // Closing: the set-up tick renders the two pictures and makes the work image.
        piano->Disable();
        piano->coverState = kPianoCoverClosing;
        piano->ElectricPianoCoverFrame();
        ok = ok && piano->coverPhase == 1;
    }
    bool ok = false;
    ElectricPianoPanelPlugin* piano = nullptr;
    std::unique_ptr<instruments::host::InstrumentHost> host;
    gui::HWND window = nullptr;
};

Mur61Bench& TheMur61() {
    static Mur61Bench m;
    return m;
}

struct Zorv14Bench {
    Zorv14Bench() {
        if (!CoverBenchGui()) return;
        host = std::make_unique<instruments::host::InstrumentHost>(instruments::kVocoderSynthId, 44100, 128,
                                                                   2, new instruments::VocoderSynthPlugin());
        synth = static_cast<instruments::VocoderSynthPlugin*>(&host->Plugin());
        window =
            CoverBenchWindow("ZORV 14", instruments::kVocSynthPanelWidth, instruments::kVocSynthPanelHeight);
        ok = synth->PanelPluginOpenEditor(window, 0) == kPanelOpened;
        gui::ProcessPendingEvents();
    }
    bool ok = false;
    std::unique_ptr<instruments::host::InstrumentHost> host;
    instruments::VocoderSynthPlugin* synth = nullptr;
    gui::HWND window = nullptr;
};

Zorv14Bench& TheZorv14() {
    static Zorv14Bench z;
    return z;
}

void TickShare(benchmark::State& state) {
    state.counters["tick_share"] = benchmark::Counter(
        double(state.iterations()) / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A middle step of the closing, drawn again and again.
void BM_Mur61CoverFrame(benchmark::State& state) {
    Mur61Bench& m = TheMur61();
    if (!m.ok) return state.SkipWithError("no panel");
    for (auto _ : state) {
        m.piano->coverPhase = 1;
        m.piano->coverFrame = 120;
        m.piano->coverPrevOffset = 60;
        m.piano->coverOffsets.clear();
        m.piano->ElectricPianoCoverFrame();
    }
    if (m.piano->coverFramesDrawn == 0) state.SkipWithError("nothing drawn");
    TickShare(state);
}
BENCHMARK(BM_Mur61CoverFrame)->Unit(benchmark::kMillisecond);

// QPainter: the same two compositions into a work image and the draw into a window-sized image.
void BM_QtMur61CoverFrame(benchmark::State& state) {
    const int w = instruments::kElectricPianoPanelWidth, h = instruments::kElectricPianoPanelHeight;
    QImage open(w, h, QImage::Format_ARGB32_Premultiplied), closed(w, h, QImage::Format_ARGB32_Premultiplied);
    open.fill(QColor(160, 120, 90, 255));
    closed.fill(QColor(80, 160, 120, 255));
    QImage work(w, h, QImage::Format_ARGB32_Premultiplied), screen(w, h, QImage::Format_RGB32);
    const int o = 118, prev = 111;
    for (auto _ : state) {
        QPainter p(&work);
        p.setClipRect(0, h - o - 20, w, o + 20 - prev);
        p.drawImage(0, 0, open);
        p.setClipping(false);
        p.drawImage(0, -o, closed);
        p.end();
        QPainter s(&screen);
        s.setClipRect(0, 0, w, h - o + 20);
        s.drawImage(0, 0, work);
        s.end();
        benchmark::DoNotOptimize(screen.constBits());
    }
    TickShare(state);
}
BENCHMARK(BM_QtMur61CoverFrame)->Unit(benchmark::kMillisecond);

// Twenty bands: both layers set and the display redrawn into the window.
void BM_Zorv14BandDisplayUpdate(benchmark::State& state) {
    Zorv14Bench& z = TheZorv14();
    if (!z.ok) return state.SkipWithError("no panel");
    z.synth->GetParameter(instruments::kVocSynthBands)->SetStep(15, kSourceSilent);
    for (auto _ : state)
        z.synth->VocoderSynthParameterChanged(instruments::kVocSynthBands, 0);
}
BENCHMARK(BM_Zorv14BandDisplayUpdate)->Unit(benchmark::kMicrosecond);

// QPainter: the display's area of the background, sixty line segments and the overlay image.
void BM_QtZorv14BandDisplayUpdate(benchmark::State& state) {
    QImage area(184, 71, QImage::Format_ARGB32_Premultiplied),
        overlay(184, 71, QImage::Format_ARGB32_Premultiplied);
    area.fill(QColor(150, 60, 70, 255));
    overlay.fill(QColor(0, 0, 0, 0));
    QImage screen(184, 71, QImage::Format_RGB32);
    for (auto _ : state) {
        QImage copy = area.copy();
        QPainter p(&copy);
        p.setPen(QColor(255, 255, 0));
        for (int i = 0; i < 20; ++i) {
            const int a = 40 + i * 5, b = 30 + i * 6;
            p.drawLine(a, 0, a, 10);
            p.drawLine(a, 10, b, 30);
            p.drawLine(b, 30, b, 71);
        }
        p.drawImage(0, 0, overlay);
        p.end();
        QPainter s(&screen);
        s.drawImage(0, 0, copy);
        s.end();
        benchmark::DoNotOptimize(screen.constBits());
    }
}
BENCHMARK(BM_QtZorv14BandDisplayUpdate)->Unit(benchmark::kMicrosecond);

} // namespace
