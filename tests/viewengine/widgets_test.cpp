// Value objects drawn with their widgets, in-window menus, scrolling areas and object areas.
#include "app/platform/main_loop_state.h"
#include "platform/core/byteorder.h"
#include "view_fixture.h"
#include "viewengine/hit_test.h"
#include "viewengine/spec.h"
#include "viewengine/object_areas.h"
#include "viewengine/widgets.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

using namespace mizar::view;
using mizar::platform::put_le16;
using mizar::platform::put_le32;

namespace {

SpecEntry Value(uint16_t kind, int32_t minimum, int32_t maximum) {
    SpecEntry e;
    e.kind = kind;
    e.minimum = minimum;
    e.maximum = maximum;
    return e;
}

SpecEntry ListOf(std::vector<SpecEntry>& items, uint8_t* data) {
    SpecEntry root;
    root.kind = kSpecList | kSpecAbsoluteData;
    root.op1 = SpecOperand::Of(items.data());
    root.op2 = SpecOperand::Of(data);
    root.count = int16_t(items.size());
    return root;
}

// A slider record: the range, the knob size and the position the object points at.
void SliderRecord(uint8_t* at, uint32_t range, int16_t knob, uint32_t position) {
    put_le32(at - 6, range);
    put_le16(at - 2, uint16_t(knob));
    put_le32(at, position);
}

struct Drawn {
    int32_t event = 0, x = 0, y = 0;
};
Drawn g_drawn;
int32_t note_handler(int32_t event, int32_t a, int32_t b, SpecEntry*, uint8_t*) {
    g_drawn = {event, a, b};
    return 0;
}
int32_t getter_77(SpecEntry*, const uint8_t*) {
    return 77;
}

class WidgetTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        ResetPanel();
        ResetWidgets();
        mizar::app::ResetMainLoopState();
        Walk().report = [this](const char* a) { alerts.push_back(a); };
    }
    void Show(SpecEntry* root, const char* png = nullptr) {
        Port().root = root;
        SpecRedrawObjectMode(0x3B05, root);
        if (png) {
            const std::string out = mizar::test::TestBinaryDir() + "/test-output";
            std::filesystem::create_directories(out);
            surface->SavePng(out + "/" + png);
        }
    }
    // The rectangle shows exactly `text` drawn at (tx, ty) in text size `size` on white.
    bool shows_text(int x0, int y0, int x1, int y1, int tx, int ty, const std::string& text, int size) {
        mizar::gui::DrawSurface reference(320, 240);
        SurfaceDevice device_b(reference);
        mizar::app::SetGdiDevice(&device_b);
        const int32_t previous = mizar::app::SetFontSize(size);
        mizar::app::DrawString(tx, ty, text);
        mizar::app::SetFontSize(previous);
        mizar::app::SetGdiDevice(device.get());
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (reference.Pixel(x, y) != px(x, y)) return false;
        return true;
    }
    bool is_track(int x, int y) const { return px(x, y) != kWhite && px(x, y) != kBlack; }

    std::vector<std::string> alerts;
};

} // namespace

TEST_F(WidgetTest, EveryValueKindIsDrawnWhereItsArithmeticPutsIt) {
    std::array<uint8_t, 64> data{};
    data[0] = 50; // bar value
    data[1] = 0x01;
    data[2] = 1;  // popup: "Beta"
    data[3] = 5;  // popup outside its range
    data[4] = 25; // scale value
    SliderRecord(&data[16], 100, 20, 50);
    SliderRecord(&data[26], 10, 24, 10);

    SpecEntry hslider = Value(kSpecHSlider, 0, 0), vslider = Value(kSpecVSlider, 0, 0);
    SpecEntry bar = Value(kSpecBar, 0, 100);
    bar.format = 255, bar.bar_width = 20, bar.bar_length = 80;
    SpecEntry on = Value(kSpecBitSwitch, 0, 1), off = on, inverted = on;
    on.switch_style = kSwitchCheckBox | 1, on.mask = 0x01, on.op1 = SpecOperand::Text("Solo");
    off.switch_style = kSwitchCheckBox | 1, off.mask = 0x02;
    inverted.switch_style = kSwitchCheckBox | kSwitchInverted | 1, inverted.mask = 0x02;
    static const char kNames[] = "\0Alpha\0Beta\0Gamma";
    SpecEntry popup = Value(kSpecPopup, 0, 2), outside = popup;
    popup.names = outside.names = SpecOperand::Text(kNames);
    popup.name_width = outside.name_width = 10;
    SpecEntry scale = Value(kSpecScale, 0, 100);
    scale.format = 255, scale.bar_width = 80, scale.bar_length = 10;
    SpecEntry handler = Value(kSpecHandlerObject, 0, 0);
    handler.handler = note_handler;
    std::array<SpecEntry, 2> adapted{Value(kSpecAdapter, 0, 0), Value(kSpecNumber, 0, 127)};
    adapted[0].getter = getter_77;

    std::vector<SpecEntry> items = {
        Single(10, 10, 200, 16, &hslider, 16),    Single(220, 10, 16, 120, &vslider, 26),
        Single(10, 40, 20, 100, &bar, 0),         Single(40, 40, 80, 16, &on, 1),
        Single(40, 60, 80, 16, &off, 1),          Single(40, 80, 80, 16, &inverted, 1),
        Single(130, 40, 80, 16, &popup, 2),       Single(130, 60, 80, 16, &outside, 3),
        Single(130, 80, 85, 12, &scale, 4),       Single(250, 150, 40, 12, &handler, 5),
        Single(250, 170, 40, 14, &adapted[0], 6),
    };
    SpecEntry root = ListOf(items, data.data());
    Show(&root, "spec_widgets.png");
    EXPECT_TRUE(alerts.empty());

    // Horizontal slider: usable 200 - 2 x 16 - 20 = 148, knob at 16 + 148 x 50 / 100 = 90.
    EXPECT_EQ(px(100, 18), kBlack);
    EXPECT_EQ(px(110, 18), kWhite);
    EXPECT_EQ(px(119, 18), kBlack);
    EXPECT_TRUE(is_track(95, 18));
    EXPECT_TRUE(is_track(125, 18));
    // Vertical slider: usable 120 - 32 - 24 = 64, at the end of its range: 16 + 64 = 80.
    EXPECT_EQ(px(228, 90), kBlack);
    EXPECT_EQ(px(228, 100), kWhite);
    EXPECT_TRUE(is_track(228, 85));
    EXPECT_TRUE(is_track(228, 118));
    // Bar: framed, then 40 of its inner 78 pixels filled from the bottom.
    EXPECT_EQ(px(10, 60), kBlack);
    EXPECT_EQ(px(20, 100), kBlack);
    EXPECT_EQ(px(20, 79), kBlack);
    EXPECT_EQ(px(20, 77), kWhite);
    // Check boxes: on, off, and off with the inverted sense.
    EXPECT_EQ(px(46, 47), kBlack);
    EXPECT_EQ(px(46, 67), kWhite);
    EXPECT_EQ(px(46, 87), kBlack);
    EXPECT_TRUE(ink_in(57, 40, 120, 56)); // "Solo"
    data[1] = 0x02; // the byte of all three switches changes: each redraws in its own rectangle
    SpecRefreshData(&data[1], 1);
    EXPECT_EQ(px(46, 47), kWhite);
    EXPECT_EQ(px(46, 67), kBlack);
    EXPECT_EQ(px(46, 87), kWhite);
    EXPECT_TRUE(ink_in(57, 40, 120, 56));
    EXPECT_EQ(px(100, 18), kBlack); // the slider beside them was left alone
    // Popups: the name of the value, and dashes as wide as the name cell outside the range.
    const int lh = mizar::app::Gdi().line_height;
    EXPECT_TRUE(shows_text(130, 40, 210, 56, 130, 40 + (16 - lh) / 2, "Beta", 2));
    EXPECT_TRUE(shows_text(130, 60, 210, 76, 130, 60 + (16 - lh) / 2, "----------", 2));
    // Scale: 25 % of 80 pixels filled.
    EXPECT_EQ(px(150, 85), kBlack);
    EXPECT_EQ(px(152, 85), kWhite);
    EXPECT_EQ(scale.track_length, 80);
    // The handler drew at its place; the adapter's getter gave the number its value.
    EXPECT_EQ(g_drawn.event, kValueDraw);
    EXPECT_EQ(g_drawn.x, 250);
    EXPECT_EQ(g_drawn.y, 150);
    EXPECT_TRUE(shows_text(250, 170, 290, 184, 250, 170, "77", 1));
}

TEST_F(WidgetTest, BarAndSliderArithmeticAtItsEdges) {
    struct Fill {
        int32_t value, minimum, maximum, travel, fill;
    };
    const Fill fills[] = {
        {50, 0, 100, 80, 40},
        {0, 0, 100, 80, 0},
        {-5, 0, 100, 80, 0},
        {7, 7, 7, 80, 0},
        {9, 7, 7, 80, 0},                      // an empty range draws no fill
        {0x7FFFFFFF, 0, 0x7FFFFFFF, 100, 100}, // the product needs 64 bits
    };
    for (const Fill& f : fills)
        EXPECT_EQ(SpecBarFill(f.value, f.minimum, f.maximum, f.travel), f.fill) << f.value;

    struct Knob {
        bool vertical;
        int32_t track, knob;
        uint32_t position, range;
        int32_t at;
    };
    const Knob knobs[] = {
        {false, 200, 20, 50, 0, 16},                  // range 0: at the start
        {true, 120, 24, 10, 0, 16},                   //
        {false, 232, 0, 0x100000, 0x200000, 116},     // large positions
        {true, 20, 16, 10, 10, 17},                   // vertical: usable at least 1
        {false, 20, 16, 10, 10, 16 - 28},             // horizontal: no lower bound
        {true, 1000, 0, 0x7FFFFFFF, 0xFFFFFFFF, 499}, // 16 + 968 x 0x7FFFFFFF / 0xFFFFFFFF
    };
    for (const Knob& k : knobs)
        EXPECT_EQ(SpecSliderKnobAt(k.vertical, k.track, k.knob, k.position, k.range), k.at) << k.track;

    // Drawn: a slider of range 0 shows its knob at the start, a bar of an empty range stays empty.
    std::array<uint8_t, 16> data{};
    data[0] = 9;
    SliderRecord(&data[10], 0, 20, 50);
    SpecEntry slider = Value(kSpecHSlider, 0, 0);
    SpecEntry bar = Value(kSpecBar, 7, 7);
    bar.format = 255, bar.bar_width = 20, bar.bar_length = 80;
    SpecEntry unknown = Value(19, 0, 1);
    std::vector<SpecEntry> items = {Single(10, 200, 200, 16, &slider, 10), Single(10, 40, 20, 100, &bar, 0),
                                    Single(100, 100, 20, 20, &unknown, 0)};
    SpecEntry root = ListOf(items, data.data());
    Show(&root);
    EXPECT_EQ(px(26, 208), kBlack);
    EXPECT_EQ(px(36, 208), kWhite);
    EXPECT_EQ(px(20, 117), kWhite);
    EXPECT_EQ(alerts, (std::vector<std::string>{"[1][Undefined ID End-Value][EXIT]"}));
}

namespace {
uint16_t g_checked_answer = 1;
uint16_t save_command(uint16_t argument) {
    return (argument & 0x200) ? g_checked_answer : 1;
}
} // namespace

TEST_F(WidgetTest, MenuBarAndItemListAreLaidOutDrawnAndHit) {
    std::array<SpecEntry, 3> titles{};
    titles[0].kind = kSpecMenuTitle, titles[0].op2 = SpecOperand::Text("&File");
    titles[1].kind = kSpecMenuTitle, titles[1].op2 = SpecOperand::Text(" &Edit ");
    SpecEntry bar;
    bar.kind = kSpecMenuBar;
    bar.op1 = SpecOperand::Of(titles.data());
    std::array<SpecEntry, 5> items{};
    for (SpecEntry& i : items)
        i.kind = kSpecMenuItem;
    items[0].op2 = SpecOperand::Text("&New|^N");
    items[1].op2 = SpecOperand::Text("-");
    items[2].op2 = SpecOperand::Text("&Open...");
    items[2].item_param = kItemDisabled;
    items[3].op2 = SpecOperand::Text("&Save|^S");
    items[3].menu_handler = save_command;
    items[3].item_param = kItemAsksChecked;
    items[4].kind = 0; // ends the list
    SpecEntry list;
    list.kind = kSpecItemList;
    list.op1 = SpecOperand::Of(items.data());
    std::vector<SpecEntry> cells = {Single(0, 0, 320, 18, &bar), Single(20, 40, 200, 100, &list)};
    std::array<uint8_t, 4> data{};
    SpecEntry root = ListOf(cells, data.data());
    Show(&root, "spec_menus.png");
    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(items[3].item_param & kItemChecked); // the check query was asked before drawing
    EXPECT_EQ(px(0, 17), kBlack);                    // the bar's bottom line

    const int32_t row = std::max<int32_t>(13, mizar::app::Gdi().line_height + 2);
    // "Open..." is grey: ink, but none of it black.
    bool grey_ink = false, black_ink = false;
    for (int y = 40 + row + 5; y < 40 + 2 * row + 5; ++y)
        for (int x = 26; x < 26 + mizar::app::TextWidth("Open..."); ++x) {
            grey_ink |= px(x, y) != kWhite && px(x, y) != kBlack;
            black_ink |= px(x, y) == kBlack;
        }
    EXPECT_TRUE(grey_ink);
    EXPECT_FALSE(black_ink);
    EXPECT_TRUE(ink_in(20, 40, 120, 40 + row)); // "New"

    ASSERT_TRUE(SpecHitTestAtPoint(30, 40 + row + 5 + row + 2)); // on "Save"
    EXPECT_EQ(Port().tracked, &items[3]);
    EXPECT_EQ(Port().object_y, 40 + row + 5 + row);
    Hits().no_reuse = true;
    const int32_t file_width = mizar::app::TextWidth("File") + 12;
    ASSERT_TRUE(SpecHitTestAtPoint(file_width + 3, 5));
    EXPECT_EQ(Port().tracked, &titles[1]);
    EXPECT_EQ(Port().object_x, file_width);
}

TEST_F(WidgetTest, ScrollingAreaShowsItsContentShiftedAndClippedWithItsBar) {
    std::array<uint8_t, area::kRecordSize> content{};
    put_le32(&content[area::kFlags], area::kVBar);
    put_le32(&content[area::kVPosition], 5);
    SpecEntry top = Value(kSpecFrame, 0, 0), lower = top;
    top.style = lower.style = 0x800F;
    std::vector<SpecEntry> objects = {Single(0, 0, 50, 10, &top), Single(0, 40, 50, 10, &lower)};
    SpecEntry list;
    list.kind = kSpecList;
    list.op1 = SpecOperand::Of(objects.data());
    list.count = 2;
    list.width = 180, list.height = 300;
    SpecEntry scroll;
    scroll.kind = kSpecScrollArea;
    scroll.op1 = SpecOperand::Of(&list);
    scroll.area_content = content.data();
    scroll.x = 20, scroll.y = 20, scroll.width = 200, scroll.height = 100;
    SpecEntry root = Single(0, 0, 320, 240, &scroll);
    Port().root = &root;

    // Never laid out yet: no walk but the first full redraw sees the area.
    EXPECT_FALSE(SpecHitTestAtPoint(25, 60));
    EXPECT_EQ(SpecFindAreaAtMouse(), nullptr);
    Show(&root, "spec_scroll_area.png");
    EXPECT_TRUE(mizar::platform::le32(&content[area::kFlags]) & area::kProcessed);

    // The content moves up by the position; what lies above the area is cut off.
    EXPECT_EQ(px(25, 17), kWhite);
    EXPECT_EQ(px(25, 22), kBlack);
    EXPECT_EQ(px(25, 60), kBlack);
    EXPECT_EQ(px(25, 66), kWhite);
    // The bar: range 300 - 100 = 200, thumb (100 - 32) x 100 / 300 = 22, at 16 + 46 x 5 / 200.
    EXPECT_EQ(mizar::platform::le32(&content[area::kVRange]), 200u);
    EXPECT_EQ(int16_t(mizar::platform::le16(&content[area::kVThumb])), 22);
    EXPECT_EQ(px(212, 37), kBlack);
    EXPECT_EQ(px(212, 45), kWhite);
    EXPECT_TRUE(is_track(212, 30));

    // One object of the content redrawn alone lands at the same shifted place.
    surface->Fill(mizar::gui::Rect{0, 0, 320, 240}, kWhite);
    SpecRedrawObject(&lower);
    EXPECT_EQ(px(25, 60), kBlack);
    EXPECT_EQ(px(25, 22), kWhite);
    EXPECT_FALSE(ink_in(204, 20, 220, 120));

    Hits().no_reuse = true;
    ASSERT_TRUE(SpecHitTestAtPoint(25, 60));
    EXPECT_EQ(Port().tracked, &lower);
    EXPECT_EQ(Port().area_origin_y, 20 - 5);
    EXPECT_EQ(SpecFindAreaAtMouse(), &scroll);
    EXPECT_FALSE(SpecHitTestAtPoint(25, 17)); // the part of `top` above the area
    EXPECT_EQ(SpecFindAreaAtMouse(), nullptr);
    ASSERT_TRUE(SpecHitTestAtPoint(212, 45));
    EXPECT_EQ(Port().tracked->leaf_kind(), kSpecVSlider);
    EXPECT_EQ(Port().value_data, &content[area::kVPosition]);
}

namespace {
std::vector<std::pair<int32_t, char>>& calls() {
    static std::vector<std::pair<int32_t, char>> c;
    return c;
}
struct Obj {
    AreaObject fields; // first, so the area's object is the record
    char name;
};
std::array<Obj, 5> g_objects;
std::array<AreaObject*, 6> g_object_list;
AreaObject* const* object_list(void*, AreaObject* const** end) {
    *end = g_object_list.data() + g_object_list.size();
    return g_object_list.data();
}
void object_pass(void*, int32_t pass, int32_t x, int32_t, AreaObject* o) {
    const Obj* r = reinterpret_cast<const Obj*>(o);
    calls().push_back({pass, r->name});
    EXPECT_EQ(x, 10 + r->fields.x);
}
} // namespace

TEST_F(WidgetTest, ObjectAreaOffersVisibleObjectsInPassesSelectedLast) {
    g_objects = {Obj{{0, 10, 10, 20, 20, 2}, 'A'}, Obj{{1, 40, 10, 20, 20, 2}, 'B'},
                 Obj{{-1, 70, 10, 20, 20, 2}, 'C'}, Obj{{0, 100, 10, 20, 20, 3}, 'D'},
                 Obj{{0, 130, 10, 20, 20, 1}, 'E'}};
    for (size_t i = 0; i < g_objects.size(); ++i)
        g_object_list[i] = &g_objects[i].fields;
    g_object_list[5] = nullptr; // ends the list early
    ObjectAreaTable table;
    table.list = object_list;
    table.object = object_pass;
    ObjectAreaView view;
    view.table = &table;
    view.layer = 2;
    SpecEntry objects;
    objects.kind = kSpecObjectArea;
    objects.object_area = &view;
    SpecEntry root = Single(10, 10, 300, 200, &objects);
    Port().root = &root;
    calls().clear();
    SpecRedrawAll();
    using Calls = std::vector<std::pair<int32_t, char>>;
    EXPECT_EQ(calls(), (Calls{{3, 'A'}, {3, 'B'}, {3, 'E'}, {2, 'A'}, {2, 'E'}, {1, 'B'}}));

    calls().clear();
    view.flags = 8;
    view.layer = 0; // every layer
    SpecRedrawAll();
    EXPECT_EQ(calls(), (Calls{{3, 'A'}, {3, 'B'}, {3, 'D'}, {3, 'E'}, {1, 'B'}}));
}

TEST_F(WidgetTest, HitTestFindsGroupsOnlyWithShiftAndHonoursTheRestrictingGroup) {
    std::array<uint8_t, 4> data{};
    SpecEntry field = Value(kSpecNumber, 0, 127);
    std::vector<SpecEntry> inner_items = {Single(0, 0, 40, 14, &field)};
    SpecEntry inner;
    inner.kind = kSpecClippedList;
    inner.op1 = SpecOperand::Of(inner_items.data());
    inner.count = 1;
    inner.x = 20, inner.y = 20, inner.width = 50, inner.height = 30;
    std::vector<SpecEntry> outer_items = {inner};
    SpecEntry outer = outer_items[0];
    outer.op1 = SpecOperand::Of(outer_items.data());
    outer.x = 10, outer.y = 10, outer.width = 200, outer.height = 100;
    SpecEntry root = Single(0, 0, 320, 240, &outer);
    root.kind |= kSpecAbsoluteData;
    root.op2 = SpecOperand::Of(data.data());
    Port().root = &root;
    Hits().no_reuse = true;

    ASSERT_TRUE(SpecHitTestAtPoint(35, 35));
    EXPECT_EQ(Port().tracked, &field);
    EXPECT_EQ(Hits().found_group, &outer_items[0]); // the innermost list
    EXPECT_EQ(Hits().found_group_x, 30);
    EXPECT_EQ(Hits().found_group_width, 50);

    Hits().restrict_group = &outer;
    ASSERT_TRUE(SpecHitTestAtPoint(35, 35));
    EXPECT_EQ(Hits().found_group, &outer);
    Hits().restrict_group = nullptr;

    Hits().groups_only = true;
    ASSERT_TRUE(SpecHitTestAtPoint(35, 35)); // without Shift leaves still count
    mizar::app::MainLoop().modifierState = mizar::app::kModShift;
    EXPECT_FALSE(SpecHitTestAtPoint(35, 35));
    EXPECT_EQ(Port().tracked, nullptr);
    EXPECT_EQ(Hits().found_group, &outer_items[0]);
}

namespace {
int32_t every_fifth(int32_t value, SpecEntry*) {
    if (value == kEnumSentinel) return 0;
    return value < 10 ? value + 5 : kEnumSentinel;
}
std::vector<int32_t>& listed() {
    static std::vector<int32_t> v;
    return v;
}
void note_listed(SpecEntry* e, int32_t, int32_t, uint8_t* data) {
    listed().push_back(SpecGetValue(e, data));
}
} // namespace

TEST_F(WidgetTest, ValueEnumeratorsDriveValueListsAndSteps) {
    SpecEntry value = Value(kSpecNumber, 0, 3);
    value.display_offset = 1;
    std::vector<int32_t> range;
    for (int32_t v = NextRangeValue(kEnumSentinel, &value); v != kEnumSentinel; v = NextRangeValue(v, &value))
        range.push_back(v);
    EXPECT_EQ(range, (std::vector<int32_t>{0, 1, 2, 3}));

    EXPECT_EQ(SpecSelectValueEnumerator(every_fifth, &value), &NextRangeValue);
    EXPECT_EQ(SpecEnumeratedCount(), 3);
    std::array<uint8_t, 4> data{5, 0, 0, 0};
    SpecEntry list;
    list.kind = kSpecValueList;
    list.op1 = SpecOperand::Of(&value);
    SpecEntry root = Single(10, 10, 40, 12, &list);
    root.kind |= kSpecAbsoluteData;
    root.op2 = SpecOperand::Of(data.data());
    listed().clear();
    SpecWalk(4, &root, SpecInterpretGroup, note_listed, nullptr);
    EXPECT_EQ(listed(), (std::vector<int32_t>{0, 5, 10}));
    EXPECT_EQ(data[0], 5);

    Port().tracked = &value;
    Port().value_data = data.data();
    EXPECT_EQ(SpecStepTrackedValue(1), 10);
    EXPECT_EQ(SpecStepTrackedValue(0), 0);
    data[0] = 10;
    EXPECT_EQ(SpecStepTrackedValue(1), 10); // the last value stays
    data[0] = 7;
    EXPECT_EQ(SpecStepTrackedValue(1), -1); // not enumerated: the negated display offset
    SpecSelectValueEnumerator(nullptr, &value);
    EXPECT_EQ(SpecEnumeratedCount(), 0);
}

TEST_F(WidgetTest, ModifierEntriesReadAndWriteThroughTheirRoutes) {
    std::array<uint8_t, 4> data{0x05, 0, 0, 0};
    SpecEntry mask = Value(kSpecBitSwitch, 0, 1);
    mask.mask = 0x04;
    EXPECT_EQ(SpecGetValue(&mask, data.data()), 4);
    SpecSetValue(&mask, data.data(), 0);
    EXPECT_EQ(data[0], 0x01);
    SpecSetValue(&mask, data.data(), 1);
    EXPECT_EQ(data[0], 0x05);

    SpecEntry standard = Value(kSpecHandlerObject, 0, 0);
    standard.handler = SpecStdValueHandler;
    data[0] = 0xFE;
    EXPECT_EQ(SpecGetValue(&standard, data.data()), -2);
    SpecSetValue(&standard, data.data(), 100);
    EXPECT_EQ(data[0], 100);
    EXPECT_EQ(NextRangeValue(126, &standard), 127);
    EXPECT_EQ(NextRangeValue(127, &standard), kEnumSentinel);

    // An adapter without routines hands everything to the object behind it.
    std::array<SpecEntry, 2> adapted{Value(kSpecAdapter, 0, 0), Value(kSpecNumber, 0, 15)};
    adapted[1].bit_position = 5, adapted[1].bit_count_minus_one = 3;
    data[0] = 0x30;
    EXPECT_EQ(SpecGetValue(adapted.data(), data.data()), 3);
    SpecSetValue(adapted.data(), data.data(), 9);
    EXPECT_EQ(data[0], 0x90);
}

namespace {
int g_name_lookups = 0;
} // namespace

TEST_F(WidgetTest, PopupFlagsPlaceTheNameAndItsMark) {
    // A text id list of the form the text resources give: an empty item, then the names.
    static const char kLocalised[] = "\0Off\0Mono\0Stereo";
    mizar::app::SetModuleTextLookup([](mizar::app::TextId) {
        ++g_name_lookups;
        return kLocalised;
    });
    g_name_lookups = 0;
    std::array<uint8_t, 8> data{1, 2, 0, 0};
    SpecEntry plain = Value(kSpecPopup, 0, 2), marked, right, small, columns;
    plain.names = SpecOperand::TextRef(0xFF006270u);
    plain.name_width = 8;
    marked = right = small = columns = plain;
    marked.popup_flags = kPopupMark;
    right.popup_flags = kPopupRight;
    small.popup_flags = kPopupSmall;
    columns.popup_flags = kPopupColumns;
    std::vector<SpecEntry> items = {Single(10, 10, 120, 16, &plain, 0), Single(10, 30, 120, 16, &marked, 0),
                                    Single(10, 50, 120, 16, &right, 0), Single(10, 70, 120, 16, &small, 0),
                                    Single(10, 90, 200, 16, &columns, 1)};
    SpecEntry root = ListOf(items, data.data());
    Show(&root, "spec_popups.png");
    EXPECT_EQ(g_name_lookups, 5); // each entry resolves its own operand once
    Show(&root);
    EXPECT_EQ(g_name_lookups, 5);
    mizar::app::SetModuleTextLookup({});

    const int lh2 = mizar::app::Gdi().line_height;
    EXPECT_TRUE(shows_text(10, 10, 130, 26, 10, 10 + (16 - lh2) / 2, "Mono", 2));
    // The mark: a triangle 11 pixels left of the cell's right edge, centred.
    EXPECT_EQ(px(10 + 120 - 11 + 3, 30 + 6), kBlack);
    EXPECT_EQ(px(10 + 120 - 11 + 3, 30 + 10), kWhite);
    EXPECT_FALSE(ink_in(10 + 120 - 11, 10, 130, 26)); // no mark without the flag
    // Right-aligned in the name cell of 8 characters.
    const int32_t cell = 8 * mizar::app::Gdi().char_width;
    EXPECT_TRUE(shows_text(10, 50, 130, 66, 10 + cell - mizar::app::TextWidth("Mono"), 50 + (16 - lh2) / 2,
                           "Mono", 2));
    // Text size 1, centred by its own line height.
    const int32_t previous = mizar::app::SetFontSize(1);
    const int lh1 = mizar::app::Gdi().line_height;
    mizar::app::SetFontSize(previous);
    EXPECT_TRUE(shows_text(10, 70, 130, 86, 10, 70 + (16 - lh1) / 2, "Mono", 1));
    // A row of cells, the value's one inverted.
    const int32_t column = cell + 8;
    EXPECT_EQ(px(10 + 2 * column + 2, 92), kBlack);
    EXPECT_EQ(px(10 + column + 2, 92), kWhite);
}

namespace {
bool g_draw_nested = false;
void adapter_painter(SpecEntry* e, int32_t x, int32_t y, uint8_t* data) {
    g_draw_nested = e->op1.empty();
    SpecDrawObject(e, x, y, data); // draws the object behind it, not this routine again
}
} // namespace

TEST_F(WidgetTest, BarsFadersSwitchesAndFramesByTheirFlags) {
    std::array<uint8_t, 8> data{80, 20, 1, 0, 50, 0, 0, 0};
    auto bar = [](uint16_t flags) {
        SpecEntry e = Value(kSpecBar, 0, 100);
        e.format = 255, e.bar_width = 10, e.bar_length = 100, e.reference = 50, e.track_flags = flags;
        return e;
    };
    SpecEntry above = bar(0xA00), below = bar(0xA00), fader = bar(0x200);
    SpecEntry button = Value(kSpecBitSwitch, 0, 1);
    button.switch_style = 0x0A; // on: state 2 (pressed); off: state 1
    button.mask = 1;
    button.op1 = SpecOperand::Text("M");
    SpecEntry raised = Value(kSpecFrame | kSpecFramed | kSpecErase, 0, 0);
    std::array<SpecEntry, 2> adapted{Value(kSpecAdapter, 0, 0), Value(kSpecNumber, 0, 127)};
    adapted[0].op1 = SpecOperand::Of(&adapter_painter);
    std::vector<SpecEntry> items = {
        Single(10, 10, 10, 120, &above, 0), Single(30, 10, 10, 120, &below, 1),
        Single(50, 10, 20, 100, &fader, 4), Single(80, 10, 40, 20, &button, 2),
        Single(80, 40, 40, 20, &raised),    Single(80, 70, 40, 14, &adapted[0], 0)};
    SpecEntry root = ListOf(items, data.data());
    Show(&root, "spec_bars.png");

    // Segmented bars of 100 pixels travel 100 less the base line height (19 or so): with a travel
    // t the reference line stands 50 x t / 100 above the bottom at 110.
    const int32_t t = 100 - BaseLineHeight();
    ASSERT_EQ(above.track_length, t);
    const int32_t line = 110 - 50 * t / 100;
    // 80 reaches (80 - 50) x t / 100 above the line.
    const int32_t top = line - (80 * t / 100 - 50 * t / 100);
    EXPECT_EQ(px(15, top), kBlack);
    EXPECT_EQ(px(15, line - 1), kBlack);
    EXPECT_EQ(px(15, top - 1), kWhite);
    EXPECT_TRUE(is_track(15, line));
    EXPECT_EQ(px(15, line + 1), kWhite);
    EXPECT_EQ(px(15, 109), kWhite);
    // 20 hangs below the line down to the fill counted from the bottom.
    const int32_t fill = 20 * t / 100;
    EXPECT_TRUE(is_track(35, line));
    EXPECT_EQ(px(35, line - 1), kWhite);
    EXPECT_EQ(px(35, line + 1), kBlack);
    EXPECT_EQ(px(35, 109 - fill), kBlack);
    EXPECT_EQ(px(35, 110 - fill), kWhite);
    // The fader (travel 100, 10 wide): its cap (98 / 8 + 1 = 13 high) stands 50 pixels down.
    EXPECT_EQ(fader.track_length, 100);
    EXPECT_EQ(px(54, 11 + 50 + 6), kWhite);
    EXPECT_EQ(px(54, 11 + 40), kBlack); // the centre line of the track
    EXPECT_TRUE(is_track(52, 11 + 40));
    EXPECT_EQ(px(54, 11 + 50 + 13 + 5), kBlack);
    // A switched-on button face is the pressed one.
    EXPECT_EQ(px(83, 13), 0x808080u);
    data[2] = 0;
    Show(&root);
    EXPECT_EQ(px(83, 13), mizar::app::DeviceColour(mizar::app::ColorRefOf(PortLayer().look.button_face)));
    // A framed and erased cell in the 3-D look: raised edges just outside it; a plain frame without.
    EXPECT_EQ(px(120, 60), 0x808080u);
    EXPECT_EQ(px(79, 39), kWhite);
    Widgets().look_3d = false;
    Show(&root);
    EXPECT_EQ(px(79, 39), kBlack);
    // The adapter's routine ran with its operand cleared and the number behind it drew.
    EXPECT_TRUE(g_draw_nested);
    EXPECT_TRUE(adapted[0].op1.routine() == &adapter_painter);
    EXPECT_TRUE(ink_in(80, 70, 120, 84));
}

TEST(MenuText, ShownPartOfATitle) {
    const std::pair<const char*, std::string> cases[] = {
        {"&New|^N", "New"},
        {" &Edit ", "Edit"},
        {"Save &As...|^M", "Save As..."},
        {"Print(&P)|^P", "Print"},
        {"&About ^0...", "About Mizar Obsidian..."},
        {"Fish && Chips\tx", "Fish & Chips"},
        {nullptr, "-"},
    };
    for (const auto& [title, shown] : cases)
        EXPECT_EQ(MenuItemDisplayText(title), shown) << (title ? title : "null");
    EXPECT_TRUE(MenuItemIsSeparator("-"));
    EXPECT_TRUE(MenuItemIsSeparator(""));
    EXPECT_FALSE(MenuItemIsSeparator("New"));
}
