// Switchable areas and value lists in the walker.
#include "view_fixture.h"
#include "viewengine/hit_test.h"
#include "viewengine/spec.h"

#include <array>
#include <vector>

using namespace mizar::view;

namespace {

SpecEntry Number(int32_t minimum, int32_t maximum) {
    SpecEntry e;
    e.kind = kSpecNumber;
    e.minimum = minimum;
    e.maximum = maximum;
    return e;
}

struct Seen {
    int32_t y, value;
};
std::vector<Seen>& seen() {
    static std::vector<Seen> s;
    return s;
}
void note_value(SpecEntry* e, int32_t, int32_t y, uint8_t* data) {
    seen().push_back({y, SpecGetValue(e, data)});
}

SpecEntry* overlay_seen = nullptr;
void note_overlay(SpecEntry*, int32_t, int32_t, uint8_t*) {
    overlay_seen = Port().overlay_group;
}

class AreaGroupTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        ResetPanel();
        overlay_seen = nullptr;
        seen().clear();
    }
};

// An area holding a number field, and beside it a second list with a number field and a
// procedure that notes the overlay group.
struct Switchable {
    std::array<uint8_t, 8> data{};
    SpecEntry area_field = Number(0, 127), side_field = Number(0, 127), probe;
    SpecEntry area, side[2], side_list, group;
    Switchable() {
        data[0] = 88;
        data[1] = 5;
        area = Single(10, 10, 60, 20, &area_field);
        side[0] = Single(100, 10, 40, 14, &side_field);
        side[0].op2 = 1;
        probe.kind = kSpecProcedure;
        probe.op2 = SpecOperand::Of(note_overlay);
        side[1] = probe;
        side_list.kind = kSpecList;
        side_list.op1 = SpecOperand::Of(side);
        side_list.count = 2;
        group.kind = 151;
        group.op1 = SpecOperand::Of(&area);
        group.op2 = SpecOperand::Of(&side_list);
    }
    void Root() {
        Port().root = &group;
        Walk().root_data = data.data();
    }
};

} // namespace

TEST_F(AreaGroupTest, ActiveSwitchableAreaDrawsAndIsHit) {
    Switchable s;
    s.group.flags = 1;
    s.area.kind |= 0x6000; // left over from an inactive state: cleared again
    s.Root();
    SpecRedrawAll();
    EXPECT_EQ(s.area.kind & 0x6000, 0);
    EXPECT_GT(ink_count(10, 10, 70, 30), 0);
    EXPECT_GT(ink_count(100, 10, 140, 24), 0);
    EXPECT_EQ(overlay_seen, &s.group);
    EXPECT_EQ(Port().overlay_group, nullptr); // only while the group is walked

    ASSERT_TRUE(SpecHitTestAtPoint(69, 29)); // the area's bottom-right edge pixel
    EXPECT_EQ(Port().tracked, &s.area_field);
    EXPECT_EQ(Hits().hit.overlay_group, &s.group);
    ASSERT_TRUE(SpecHitTestAtPoint(100, 10));
    EXPECT_EQ(Port().tracked, &s.side_field);

    Hits().no_reuse = true;
    Hits().ignore_overlays = true;
    EXPECT_FALSE(SpecHitTestAtPoint(20, 20));
    ASSERT_TRUE(SpecHitTestAtPoint(100, 10));
    EXPECT_EQ(Port().tracked, &s.side_field);
}

TEST_F(AreaGroupTest, InactiveSwitchableAreaIsDrawnDimmedAndNeverHit) {
    Switchable active;
    active.group.flags = 1;
    active.Root();
    SpecRedrawAll();
    const int plain = ink_count(10, 10, 70, 30);

    Switchable s;
    s.Root();
    surface->Fill(mizar::gui::Rect{0, 0, 320, 240}, kWhite);
    SpecRedrawAll();
    EXPECT_EQ(s.area.kind & 0x6000, 0x6000);
    // The grey pattern whitens every other pixel of the field's ink.
    const int dimmed = ink_count(10, 10, 70, 30);
    EXPECT_GT(dimmed, 0);
    EXPECT_LT(dimmed, plain);
    EXPECT_GT(ink_count(100, 10, 140, 24), 0);

    EXPECT_FALSE(SpecHitTestAtPoint(20, 20));
    ASSERT_TRUE(SpecHitTestAtPoint(120, 15)); // the second list still answers
    EXPECT_EQ(Port().tracked, &s.side_field);
}

TEST_F(AreaGroupTest, ValueListDrawsALinePerValueDownToTheClipAndKeepsTheValue) {
    std::array<uint8_t, 4> data{3, 0, 0, 0};
    SpecEntry value = Number(1, 9);
    SpecEntry list;
    list.kind = 152;
    list.op1 = SpecOperand::Of(&value);
    SpecEntry root = Single(10, 10, 40, 12, &list);
    root.kind |= kSpecAbsoluteData;
    root.op2 = SpecOperand::Of(data.data());

    Port().clip_bottom = 50; // room for lines at 10, 22, 34 and 46
    SpecWalk(4, &root, SpecInterpretGroup, note_value, nullptr);
    ASSERT_EQ(seen().size(), 4u);
    for (size_t i = 0; i < seen().size(); ++i) {
        EXPECT_EQ(seen()[i].y, 10 + 12 * int32_t(i));
        EXPECT_EQ(seen()[i].value, 1 + int32_t(i));
    }
    EXPECT_EQ(data[0], 3);

    // The framed flag adds a pixel between lines; the whole range fits in a taller clip.
    seen().clear();
    value.kind |= kSpecFramed;
    PortResetClip();
    SpecWalk(4, &root, SpecInterpretGroup, note_value, nullptr);
    ASSERT_EQ(seen().size(), 9u);
    EXPECT_EQ(seen()[8].y, 10 + 13 * 8);
    EXPECT_EQ(data[0], 3);

    // Drawn, each line shows its number.
    value.kind &= uint16_t(~kSpecFramed);
    Port().root = &root;
    SpecRedrawAll();
    for (int line = 0; line < 9; ++line)
        EXPECT_GT(ink_count(10, 10 + 12 * line, 50, 22 + 12 * line), 0) << line;
    EXPECT_EQ(ink_count(10, 10 + 12 * 9 + 4, 50, 240), 0); // nothing after the last value
    EXPECT_EQ(data[0], 3);
}
