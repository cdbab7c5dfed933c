// A 1,000-row list of number fields in a 600 x 400 scrolling area with a title strip, ruler,
// list column and both bars: a one-line scroll (pixel move and strip redraw) against a full
// redraw of the window, each also as a fraction of one 60 Hz frame.
#include "app/platform/gdi.h"
#include "platform/gui/application.h"
#include "platform/gui/draw_surface.h"
#include "viewengine/draw/surface_device.h"
#include "viewengine/editor_content.h"
#include "viewengine/scroll_areas.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace mizar;
using namespace mizar::view;

namespace {

// The list is 16,000 pixels high, and the 400-pixel window can show only about 25 rows of it.
constexpr int kRows = 1000, kPitch = 16, kBodyWidth = 900, kWidth = 600, kHeight = 400;

// Draws only the rows that meet the clip, so a narrow strip costs few strings. With y at -4000 and
// a clip from 0 to 400, first is 250 and last is 275. The clamps keep the range inside the list
// when the clip reaches past either end.
void draw_numbers(SpecEntry*, int32_t x, int32_t y, uint8_t*) {
    if (!Port().drawing) return;
    const int32_t first = std::max<int32_t>(0, (Port().clip_top - y) / kPitch);
    const int32_t last = std::min<int32_t>(kRows - 1, (Port().clip_bottom - y) / kPitch);
    char text[16];
    for (int32_t r = first; r <= last; ++r) {
        std::snprintf(text, sizeof text, "%d", int(r + 1));
        app::DrawString(x + 2, y + r * kPitch + 1, text);
    }
}
void draw_ruler(SpecEntry*, int32_t x, int32_t y, uint8_t*) {
    if (!Port().drawing) return;
    // A tick stands every 25 pixels, with a long one at each multiple of 100. Offset and length
    // add up to 18 in both cases, so the ticks share a lower end.
    for (int32_t mx = 0; mx < kBodyWidth; mx += 25)
        app::DrawVLine(x + mx, y + (mx % 100 ? 12 : 4), mx % 100 ? 6 : 14);
}

// The spec entries hold addresses of one another and of c and data, so a fixture must stay where
// it was built and must not be copied or moved.
struct Fixture {
    std::vector<uint8_t> data = std::vector<uint8_t>(kRows * 4);
    std::array<uint8_t, kContentSize> c{};
    std::unique_ptr<gui::DrawSurface> surface;
    // Declared after the surface it draws on, so it is destroyed first.
    std::unique_ptr<SurfaceDevice> device;
    SpecEntry fields[3], cells[3], row_list, column, list_column, ruler, area;

    Fixture() {
        static int argc = 1;
        static char name[] = "bench_scroll_areas";
        static char* argv[] = {name, nullptr};
        // Must be set before the GUI starts. The final 0 keeps a platform the caller has already
        // chosen.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        gui::GuiStartup(argc, argv);
        surface = std::make_unique<gui::DrawSurface>(kWidth, kHeight);
        device = std::make_unique<SurfaceDevice>(*surface);
        app::ResetGdi();
        app::SetGdiDevice(device.get());
        app::InitFonts();
        // The remainder keeps each byte within the fields' maximum of 127.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i % 128);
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
        // Pitch is the step on screen and stride the step in data: row 250 lies 4,000 pixels down
        // and starts at byte 1,000.
        column.width = kBodyWidth, column.height = kRows * kPitch, column.pitch = kPitch, column.stride = 4;
        list_column.kind = kSpecProcedure;
        list_column.op2 = SpecOperand::Of(draw_numbers);
        ruler.kind = kSpecProcedure;
        ruler.op2 = SpecOperand::Of(draw_ruler);
        SetContentU16(c.data(), content::kWidth, kWidth);
        SetContentU16(c.data(), content::kHeight, kHeight);
        SetContentU32(c.data(), content::kFlags,
                      area::kHBar | area::kVBar | area::kListColumn | area::kTitleStrip | area::kProcessed);
        SetContentU16(c.data(), content::kListColumnWidth, 40);
        SetContentU16(c.data(), content::kRulerHeight, 20);
        SetContentU32(c.data(), content::kRulerSpec, ContentRef(&ruler));
        SetContentU32(c.data(), content::kListSpec, ContentRef(&list_column));
        area.kind = kSpecScrollArea;
        area.op1 = SpecOperand::Of(&column);
        area.area_content = c.data();
        ResetPortLayer();
        ResetWalk();
        PortLayer().window_current = true;
        PortSetPanelRect(RectRecord{0, 0, kWidth, kHeight});
        PortResetClip();
        Port().root = &area;
        // Leaves a complete picture on the surface before any benchmark runs.
        FullRedraw();
    }
    // Clears the whole surface and marks all parts before the walk, so BM_FullRedraw times the
    // fill as well.
    void FullRedraw() {
        surface->Fill(gui::Rect{0, 0, kWidth, kHeight}, 0xFFFFFF);
        RedrawParts() = kPartsFull;
        SpecRedrawAll();
    }
};

// Both benchmarks share this one fixture and its scroll position, which is why each sets the
// position itself before timing.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// One op is one scroll or one redraw; the counter gives its share of a 16.7 ms frame.
void frame_counter(benchmark::State& state) {
    // The rate flag divides by the elapsed time and the invert flag turns the result over, leaving
    // seconds per operation times 60. An operation of 1 ms reads as 0.06.
    state.counters["of_60Hz_frame"] = benchmark::Counter(
        double(state.iterations()) / 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_OneLineScroll(benchmark::State& state) {
    Fixture& f = fixture();
    SetContentU32(f.c.data(), content::kVPosition, 4000);
    // A scroll moves pixels that are already there, so the surface must first match the new
    // position.
    f.FullRedraw();
    int32_t step = kPitch;
    for (auto _ : state) {
        SpecScrollVertTo(1, step, f.c.data());
        // Turning the direction each time keeps the view near its starting row, away from the ends
        // of the list.
        step = -step;
    }
    frame_counter(state);
}
BENCHMARK(BM_OneLineScroll);

void BM_FullRedraw(benchmark::State& state) {
    Fixture& f = fixture();
    SetContentU32(f.c.data(), content::kVPosition, 4000);
    for (auto _ : state)
        f.FullRedraw();
    frame_counter(state);
}
BENCHMARK(BM_FullRedraw);

} // namespace

BENCHMARK_MAIN();
