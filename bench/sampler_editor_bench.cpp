// The instrument editor's list of 1,000 zones (every tenth open, under the default view mask) and
// 100 groups drawn on an offscreen window surface of 824 x 600, beside a plain QPainter fill of
// the same area; and the list measured alone, as every click's hit test needs it. The key map
// rebuilt after one edit of 10,000 zones is bench_sampler's BM_KeyMapRebuildAfterEdit.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "platform/gui/application.h"
#include "platform/gui/draw_surface.h"
#include "sampler/instrument.h"
#include "sampler/sampler_prefs.h"
#include "sampler/sampler_state.h"
#include "sampler/windows/instrument_editor_window.h"
#include "viewengine/draw/port.h"
#include "viewengine/draw/surface_device.h"

// Qt after the program's headers: its keyword macros clash with their names.
#include <QImage>
#include <QPainter>

using namespace mizar;
using namespace mizar::sampler;

namespace {

// Shared by all three benchmarks, so the list and the plain fill work at the same width.
constexpr int kZones = 1000, kGroups = 100, kWidth = 824, kHeight = 600;

struct Fixture {
    // The device is built on the surface, so it is declared after it: members are destroyed in
    // reverse order, and the device goes before the surface under it.
    std::unique_ptr<gui::DrawSurface> surface;
    std::unique_ptr<view::SurfaceDevice> device;
    SamplerInstrument* in = nullptr;

    Fixture() {
        // Static, because Qt's application object keeps referring to argc and argv after the call
        // that receives them has returned.
        static int argc = 1;
        static char name[] = "bench_sampler_editor";
        static char* argv[] = {name, nullptr};
        // The last argument, 0, keeps a platform already chosen in the environment. This has to
        // come before GuiStartup, since Qt reads the variable when the application is created.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        gui::GuiStartup(argc, argv);
        app::AlertTestAnswers({});
        Sampler().prefs.editor_view_mask = kSamplerViewMaskDefault;
        in = SamplerInstrumentConstruct(true);
        SamplerSample* s = SamplerSampleConstruct(nullptr, nullptr);
        s->SetName("a sample with a long name.wav");
        s->set_u32(sample::kFrames, 48000);
        s->set_u32(sample::kRate, 48000);
        s->set_u32(sample::kBits, 16);
        s->set_u32(sample::kChannels, 1);
        s->set_u32(sample::kFileType, kFileTypeWave);
        SamplerInstrumentAddObject(in, s, true);
        for (int i = 0; i < kGroups; ++i) {
            SamplerGroup* g = SamplerGroupConstruct(i, nullptr);
            // Opens groups 0, 10, 20 and so on, ten of the 100. The zones below follow the same
            // rule, which gives 100 open ones of 1,000.
            if (i % 10 == 0) g->add_flags(kFlagOpen);
            SamplerInstrumentAddObject(in, g, false);
        }
        for (int i = 0; i < kZones; ++i) {
            SamplerZone* z = SamplerZoneConstruct(i, nullptr);
            // Each zone covers a single key, and the keys repeat every 128 zones: zone 130 lands
            // on key 2.
            z->set_u8(zone::kKeyLow, uint8_t(i % 128));
            z->set_u8(zone::kKeyHigh, uint8_t(i % 128));
            z->set_u32(zone::kSampleEnd, 48000);
            z->sample = s;
            if (i % 10 == 0) z->add_flags(kFlagOpen);
            SamplerInstrumentAddObject(in, z, false);
        }
        surface = std::make_unique<gui::DrawSurface>(kWidth, kHeight);
        device = std::make_unique<view::SurfaceDevice>(*surface);
        // The two resets come before the device, fonts and port state are set, so that they cannot
        // wipe out what the following lines put in place.
        app::ResetGdi();
        view::ResetPortLayer();
        app::SetGdiDevice(device.get());
        app::InitFonts();
        view::PortLayer().window_current = true;
        view::PortSetPanelRect(view::RectRecord{0, 0, kWidth, kHeight});
        view::PortResetClip();
        view::Port().drawing = 1;
    }
};

Fixture& fixture() {
    // One fixture serves all the benchmarks, since the GUI start and the drawing state it sets up
    // belong to the whole process. It is built before a timing loop begins, so its cost is not
    // measured.
    static Fixture f;
    return f;
}

void BM_DrawList1000Zones(benchmark::State& state) {
    Fixture& f = fixture();
    int32_t height = 0;
    for (auto _ : state)
        height = InstrumentEditorDrawList(f.in, kWidth, kHeight, 0, true);
    // The height returned by the last pass is reported as well, so a change in the list's layout
    // shows up beside a change in its time.
    state.counters["list_height"] = height;
}
BENCHMARK(BM_DrawList1000Zones)->Unit(benchmark::kMicrosecond);

// Makes the same call as the drawing benchmark but with false as the last argument, so the
// difference between the two times is the cost of the drawing itself.
void BM_MeasureList1000Zones(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(InstrumentEditorDrawList(f.in, kWidth, kHeight, 0, false));
}
BENCHMARK(BM_MeasureList1000Zones)->Unit(benchmark::kMicrosecond);

void BM_PlainFillQPainter(benchmark::State& state) {
    // Called for its side effect: Qt has to be started before the painter is used.
    fixture();
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&image);
        // Fills from row 178 to the bottom, 824 x 422 pixels. Opening and ending the painter is
        // inside the loop and counts towards the time.
        p.fillRect(0, 178, kWidth, kHeight - 178, QColor(0xF4, 0xF4, 0xF4));
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PlainFillQPainter)->Unit(benchmark::kMicrosecond);

} // namespace
