// The panel services modules use on their pages: a value set as the user would set it, the
// current value object and its offset, hidden entries and the minimum clamp, as the host table
// hands them out.
#include "hardware/windows/panel_services_view.h"

#include <gtest/gtest.h>

#include "hardware/surface/surface.h"
#include "hardware/windows/device_window_view.h"
#include "viewengine/draw/port.h"
#include "viewengine/spec.h"
#include "viewengine/value_editing.h"

using namespace mizar;
using namespace mizar::hardware::surface;

namespace {

view::SpecEntry field(int32_t minimum, int32_t maximum) {
    view::SpecEntry e;
    e.kind = view::kSpecNumber;
    e.minimum = minimum;
    e.maximum = maximum;
    e.bit_count_minus_one = 7;
    return e;
}

int32_t refuse_edits(int phase) {
    return phase == 3 ? 1 : 0;
}

TEST(PanelServicesView, ValuesSetAsTheUserWouldAndTheCurrentObject) {
    view::ResetValueEditing();
    InstallSurfaceWindowViews();
    uint8_t panel[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    SetSurfacePanelDataStart(panel);
    view::SpecEntry e = field(0, 100);
    SurfaceValueReference r{0, &e, 5, 10, 20, 30, 12};
    view::SpecEntry other = field(0, 10);
    view::Port().tracked = &other;
    EXPECT_EQ(SetPanelValueAsUser(&r, 1, 42), 1);
    EXPECT_EQ(panel[5], 42);
    EXPECT_EQ(view::Port().tracked, &other) << "the drawing state is restored";
    EXPECT_EQ(SetPanelValueAsUser(&r, 1, 42), 0) << "unchanged";
    // An after-edit action that refuses the change, unless bit 1 leaves it out.
    view::ValueEditing().edit_hook = &refuse_edits;
    EXPECT_EQ(SetPanelValueAsUser(&r, 1, 50), 0);
    EXPECT_EQ(SetPanelValueAsUser(&r, 3, 50), 1);
    EXPECT_EQ(panel[5], 50);
    EXPECT_EQ(view::ValueEditing().edit_hook, &refuse_edits);
    view::ValueEditing().edit_hook = nullptr;

    // The current value object's offset in the panel data, and the clamp to a minimum.
    view::Port().tracked = &e;
    view::Port().value_data = panel + 3;
    int32_t bit = -1;
    EXPECT_EQ(CurrentValueOffset(&bit), 3);
    EXPECT_EQ(bit, 0);
    EXPECT_EQ(ClampToMinimum(5, 2), 0);
    EXPECT_EQ(ClampToMinimum(1, 9), 1);
    EXPECT_EQ(panel[3], 9);
    view::Port().value = 77;
    auto word = reinterpret_cast<int32_t (*)()>(SurfaceHostTable[HostSlot(291)]);
    EXPECT_EQ(word(), 77);
    auto clear = reinterpret_cast<int32_t (*)()>(SurfaceHostTable[HostSlot(312)]);
    EXPECT_EQ(clear(), 0);
    EXPECT_EQ(view::Port().tracked, nullptr);

    // Hiding and showing an entry.
    auto hide =
        reinterpret_cast<view::SpecEntry* (*)(view::SpecEntry*, int32_t)>(SurfaceHostTable[HostSlot(248)]);
    EXPECT_EQ(hide(&e, 0), &e);
    EXPECT_TRUE(e.kind & view::kSpecHidden);
    hide(&e, 1);
    EXPECT_FALSE(e.kind & view::kSpecHidden);
    EXPECT_EQ(e.kind, view::kSpecNumber);
    SetSurfacePanelDataStart(nullptr);
}

} // namespace
