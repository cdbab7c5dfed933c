// A panel of 1,000 rows of number fields: the full redraw into a back buffer, and the hit test
// that runs on every mouse move.
#include "app/platform/gdi.h"
#include "platform/gui/application.h"
#include "platform/gui/draw_surface.h"
#include "viewengine/draw/surface_device.h"
#include "viewengine/hit_test.h"
#include "viewengine/spec.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace mizar;
using namespace mizar::view;

namespace {

constexpr int kRows = 1000, kPitch = 12, kWidth = 400, kHeight = kRows * kPitch;

struct Fixture {
    std::vector<uint8_t> data = std::vector<uint8_t>(kRows * 4);
    std::unique_ptr<gui::DrawSurface> surface;
    std::unique_ptr<SurfaceDevice> device;
    SpecEntry fields[3];
    SpecEntry cells[3];
    SpecEntry row_list, column;

    Fixture() {
        static int argc = 1;
        static char name[] = "bench_viewengine";
        static char* argv[] = {name, nullptr};
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        gui::GuiStartup(argc, argv);
        surface = std::make_unique<gui::DrawSurface>(kWidth, kHeight);
        device = std::make_unique<SurfaceDevice>(*surface);
        app::ResetGdi();
        app::SetGdiDevice(device.get());
        app::InitFonts();
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i % 128);
        // Each row: three number fields side by side over bytes 0-2 of its 4-byte record.
        for (int i = 0; i < 3; ++i) {
            fields[i].kind = kSpecNumber;
            fields[i].maximum = 127;
            cells[i].kind = kSpecSingle;
            cells[i].op1 = SpecOperand::Of(&fields[i]);
            cells[i].op2 = i;
            cells[i].x = int16_t(10 + i * 60), cells[i].width = 50, cells[i].height = kPitch;
        }
        row_list.kind = kSpecList;
        row_list.op1 = SpecOperand::Of(cells);
        row_list.count = 3;
        column.kind = kSpecColumn | kSpecAbsoluteData;
        column.op1 = SpecOperand::Of(&row_list);
        column.op2 = SpecOperand::Of(data.data());
        column.width = kWidth, column.height = kHeight, column.pitch = kPitch, column.stride = 4;
        ResetPortLayer();
        ResetWalk();
        ResetHits();
        PortLayer().window_current = true;
        PortSetPanelRect(RectRecord{0, 0, kWidth, kHeight});
        PortResetClip();
        Port().root = &column;
        Hits().no_reuse = true;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_FullRedraw1000Rows(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        SpecRedrawAll();
        benchmark::DoNotOptimize(f.surface->Pixel(10, 10));
    }
    state.SetItemsProcessed(state.iterations() * kRows * 3);
}
BENCHMARK(BM_FullRedraw1000Rows)->Unit(benchmark::kMicrosecond);

void BM_HitTestPerMouseMove(benchmark::State& state) {
    fixture();
    int32_t y = 0;
    for (auto _ : state) {
        // The mouse moves down the panel a few pixels at a time.
        y = (y + 7) % kHeight;
        benchmark::DoNotOptimize(SpecHitTestAtPoint(75, y));
    }
}
BENCHMARK(BM_HitTestPerMouseMove)->Unit(benchmark::kMicrosecond);

} // namespace
