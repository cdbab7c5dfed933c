// A rubber band over an object area of 2,000 objects (50 x 40 grid of 30 x 20 boxes): one band
// step that toggles a column of objects, each redrawn as a framed box on a drawing surface,
// against one 60 Hz frame.
#include "app/platform/gdi.h"
#include "platform/gui/application.h"
#include "platform/gui/draw_surface.h"
#include "viewengine/draw/surface_device.h"
#include "viewengine/object_areas.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace mizar;
using namespace mizar::view;

namespace {

constexpr int kColumns = 50, kRows = 40, kWidth = 1000, kHeight = 800;

struct Fixture {
    std::vector<AreaObject> objects;
    std::vector<AreaObject*> list;
    ObjectAreaTable table;
    ObjectAreaView view;
    std::unique_ptr<gui::DrawSurface> surface;
    std::unique_ptr<SurfaceDevice> device;

    Fixture() {
        static int argc = 1;
        static char name[] = "bench_object_areas";
        static char* argv[] = {name, nullptr};
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        gui::GuiStartup(argc, argv);
        surface = std::make_unique<gui::DrawSurface>(kWidth, kHeight);
        device = std::make_unique<SurfaceDevice>(*surface);
        app::ResetGdi();
        app::SetGdiDevice(device.get());
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c)
                objects.push_back(
                    AreaObject{0, int16_t(10 + c * 40), int16_t(10 + r * 30), 30, 20, int16_t(r % 3)});
        for (AreaObject& o : objects)
            list.push_back(&o);
        table.owner = this;
        table.list = [](void* owner, AreaObject* const** end) -> AreaObject* const* {
            Fixture* f = static_cast<Fixture*>(owner);
            *end = f->list.data() + f->list.size();
            return f->list.data();
        };
        table.draw_one = [](void*, const ObjectAreaView& v, AreaObject* o) {
            const int32_t x = v.origin_x - v.scroll_x + o->x, y = v.origin_y - v.scroll_y + o->y;
            if (o->selection > 0)
                app::InvertBox(x, y, o->width, o->height);
            else
                app::FrameBox(x, y, o->width, o->height);
        };
        view.table = &table;
        view.width = kWidth, view.height = kHeight;
    }
};

// One op is one band step; the counter gives its share of a 16.7 ms frame.
void BM_RubberBandStep2000(benchmark::State& state) {
    static Fixture f;
    ObjectAreaState s;
    s.view = &f.view;
    ObjectAreas().band_old = {};
    // The band's right edge crosses one column of 40 objects each step, forth and back.
    const ObjRect narrow{0, 0, 1000 - 45, 1200}, wide{0, 0, 1000 - 15, 1200};
    bool grow = true;
    int64_t toggled = 0;
    for (auto _ : state) {
        toggled += SpecRubberBandStep(&s, grow ? wide : narrow);
        grow = !grow;
    }
    state.counters["objects_toggled_per_step"] = double(toggled) / double(state.iterations());
    state.counters["of_60Hz_frame"] = benchmark::Counter(
        double(state.iterations()) / 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RubberBandStep2000);

} // namespace
