/*
 * Exercises cell layout and drawing through state shared with the code under test: the port's
 * corner and cell size, the cell settings, and the drawing surface. A test sets the port, makes a
 * drawing or click call, then checks the returned position, the port, single pixels or a recorded
 * list of calls. The fixture puts a recorder in place of the value routine, so tests of text and
 * item lists see what would be drawn, where and how wide, without drawing values. Tests that pass
 * callbacks keep their counters in static variables, which are reset by hand at the start.
 */
#include "draw_fixture.h"

#include "viewengine/editor_content.h"

#include <vector>

using namespace mizar::editors;
using mizar::view::Port;

namespace {

// What the value routine was asked to draw: the spec, the corner and the cell size in force.
struct ValueCall {
    SpecEntry* spec;
    int32_t x, y, width, height;
};
// The recorder is a plain function with no place for a context pointer, so its calls go to static
// storage. That list outlives a single test, and indexes count from the last clear.
std::vector<ValueCall>& calls() {
    static std::vector<ValueCall> c;
    return c;
}
// The cell size is read from the port during the call, which is how a test sees a width that is in
// force only while the value is drawn.
void record_value(SpecEntry* spec, int32_t x, int32_t y, uint8_t*) {
    calls().push_back({spec, x, y, Port().cell_width, Port().cell_height});
}

class CellTest : public DrawTest {
protected:
    // The base fixture is set up first, then calls left by an earlier test are dropped and the
    // recorder installed.
    void SetUp() override {
        DrawTest::SetUp();
        calls().clear();
        Cells().value_routine = record_value;
    }
};

} // namespace

TEST_F(CellTest, ValueThenLabelInsetMovesOnlyYByTheStylesStep) {
    struct Case {
        // The offsets are relative to the starting corner and width. label_dy is counted from the
        // original y, not from the value's y.
        int32_t style, value_dx, value_dy, value_dw, label_dy;
    };
    for (const Case c : {Case{kCellStyleFlat, 3, 3, -5, 16}, Case{kCellStyleSkinned, 5, 1, -14, 15}}) {
        ApplyCellStyle(c.style);
        Port().object_x = 40, Port().object_y = 20, Port().cell_width = 100;
        InsetCellRectForValue();
        EXPECT_EQ(Port().object_x, 40 + c.value_dx);
        EXPECT_EQ(Port().object_y, 20 + c.value_dy);
        EXPECT_EQ(Port().cell_width, 100 + c.value_dw);
        // The label inset takes back the value's x and width changes but moves y further down: in
        // the flat style y goes 20, 23, 36 while x goes 40, 43, 40.
        InsetCellRectForLabel();
        EXPECT_EQ(Port().object_x, 40) << "style " << c.style;
        EXPECT_EQ(Port().cell_width, 100);
        EXPECT_EQ(Port().object_y, 20 + c.label_dy);
        int32_t x = 0, y = 0;
        // The point version returns only the step from value to label, 16 - 3 = 13 for flat and 15
        // - 1 = 14 for skinned.
        EXPECT_EQ(InsetCellPoint(&x, &y), c.label_dy - c.value_dy);
        EXPECT_EQ(x, c.value_dx);
        EXPECT_EQ(GetCellTextOffset(), c.style == kCellStyleSkinned ? 6 : 3);
    }
}

TEST_F(CellTest, StyleChangeMovesMarginsByTheDifferenceOfExtras) {
    // Static, because a lambda without captures can still write to static locals.
    static int32_t margin = 0, header = 0;
    margin = header = 0;
    ApplyCellStyle(kCellStyleSkinned, [](int32_t m, int32_t h) { margin = m, header = h; });
    EXPECT_EQ(margin, 8);
    EXPECT_EQ(header, 5);
    // 99 is a marker that neither extra equals, so a second callback for the same style would
    // show.
    margin = header = 99;
    ApplyCellStyle(kCellStyleSkinned, [](int32_t m, int32_t h) { margin = m, header = h; });
    EXPECT_EQ(margin, 99) << "no change, no adjustment";
    // The skinned extra of 8 is added to 10, but a margin of 0 stays 0, and the flag value 0x0020
    // leaves 10 as it is.
    EXPECT_EQ(CellLeftMarginFor(0x1000, 10), 18);
    EXPECT_EQ(CellLeftMarginFor(0x1000, 0), 0);
    EXPECT_EQ(CellLeftMarginFor(0x0020, 10), 10);
    EXPECT_EQ(CellHeaderHeightFor(4112, 11), 0) << "the environment with a narrow margin";
    EXPECT_EQ(CellHeaderHeightFor(4112, 12), 5);
    uint8_t content[mizar::view::kContentSize] = {};
    mizar::view::SetContentU16(content, mizar::view::content::kType, 28745);
    // The requested margin of 4 is stored as 4 + 8 = 12, with the skinned style still in force
    // from above.
    SetWindowLeftMargin(content, 4);
    SetWindowHeaderHeight(content);
    EXPECT_EQ(mizar::view::ContentU16(content, mizar::view::content::kLeftMargin), 12);
    EXPECT_EQ(mizar::view::ContentU16(content, mizar::view::content::kRulerHeight), 5);
    EXPECT_EQ(CellStyleForLook(1), kCellStyleFlat);
    EXPECT_EQ(CellStyleForLook(0), kCellStyleSkinned);
    // Literal components of 65280 are full intensity.
    EXPECT_EQ(SetColorRecord(65280, 65280, 100).red, 65535);
    EXPECT_EQ(Cells().colors.picker_fore.red, 52224);
}

TEST_F(CellTest, NegativeWidthsCountCharactersAndTheWidthIsRestored) {
    mizar::app::Gdi().char_width = 7;
    SpecEntry spec;
    Port().cell_width = 33;
    // A width of -10 means ten characters, here 10 * 7 = 70 pixels. The routine must see 70 while
    // the caller's 33 is back afterwards.
    DrawTextInCellWidth(10, 20, -10, 14, &spec, nullptr);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].width, 70);
    EXPECT_EQ(calls()[0].height, 14);
    EXPECT_EQ(Port().cell_width, 33);

    // In a text cell the value is right-aligned in the frame and the next y is below it.
    Port().cell_width = 20, Port().cell_height = 12;
    EXPECT_EQ(DrawTextInCell("Len", -10, &spec, 100, 50, nullptr), 50 + 12 + 3);
    // The frame is 70 wide from x 100 and the value 20 wide, so it starts at 150 and ends on the
    // frame's right edge. The index is 1 because the first call is still in the list.
    EXPECT_EQ(calls()[1].x, 100 + 70 - 20);
    EXPECT_EQ(DrawTextInCell("Len", 40, nullptr, 100, 50, nullptr), 50) << "no spec, nothing";
}

TEST_F(CellTest, ShadingAndBlendingFollowTheirPercentRules) {
    struct Case {
        uint16_t c;
        int32_t percent;
        uint16_t want;
    };
    // A positive percentage goes that part of the way to 65535, a negative one that part of the
    // way to 0: 0 by 20 gives 13107, 65535 by -20 gives 52428. The ends of the range stay put.
    for (const Case k : {Case{0, 20, 13107}, Case{0, -20, 0}, Case{65535, -20, 52428}, Case{65535, 20, 65535},
                         Case{0x8000, 50, 49152}, Case{1000, 0, 1000}}) {
        EXPECT_EQ(ShadeColor(ColorRecord{k.c, k.c, k.c}, k.percent).green, k.want)
            << k.c << " by " << k.percent;
    }
    // The percentage is the first colour's weight. Red is 65535 * 0.75 = 49151.25 and green 65535
    // * 0.25 = 16383.75, and both lose their fraction.
    const ColorRecord b = BlendColors(ColorRecord{65535, 0, 40000}, ColorRecord{0, 65535, 40000}, 75);
    EXPECT_EQ(b.red, 49151);
    EXPECT_EQ(b.green, 16383);
    EXPECT_EQ(b.blue, 40000);
}

TEST_F(CellTest, GradientWithNegativeCountDrawsUpwardFromStartToEnd) {
    const ColorRecord red{0xFF00, 0, 0}, blue{0, 0, 0xFF00};
    // A count of -5 from y 50 covers rows 50 to 46, so row 48 is the midpoint, with half of
    // 0xFF00, 0x7F80, in red and in blue.
    DrawColorGradient(GradientRecord{10, 50, 30, -5, &red, &blue});
    EXPECT_EQ(px(20, 50), rgb(red));
    EXPECT_EQ(px(20, 46), rgb(blue));
    EXPECT_EQ(px(20, 48), rgb(ColorRecord{0x7F80, 0, 0x7F80}));
    EXPECT_EQ(px(20, 45), kWhite) << "five lines only";
    EXPECT_EQ(px(20, 51), kWhite);
    // Steps move each line right and make it shorter; a fade starts from black.
    DrawColorGradient(GradientRecord{100, 100, 20, 3, &red, &red, 2, 1, 2});
    EXPECT_EQ(px(100, 100), rgb(red));
    EXPECT_EQ(px(101, 101), kWhite);
    EXPECT_EQ(px(102, 101), kBlack);
    // The second row's left edge moves in by 2 and its right edge by 1, leaving 20 - 2 - 1 = 17
    // pixels from x 102 to 118.
    EXPECT_EQ(px(102 + 17 - 1, 101), rgb(red));
    EXPECT_EQ(px(102 + 17, 101), kWhite);
}

TEST_F(CellTest, ItemListWithHiddenRowsDrawsTitleAndFrameButNoRows) {
    SpecEntry title, a, b;
    CellItem items[2] = {{&a, 0, "Alpha", 8, 0}, {&b, 1, "Beta", 8, 0}};
    uint8_t record[4] = {};
    ItemListArgs args;
    args.items = items, args.count = 2, args.x = 20, args.y = 20, args.record = record;
    args.title = &title, args.title_height = 16;
    Port().cell_width = 120;

    args.highlight = -1;
    const int32_t y_hidden = DrawItemList(args);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].spec, &title);
    // The list's y of 20 plus an inset of 3 gives 23, and the title's 16 follows. Hidden rows add
    // no height.
    EXPECT_EQ(y_hidden, 23 + 16);
    const uint32_t face = rgb(Cells().colors.face);
    EXPECT_GT(count(14, 14, 130, 50, face), 0) << "the raised background is drawn";

    calls().clear();
    args.highlight = kNoHighlight;
    const int32_t y_rows = DrawItemList(args);
    ASSERT_EQ(calls().size(), 3u);
    EXPECT_EQ(calls()[1].spec, &a);
    EXPECT_EQ(calls()[2].spec, &b);
    EXPECT_EQ(calls()[2].y - calls()[1].y, y_rows - calls()[2].y) << "rows of one height";
    EXPECT_GE(calls()[2].y - calls()[1].y, 16);
    EXPECT_EQ(calls()[1].x + calls()[1].width, 23 + 120 - 1) << "values right-aligned";
    // The stored height runs from the inset top, 23, so it includes the title.
    EXPECT_EQ(Cells().item_list_height, y_rows - 23);
}

TEST_F(CellTest, ItemListMixedValuesAreFilledInsteadOfDrawn) {
    SpecEntry a, b;
    CellItem items[2] = {{&a, 0, "A", 8, 0}, {&b, 0, "B", 8, kItemHidden}};
    uint8_t record[4] = {};
    ItemListArgs args;
    // Bit 0 of the mask marks the first item as mixed. The second is left out by its own hidden
    // flag, so neither may reach the recorder.
    args.items = items, args.count = 2, args.record = record, args.highlight = kNoHighlight,
    args.mixed_mask = 1;
    Port().cell_width = 100;
    DrawItemList(args);
    EXPECT_TRUE(calls().empty()) << "the mixed item is filled, the hidden one skipped";
}

TEST_F(CellTest, GridPickerLaysOutAndDrawsCodesPastItsImagesAsPlaceholders) {
    uint8_t images[2 * kPickerImageBytes] = {};
    std::fill(images, images + kPickerImageBytes, 0xFF); // code 0 is solid
    GridPickerSpec spec;
    spec.item_width = 20, spec.item_height = 20, spec.count = 5, spec.images = images, spec.image_count = 2;
    spec.codes = {0, 1, 7, 200, 0};
    ApplyCellStyle(kCellStyleSkinned); // picker colours apart from the white surface
    const uint32_t fore = rgb(Cells().colors.picker_fore), back = rgb(Cells().colors.picker_back);
    Port().cell_width = 45, Port().cell_height = 18;
    // A 45-pixel cell holds two whole 20-pixel columns, so the width becomes 40 and five items
    // take three rows. The item number counts from 1: code 1 is second in the table.
    EXPECT_EQ(DrawFieldText(spec, 50, 50, 1), 50 + 3 * 20 + 2);
    EXPECT_EQ(Port().item_number, 2u);
    EXPECT_EQ(Port().cell_width, 40);
    // Code 0's set bits take the picker foreground; code 1 is the value and drawn inverted.
    EXPECT_EQ(px(55, 55), fore);
    // The mask drops the top byte that the inversion sets, as pixels compare as 24-bit values.
    EXPECT_EQ(px(75, 55), ~back & 0xFFFFFF);
    // Codes 7 and 200 lie past the two images: hollow placeholder boxes, not image bytes.
    for (int x : {50, 70}) {
        EXPECT_GT(count(x, 70, 20, 20, fore), 0);
        EXPECT_EQ(px(x + 10, 80), back) << "the box is hollow";
    }
    EXPECT_EQ(count(50, 90, 20, 20, fore), 20 * 20) << "the fifth item is code 0 again";
    EXPECT_EQ(count(70, 90, 20, 20, back), 20 * 20) << "the cell past the count is erased";

    struct Click {
        uint8_t flags;
        int32_t mx, my, value, want;
    };
    // Each code equals its index, so a click's result names the cell hit. With the bit mask, code
    // 3 clears bit 0x8, code 1 turns 0x8 into 0xA, and the one-bit flag keeps only 0x2.
    spec.codes = {0, 1, 2, 3, 4};
    for (const Click c :
         {Click{0, 75, 55, 0, 1}, Click{0, 55, 95, 0, 4}, Click{kPickerBitMask, 75, 75, 0x8, 0},
          Click{kPickerBitMask, 75, 55, 0x8, 0xA}, Click{kPickerBitMask | kPickerOneBit, 75, 55, 0x8, 0x2}}) {
        spec.flags = c.flags;
        EXPECT_EQ(GridPickerClick(spec, 50, 50, c.mx, c.my, c.value), c.want) << int(c.flags) << " " << c.mx;
    }
    // A half-cell click on the last coded item of a longer picker finds no code past the table.
    spec.count = 100, spec.flags = kPickerHalfCell, spec.codes.fill(0);
    Port().item_number = 64;
    // The offset 63 * 20 + 15 is in the right half of the 64th cell. The old value 9 is in no
    // table entry, so a result of 0 cannot be that value handed back.
    EXPECT_EQ(GridPickerClick(spec, 50, 50, 50 + 63 * 20 + 15, 55, 9), 0);
}

TEST_F(CellTest, InstrumentIconTakesAShadowOnlyForLightColours) {
    EXPECT_TRUE(IconColourIsLight(ColorRecord{0xFFFF, 0xFFFF, 0}));
    // This colour has the larger component sum of the two yet counts as dark, so lightness is not
    // a plain average.
    EXPECT_FALSE(IconColourIsLight(ColorRecord{0xFFFF, 0x2000, 0xFFFF}));
    DrawTextShadowed(10, 10, 5, 0, 0, true);
    EXPECT_GT(count(10, 10, 25, 16, kBlack), 0);
}

TEST_F(CellTest, IconToggleRightButtonAloneTogglesTheViewBit) {
    static int commands = 0;
    commands = 0;
    uint8_t byte = 0;
    // Value 32 alone flips bit 0x10 and runs no command; with 8 added, the command runs and the
    // byte keeps its value.
    IconToggleClick(&byte, 32, [](int) { ++commands; });
    EXPECT_EQ(byte, 0x10);
    IconToggleClick(&byte, 32 | 8, [](int) { ++commands; });
    EXPECT_EQ(byte, 0x10);
    EXPECT_EQ(commands, 1);
}

TEST_F(CellTest, KindButtonGridStopsAtTheListsEnd) {
    static std::vector<std::pair<int32_t, int32_t>> at;
    at.clear();
    // The returned 84 is the y of the last button drawn, not the position below it.
    EXPECT_EQ(DrawKindButtonGrid(0, 0, 8, [](int, int32_t x, int32_t y) { at.push_back({x, y}); }), 84);
    ASSERT_EQ(at.size(), 7u) << "the eighth entry is not drawn by the grid";
    EXPECT_EQ(at[1], (std::pair<int32_t, int32_t>{28, 0}));
    EXPECT_EQ(at[6], (std::pair<int32_t, int32_t>{0, 84}));
    at.clear();
    DrawKindButtonGrid(0, 0, 3, [](int, int32_t x, int32_t y) { at.push_back({x, y}); });
    EXPECT_EQ(at.size(), 3u);
}

TEST_F(CellTest, WindowDrawingWithoutAWindowTakesAndReleasesNothing) {
    static int acquired = 0;
    acquired = 0;
    Cells().acquire_window_device = [] {
        ++acquired;
        // The cast gives the lambda the return type void*; a bare nullptr would make it
        // std::nullptr_t.
        return static_cast<void*>(nullptr);
    };
    mizar::app::GdiDevice* before = mizar::app::Gdi().device;
    BeginWindowDrawing();
    EndWindowDrawing();
    EXPECT_EQ(acquired, 0);
    // Neither call may replace the current device when there is no window to draw in.
    EXPECT_EQ(mizar::app::Gdi().device, before);
}
