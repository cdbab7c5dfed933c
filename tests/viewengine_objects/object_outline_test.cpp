// The drag outline and the rubber band drawn in XOR through the drawing layer: visible while the
// mouse moves, gone without a trace once the button is let go.
#include "app/platform/gdi.h"
#include "platform/gui/application.h"
#include "platform/gui/draw_surface.h"
#include "viewengine/draw/surface_device.h"
#include "viewengine/object_areas.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace mizar;
using namespace mizar::view;

namespace {

constexpr int kW = 300, kH = 200;

// A white surface that receives the drawing while this object lives. The device draws on the
// surface and is declared after it, so it is destroyed first.
struct Surface {
    std::unique_ptr<gui::DrawSurface> surface;
    std::unique_ptr<SurfaceDevice> device;
    Surface() {
        static char arg0[] = "viewengine_objects_tests";
        static char* argv[] = {arg0, nullptr};
        gui::GuiStartup(1, argv);
        surface = std::make_unique<gui::DrawSurface>(kW, kH, 0xFFFFFF);
        device = std::make_unique<SurfaceDevice>(*surface);
        app::ResetGdi();
        app::SetGdiDevice(device.get());
    }
    // Runs before the members are destroyed, so the drawing layer is not left pointing at a dead
    // device.
    ~Surface() { app::SetGdiDevice(nullptr); }
    // Counts pixels that differ from the white fill, ignoring the top byte. An untouched surface
    // gives 0, so anything the XOR fails to remove shows up as a count.
    int Dark() const {
        int n = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                n += (surface->Pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
        return n;
    }
};

struct Steps {
    std::vector<std::pair<int32_t, int32_t>> moves;
    size_t at = 0;
    Surface* s = nullptr;
    std::vector<int> dark; // dark pixels seen before each step
};

AreaMouse MouseOf(Steps* steps) {
    AreaMouse m;
    m.ctx = steps;
    m.still_held = [](void*) { return true; };
    m.next = [](void* c, int32_t* x, int32_t* y) {
        Steps* st = static_cast<Steps*>(c);
        // Measured on entry, before the position is handed out, and also on the last call that
        // returns false. Three moves therefore give four counts, the first taken before any
        // outline exists.
        st->dark.push_back(st->s->Dark());
        if (st->at >= st->moves.size()) return false;
        *x = st->moves[st->at].first, *y = st->moves[st->at].second;
        ++st->at;
        return true;
    };
    return m;
}

// One selected object in an area whose table sets only the list routine. The table and the list
// hold addresses inside this struct, so it must not be copied or moved.
struct OneObject {
    AreaObject object{1, 20, 20, 40, 30, 0};
    AreaObject* list[1] = {&object};
    ObjectAreaTable table;
    ObjectAreaView view;
    OneObject() {
        table.owner = this;
        table.list = [](void* owner, AreaObject* const** end) -> AreaObject* const* {
            OneObject* o = static_cast<OneObject*>(owner);
            *end = o->list + 1;
            return o->list;
        };
        view.table = &table;
        view.width = kW, view.height = kH;
    }
};

TEST(ObjectAreaOutline, XorOutlineShowsWhileDraggingAndLeavesNoTrace) {
    Surface s;
    // With no xor_outline hook set, the outline goes through the drawing layer onto the surface,
    // where Dark can see it.
    ObjectAreaHooks() = {};
    OneObject one;
    AreaWindow w{kObjectWindowType, &one.view, 0, 0, kW, kH};
    Steps steps;
    steps.s = &s;
    steps.moves = {{40, 40}, {80, 60}, {120, 90}};
    SpecDragObjectAcrossWindows(&w, {&w}, 25, 25, MouseOf(&steps), 0);
    ASSERT_EQ(steps.dark.size(), 4u);
    EXPECT_EQ(steps.dark[0], 0);
    for (size_t i = 1; i < 4; ++i)
        EXPECT_GT(steps.dark[i], 100) << "outline shown after move " << i;
    EXPECT_EQ(s.Dark(), 0);
    EXPECT_EQ(one.object.x, 20); // no drop routine: the objects stay where they were
}

TEST(ObjectAreaOutline, RubberBandIsDrawnAndRemoved) {
    Surface s;
    ObjectAreaHooks() = {};
    OneObject one;
    // The record starts out selected for the drag test; cleared here so that the final check
    // proves the band selected it. The band from (10, 10) to (100, 100) covers its 20 to 60 by 20
    // to 50.
    one.object.selection = 0;
    Steps steps;
    steps.s = &s;
    steps.moves = {{100, 100}, {150, 120}};
    SpecAreaClick(&one.view, 10, 10, MouseOf(&steps));
    EXPECT_GT(steps.dark[1], 100);
    EXPECT_GT(steps.dark[2], 100);
    EXPECT_EQ(s.Dark(), 0);
    EXPECT_EQ(one.object.selection, 1);
}

} // namespace
