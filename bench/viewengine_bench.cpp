// A panel of 1,000 rows of number fields: the full redraw into a back buffer, and the hit test
// that runs on every mouse move; and 1,000 rows of widgets (slider, bar, popup field, check box).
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

// Both panels are trees of SpecEntry records: a column repeats a row list, whose cells place
// number fields or widgets and say which byte of the row's record each one shows. Fixture starts
// the application, sets up the drawing state and makes the number column the root of the global
// port. Redraw and hit test take no panel argument but work on that root. The widget benchmark
// therefore swaps in its own column and puts the number column back at the end.
constexpr int kRows = 1000, kPitch = 12, kWidth = 400, kHeight = kRows * kPitch;

// The entries hold the addresses of their neighbours and of the data, so a copied or moved Fixture
// would still refer to the old one. It is built once, in fixture(), and stays there.
struct Fixture {
    std::vector<uint8_t> data = std::vector<uint8_t>(kRows * 4);
    // Declared before the device that draws on it, so that the device is destroyed first.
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
            // The offset of the shown byte within the row's record: cell 1 shows byte 1 and stands
            // at x = 70.
            cells[i].op2 = i;
            cells[i].x = int16_t(10 + i * 60), cells[i].width = 50, cells[i].height = kPitch;
        }
        row_list.kind = kSpecList;
        row_list.op1 = SpecOperand::Of(cells);
        row_list.count = 3;
        column.kind = kSpecColumn | kSpecAbsoluteData;
        column.op1 = SpecOperand::Of(&row_list);
        column.op2 = SpecOperand::Of(data.data());
        // The pitch counts pixels and the stride counts bytes: row 500 is at y = 6000 and reads
        // its record from byte 2000.
        column.width = kWidth, column.height = kHeight, column.pitch = kPitch, column.stride = 4;
        // The resets come before the panel rectangle, clip and root are set, so they cannot wipe
        // them.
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

// Built at the first call and shared afterwards; any benchmark may be the first, as a filter can
// leave out the others, so each one calls it.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Each row's record: popup value (byte 0), switch byte (1), bar value (2), then a slider record
// (range, knob, position) whose position starts at byte 10.
constexpr int kWidgetStride = 16;
// Like Fixture, it points into itself and must stay where it was built.
struct WidgetRows {
    std::vector<uint8_t> data = std::vector<uint8_t>(kRows * kWidgetStride);
    SpecEntry slider, bar, popup, check;
    SpecEntry cells[4];
    SpecEntry row_list, column;

    WidgetRows() {
        // The fixture has to exist first: its constructor resets the drawing state and sets the
        // root, which would undo a root chosen earlier.
        fixture();
        for (int r = 0; r < kRows; ++r) {
            uint8_t* row = &data[size_t(r * kWidgetStride)];
            // The remainders keep each value within its widget's limits: 0 to 2 for the popup, 0
            // or 1 for the switch, 0 to 100 for the bar.
            row[0] = uint8_t(r % 3);
            row[1] = uint8_t(r & 1);
            row[2] = uint8_t(r % 101);
            row[4] = 100; // range
            row[8] = 20;  // knob
            row[10] = uint8_t(r % 100);
        }
        slider.kind = kSpecHSlider;
        bar.kind = kSpecBar;
        bar.maximum = 100;
        bar.format = 255;
        bar.bar_width = 80;
        bar.bar_length = kPitch - 2;
        bar.reference = 50;
        bar.track_flags = 0xA00;
        // Three names for the popup values 0, 1 and 2, matching its maximum of 2; static, so the
        // text outlives the constructor.
        static const char names[] = "\0Off\0Mono\0Stereo";
        popup.kind = kSpecPopup;
        popup.maximum = 2;
        popup.names = SpecOperand::Text(names);
        popup.name_width = 8;
        popup.popup_flags = kPopupMark;
        check.kind = kSpecBitSwitch;
        check.switch_style = kSwitchCheckBox | 1;
        check.mask = 1;
        SpecEntry* objects[4] = {&slider, &bar, &popup, &check};
        // The cells leave gaps and do not overlap: the slider ends at 110 and the bar starts at
        // 120, and the check box ends at 360 of the 400 pixels.
        const int16_t xs[4] = {10, 120, 210, 300}, ws[4] = {100, 80, 80, 60};
        // In the order of objects, not of the bytes. The slider is given the offset of its
        // position, 10, so its knob and range lie 2 and 6 bytes before that.
        const int32_t offsets[4] = {10, 2, 0, 1};
        for (int i = 0; i < 4; ++i) {
            cells[i].kind = kSpecSingle;
            cells[i].op1 = SpecOperand::Of(objects[i]);
            cells[i].op2 = offsets[i];
            cells[i].x = xs[i], cells[i].width = ws[i], cells[i].height = kPitch;
        }
        row_list.kind = kSpecList;
        row_list.op1 = SpecOperand::Of(cells);
        row_list.count = 4;
        column.kind = kSpecColumn | kSpecAbsoluteData;
        column.op1 = SpecOperand::Of(&row_list);
        column.op2 = SpecOperand::Of(data.data());
        column.width = kWidth, column.height = kHeight, column.pitch = kPitch, column.stride = kWidgetStride;
    }
};

void BM_FullRedraw1000Rows(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        SpecRedrawAll();
        benchmark::DoNotOptimize(f.surface->Pixel(10, 10));
    }
    // An item is one field, so a redraw counts 3,000.
    state.SetItemsProcessed(state.iterations() * kRows * 3);
}
BENCHMARK(BM_FullRedraw1000Rows)->Unit(benchmark::kMicrosecond);

void BM_HitTestPerMouseMove(benchmark::State& state) {
    fixture();
    int32_t y = 0;
    for (auto _ : state) {
        // The mouse moves down the panel a few pixels at a time.
        y = (y + 7) % kHeight;
        // x = 75 falls in the second field, which spans 70 to 119. Steps of 7 are smaller than the
        // 12-pixel pitch, so no row is skipped on the way down.
        benchmark::DoNotOptimize(SpecHitTestAtPoint(75, y));
    }
}
BENCHMARK(BM_HitTestPerMouseMove)->Unit(benchmark::kMicrosecond);

void BM_FullRedraw1000WidgetRows(benchmark::State& state) {
    Fixture& f = fixture();
    static WidgetRows rows;
    // The root is shared by the whole process; without putting it back, a later hit test or redraw
    // of the number rows would work on the widgets instead.
    SpecEntry* const numbers = Port().root;
    Port().root = &rows.column;
    for (auto _ : state) {
        SpecRedrawAll();
        benchmark::DoNotOptimize(f.surface->Pixel(10, 10));
    }
    Port().root = numbers;
    // Four widgets to a row, so a redraw counts 4,000 items against 3,000 for the number fields.
    state.SetItemsProcessed(state.iterations() * kRows * 4);
}
BENCHMARK(BM_FullRedraw1000WidgetRows)->Unit(benchmark::kMicrosecond);

} // namespace
