// The part box: a whole redraw of all eighteen groups (every glyph, the selections, the frame) into
// a 400 x 900 surface, and the layout a click measures against, beside the 30 ms update cycle.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "app/platform/gdi.h"
#include "platform/gui/application.h"
#include "platform/gui/draw_surface.h"
#include "score/fontdata/score_font_blocks.h"
#include "score/layout/score_fonts.h"
#include "score/window/score_palettes.h"
#include "viewengine/draw/surface_device.h"

using namespace mizar;
using namespace mizar::score;

namespace {

void start() {
    static bool done = false;
    if (done) return;
    static int argc = 1;
    static char name[] = "bench_score_partbox";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    gui::GuiStartup(argc, argv);
    ResetScoreGlyphState();
    InitScoreFontTables(ScoreFontBlockTable());
    InitScorePalettes();
    done = true;
}

void BM_PartBoxRedraw(benchmark::State& state) {
    start();
    gui::DrawSurface surface(400, 900, 0xFFFFFF);
    view::SurfaceDevice device(surface);
    app::ResetGdi();
    app::SetGdiDevice(&device);
    PartBoxState box;
    box.view_flags = kPaletteFixedOrderShown;
    size_t cells = 0;
    for (auto _ : state)
        cells = DrawPartBox(box, 0, 0, 400, 900).size();
    app::SetGdiDevice(nullptr);
    state.counters["cells"] = double(cells);
}
BENCHMARK(BM_PartBoxRedraw)->Unit(benchmark::kMicrosecond);

void BM_PartBoxClickLayout(benchmark::State& state) {
    start();
    PartBoxState box;
    for (auto _ : state)
        benchmark::DoNotOptimize(LayoutPartBox(box, 0, 0, 400, 900));
}
BENCHMARK(BM_PartBoxClickLayout)->Unit(benchmark::kMicrosecond);

} // namespace
