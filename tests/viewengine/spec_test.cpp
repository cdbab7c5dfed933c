/*
 * Builds small trees of SpecEntry records and checks what the engine draws, finds, focuses and
 * writes back. A walk descends from an entry through lists, columns, choices and contexts to the
 * leaves, handing position, size and data pointer down. Shared state ties the calls together:
 * Port() holds the root, the clip and the tracked object, Walk() the options of a walk, Hits() the
 * mouse position and the last hit. Redraws and hit tests start at Port().root, so it must be set
 * first. Entries refer to each other by address and have to stay in place while they are used.
 */
#include "view_fixture.h"
#include "viewengine/hit_test.h"
#include "viewengine/spec.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

using namespace mizar::view;

namespace {

SpecEntry Number() {
    SpecEntry e;
    e.kind = kSpecNumber;
    e.minimum = 0;
    e.maximum = 127;
    return e;
}

SpecEntry Leaf(uint16_t kind) {
    SpecEntry e;
    e.kind = kind;
    return e;
}

// A small panel: a label, a framed cell, two number fields, a selected (inverted) cell, a
// one-bit image and a column of number fields over a data record.
struct Panel {
    // Bytes 0 and 1 belong to number_a and number_b, bytes 16 to 25 to the ten rows of the column.
    std::array<uint8_t, 128> data{};
    // Kept as members so that tests can compare the tracked object with their addresses. The items
    // and the root point at them, so a copied panel would still refer to the original's entries.
    SpecEntry number_a = Number(), number_b = Number(), frame = Leaf(kSpecFrame), selected = Leaf(kSpecFrame),
              column_field = Number();
    uint8_t bits[4] = {0xF0, 0x00, 0x0F, 0x00};
    std::vector<SpecEntry> items;
    SpecEntry root;

    Panel() {
        frame.style = 0x8000;
        selected.kind = kSpecFrame | kSpecSelected;
        data[0] = 7;
        data[1] = 42;
        SpecEntry label = Leaf(kSpecLabel);
        label.op1 = SpecOperand::Text("Tempo");
        label.x = 10, label.y = 5, label.width = 100, label.height = 12;
        SpecEntry image = Leaf(kSpecMonoImage);
        image.op1 = SpecOperand::Of(bits);
        image.style = 12;
        image.x = 230, image.y = 30, image.width = 16, image.height = 2;
        SpecEntry column;
        column.kind = kSpecColumn;
        column.op1 = SpecOperand::Of(&column_field);
        // An offset into the data of the enclosing list, unlike the root's op2, which is a
        // pointer.
        column.op2 = 16;
        column.x = 10, column.y = 60, column.width = 60, column.height = 100;
        // A height of 100 at pitch 10 gives ten rows, and stride 1 moves one byte per row: row 3
        // lies at y = 60 + 30 and reads byte 16 + 3.
        column.pitch = 10, column.stride = 1;
        items = {label,
                 Single(10, 30, 60, 20, &frame),
                 Single(100, 30, 40, 14, &number_a, 0),
                 Single(150, 30, 40, 14, &number_b, 1),
                 Single(200, 30, 20, 10, &selected),
                 image,
                 column};
        // Marks op2 as the address of a data record; the entries below then give offsets from it.
        root.kind = kSpecList | kSpecAbsoluteData;
        root.op1 = SpecOperand::Of(items.data());
        root.op2 = SpecOperand::Of(data.data());
        root.width = 320, root.height = 240;
        root.count = int16_t(items.size());
        for (int i = 0; i < 10; ++i)
            data[size_t(16 + i)] = uint8_t(i);
    }
};

class SpecTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        ResetPanel();
        // Collects the engine's error texts, so that a test can compare them or require that there
        // are none.
        Walk().report = [this](const char* a) { alerts.push_back(a); };
        Port().root = &panel.root;
    }

    Panel panel;
    std::vector<std::string> alerts;
};

// Static because note_leaf has no parameter through which a list could be passed. A test clears it
// before a walk that it wants to count.
std::vector<int32_t>& visited() {
    static std::vector<int32_t> v;
    return v;
}
void note_leaf(SpecEntry*, int32_t, int32_t y, uint8_t*) {
    visited().push_back(y);
}

} // namespace

TEST_F(SpecTest, FullDrawMatchesTheGeometryOfTheSpecification) {
    SpecRedrawAll();
    const std::string out = mizar::test::TestBinaryDir() + "/test-output";
    std::filesystem::create_directories(out);
    surface->SavePng(out + "/spec_panel.png");
    EXPECT_TRUE(ink_in(10, 5, 110, 17)); // the label
    // The frame lies at the box's own edges.
    EXPECT_EQ(px(10, 30), kBlack);
    // The box starts at (10, 30) and measures 60 by 20, so its last pixel is (69, 49). FrameBox,
    // in contrast, draws outside its box.
    EXPECT_EQ(px(69, 49), kBlack);
    EXPECT_EQ(px(11, 31), kWhite);
    EXPECT_EQ(px(70, 50), kWhite);
    EXPECT_TRUE(ink_in(100, 30, 140, 44)); // "7"
    EXPECT_TRUE(ink_in(150, 30, 190, 44)); // "42"
    // The selected cell is inverted, edges exclusive.
    EXPECT_EQ(px(200, 30), kBlack);
    EXPECT_EQ(px(219, 39), kBlack);
    EXPECT_EQ(px(220, 40), kWhite);
    // The one-bit image.
    EXPECT_EQ(px(230, 30), kBlack);
    EXPECT_EQ(px(234, 30), kWhite);
    EXPECT_EQ(px(234, 31), kBlack);
    EXPECT_EQ(px(230, 31), kWhite);
    // Ten rows of the column, none beyond it.
    EXPECT_TRUE(ink_in(10, 150, 70, 160));
    // The last row covers 150 to 159. The check begins only at 170, as the text of a row may reach
    // below its cell.
    EXPECT_FALSE(ink_in(10, 170, 70, 240));
    EXPECT_TRUE(alerts.empty());
}

TEST_F(SpecTest, ColumnVisitsOnlyTheRowsInsideTheClip) {
    SpecEntry cell = Leaf(kSpecFrame);
    SpecEntry column;
    column.kind = kSpecColumn;
    column.op1 = SpecOperand::Of(&cell);
    column.width = 50, column.height = 1000, column.pitch = 10;
    PortSetPanelRect(RectRecord{0, 0, 320, 1000});
    // Row 20 covers 200 to 209 and is partly visible, so it is visited. Row 30 starts at 300, on
    // the exclusive bottom edge, and is not.
    Port().clip_top = 205;
    Port().clip_bottom = 300;
    visited().clear();
    SpecWalk(4, &column, SpecInterpretGroup, note_leaf, nullptr);
    std::vector<int32_t> rows;
    for (int32_t y : visited())
        rows.push_back(y / 10);
    EXPECT_EQ(rows, (std::vector<int32_t>{20, 21, 22, 23, 24, 25, 26, 27, 28, 29}));
    // The count was left unset; the walk stores 1000 / 10 rows, not the ten it visited.
    EXPECT_EQ(column.count, 100);

    visited().clear();
    // The clip is unchanged, yet all 100 rows are now visited.
    Walk().no_culling = 1;
    SpecWalk(4, &column, SpecInterpretGroup, note_leaf, nullptr);
    EXPECT_EQ(visited().size(), 100u);
}

TEST_F(SpecTest, ListCountsAndInheritedSizesAreWrittenBack) {
    std::array<SpecEntry, 4> table{Leaf(kSpecFrame), Leaf(kSpecFrame), Leaf(kSpecFrame), SpecEntry{}};
    table[3].kind = kSpecList;
    // The list entry stands directly behind its own children in the same array. With no count
    // given, the walk takes the distance from the first child to the list itself, here 3.
    table[3].op1 = SpecOperand::Of(table.data());
    visited().clear();
    SpecWalk(4, &table[3], SpecInterpretGroup, note_leaf, nullptr);
    EXPECT_EQ(table[3].count, 3);
    EXPECT_EQ(visited().size(), 3u);
    EXPECT_EQ(table[3].width, 320); // inherited from the panel and kept

    SpecEntry elsewhere;
    elsewhere.kind = kSpecList;
    elsewhere.op1 = SpecOperand::Of(table.data());
    // Same children, but this list lies outside their array, so no distance can serve as the count
    // and it becomes 1.
    SpecWalk(4, &elsewhere, SpecInterpretGroup, note_leaf, nullptr);
    EXPECT_EQ(elsewhere.count, 1);
}

TEST_F(SpecTest, HiddenEntriesAndUnknownKindsDrawNothing) {
    panel.items[1].kind |= kSpecHidden;
    SpecEntry bad;
    bad.kind = 140;
    panel.items.push_back(bad);
    // push_back may have moved the items, so the root needs the new address as well as the new
    // count.
    panel.root.op1 = SpecOperand::Of(panel.items.data());
    panel.root.count = int16_t(panel.items.size());
    SpecRedrawAll();
    EXPECT_EQ(px(10, 30), kWhite);
    EXPECT_EQ(alerts, (std::vector<std::string>{"[3][Undefined Recursion][EXIT]"}));
    // The entry keeps its hidden bit; this option alone makes it appear.
    Walk().show_hidden = true;
    SpecRedrawAll();
    EXPECT_EQ(px(10, 30), kBlack);
}

TEST_F(SpecTest, RedrawingOneObjectOrOneDataRangePaintsOnlyThere) {
    SpecRedrawObject(&panel.number_b);
    EXPECT_TRUE(ink_in(150, 30, 190, 44));
    EXPECT_FALSE(ink_in(0, 0, 149, 240));

    // Wiped so that ink from the first redraw cannot count for the second.
    surface->Fill(mizar::gui::Rect{0, 0, 320, 240}, kWhite);
    // Byte 19 belongs to the row at y = 60 + 3 * 10 = 90, so ink is expected from there on and
    // none above.
    SpecRefreshData(panel.data.data() + 16 + 3, 1); // the fourth row of the column
    EXPECT_TRUE(ink_in(10, 90, 70, 100));
    EXPECT_FALSE(ink_in(0, 0, 320, 89));
    EXPECT_FALSE(ink_in(0, 110, 320, 240)); // the text of the row may reach below its cell
}

TEST_F(SpecTest, HitTestIncludesTheCellEdgesButNotTheClipEdges) {
    // number_a covers x 100 to 140 and y 30 to 44 with both far edges included, so this corner
    // still hits.
    ASSERT_TRUE(SpecHitTestAtPoint(140, 44)); // bottom-right corner of number_b's neighbour
    EXPECT_EQ(Port().tracked, &panel.number_a);
    EXPECT_EQ(Port().object_x, 100);
    EXPECT_EQ(Port().value_data, panel.data.data());
    EXPECT_EQ(Hits().hit.value, 7);

    Hits().no_reuse = true;
    // y = 95 falls in row 3, which starts at 90 and reads byte 16 + 3.
    ASSERT_TRUE(SpecHitTestAtPoint(10, 95)); // a row of the column
    EXPECT_EQ(Port().tracked, &panel.column_field);
    EXPECT_EQ(Port().value_data, panel.data.data() + 16 + 3);
    EXPECT_EQ(Port().object_y, 90);

    EXPECT_FALSE(SpecHitTestAtPoint(5, 5)); // a label is no target
    // A failed search clears the tracked object; it does not leave the previous one in place.
    EXPECT_EQ(Port().tracked, nullptr);

    // The panel now ends at x = 140. That column is still inside the cell's inclusive edge, but
    // the clip's right edge is exclusive, so the point misses.
    PortSetPanelRect(RectRecord{0, 0, 140, 240});
    EXPECT_FALSE(SpecHitTestAtPoint(140, 40));
}

TEST_F(SpecTest, ArrowKeysMoveTheFocusToTheNearestValueObject) {
    // The arrow keys move from the tracked object, so one has to be hit first.
    ASSERT_TRUE(SpecHitTestAtPoint(105, 35));
    ASSERT_EQ(Port().tracked, &panel.number_a);
    EXPECT_EQ(SpecMoveFocus(kKeyRight), 1);
    EXPECT_EQ(Port().tracked, &panel.number_b);
    // A copy, to show that a failed move leaves the object and its position as they were. The
    // inverted cell at x = 200 is a frame without a value and so no destination.
    const PortState before = Port();
    EXPECT_EQ(SpecMoveFocus(kKeyRight), 0); // nothing further right
    EXPECT_EQ(Port().tracked, before.tracked);
    EXPECT_EQ(Port().object_x, before.object_x);
    EXPECT_EQ(SpecMoveFocus('x'), 0);

    ASSERT_TRUE(SpecHitTestAtPoint(12, 62));
    EXPECT_EQ(SpecMoveFocus(kKeyDown), 1);
    EXPECT_EQ(Port().tracked, &panel.column_field);
    // The rows of a column share one entry, so tracked stays the same and only object_y tells the
    // move from row 0 to row 1.
    EXPECT_EQ(Port().object_y, 70);
    EXPECT_EQ(SpecMoveFocus(kKeyUp), 1);
    EXPECT_EQ(Port().object_y, 60);
}

TEST_F(SpecTest, OverlappingLeavesTheLaterWinsAndAValueObjectEndsTheSearch) {
    SpecEntry frame_a = Leaf(kSpecFrame), frame_b = Leaf(kSpecFrame), value = Number(),
              frame_c = Leaf(kSpecFrame);
    std::vector<SpecEntry> list = {Single(10, 10, 50, 50, &frame_a), Single(20, 20, 50, 50, &frame_b)};
    SpecEntry root;
    root.kind = kSpecList;
    root.op1 = SpecOperand::Of(list.data());
    root.count = 2;
    Port().root = &root;
    // (30, 30) lies in both frames. A frame does not end the search, so the later one replaces the
    // earlier.
    ASSERT_TRUE(SpecHitTestAtPoint(30, 30));
    EXPECT_EQ(Port().tracked, &frame_b);

    list = {Single(10, 10, 50, 50, &value), Single(20, 20, 50, 50, &frame_c)};
    // The list has new contents and perhaps new storage, so the address is set again, and no_reuse
    // keeps the earlier hit out of the next search.
    root.op1 = SpecOperand::Of(list.data());
    Hits().no_reuse = true;
    ASSERT_TRUE(SpecHitTestAtPoint(30, 30));
    EXPECT_EQ(Port().tracked, &value);
}

TEST_F(SpecTest, ReturnActivatesTheDefaultPushButton) {
    SpecEntry button = Leaf(kSpecButton);
    // The value 0xFFFF in style makes this the default button, which Return picks although
    // number_a has the focus.
    button.style = uint16_t(-1);
    button.op1 = SpecOperand::Text("OK");
    panel.items.push_back(Single(250, 200, 50, 20, &button));
    panel.root.op1 = SpecOperand::Of(panel.items.data());
    panel.root.count = int16_t(panel.items.size());
    ASSERT_TRUE(SpecHitTestAtPoint(105, 35));
    EXPECT_EQ(SpecMoveFocus(kKeyReturn), 1);
    EXPECT_EQ(Port().tracked, &button);
    EXPECT_EQ(Port().object_x, 250);
}

namespace {
int g_text_lookups = 0;
void mark(SpecEntry*, int32_t, int32_t, uint8_t*) {}
} // namespace

TEST_F(SpecTest, TextIdsAndTableIndexesResolveOnceInPlace) {
    mizar::app::SetModuleTextLookup([](mizar::app::TextId) {
        ++g_text_lookups;
        return "Swing";
    });
    SpecOperand text = SpecOperand::TextRef(0xFF006200u);
    // The first call looks the id up and turns the operand into plain text; the second finds the
    // text in place, so the counter stays at 1.
    EXPECT_STREQ(text.text(), "Swing");
    EXPECT_STREQ(text.text(), "Swing");
    EXPECT_EQ(g_text_lookups, 1);
    EXPECT_EQ(text.tag(), SpecOperand::Tag::Text);
    mizar::app::SetModuleTextLookup({});

    SpecEntry target = Leaf(kSpecFrame);
    // Negative indexes count from the end of the table: with three entries, -1 is mark, -2 is
    // target and -4 falls before the start.
    std::vector<const void*> table = {nullptr, &target, reinterpret_cast<const void*>(&mark)};
    SetSpecPointerTable(&table);
    SpecOperand entry = SpecOperand::TableIndex(-2);
    EXPECT_EQ(entry.entry(), &target);
    EXPECT_EQ(entry.tag(), SpecOperand::Tag::Entry);
    EXPECT_EQ(SpecOperand::TableIndex(-1).routine(), &mark);
    EXPECT_EQ(SpecOperand::TableIndex(-4).entry(), nullptr); // outside the table
    // The table is a local variable, so its address is withdrawn before it goes out of scope.
    SetSpecPointerTable(nullptr);
}

TEST_F(SpecTest, ChoiceByValueWalksTheListOfTheValue) {
    uint8_t record[1] = {2};
    SpecEntry value = Number();
    value.minimum = 1;
    value.maximum = 3;
    std::array<SpecEntry, 2> second{Leaf(kSpecFrame), Leaf(kSpecFrame)};
    SpecEntry first = Leaf(kSpecFrame);
    // Indexed by the value less its minimum: 2 selects lists[1] with two entries, 3 selects the
    // null list with count 0.
    SpecEntry* lists[] = {&first, second.data(), nullptr};
    const uint8_t counts[] = {1, 2, 0};
    SpecEntry choice;
    choice.kind = kSpecChoice;
    choice.op1 = SpecOperand::Of(&value);
    choice.op2 = SpecOperand::Of(record);
    choice.choice_lists = lists;
    choice.choice_counts = counts;
    // 4 and 0 lie outside the range 1 to 3 and visit nothing, so they never become an index into
    // the two arrays.
    const std::vector<std::pair<uint8_t, size_t>> cases = {{2, 2}, {1, 1}, {3, 0}, {4, 0}, {0, 0}};
    for (auto [v, expected] : cases) {
        record[0] = v;
        visited().clear();
        SpecWalk(4, &choice, SpecInterpretGroup, note_leaf, nullptr);
        EXPECT_EQ(visited().size(), expected) << int(v);
    }
}

TEST(PortClip, NarrowingMovesEdgesInwardsOnly) {
    struct Case {
        int32_t x, y, w, h;
        bool not_empty;
        int32_t left, top, right, bottom;
    };
    // The clip starts as 0 to 100 both ways. An edge that would pass the opposite one stops there:
    // in the last case the bottom would be -50 + 20 = -30 and stays at 0.
    const Case cases[] = {
        {10, 20, 30, 40, true, 10, 20, 40, 60},     // inside
        {-10, -10, 500, 500, true, 0, 0, 100, 100}, // larger: nothing moves
        {150, 10, 10, 10, false, 100, 10, 100, 20}, // right of the clip: empty, left stops at right
        {10, -50, 10, 20, false, 10, 0, 20, 0},     // above: empty
    };
    for (const Case& c : cases) {
        ResetPortLayer();
        Port().clip_right = 100;
        Port().clip_bottom = 100;
        EXPECT_EQ(PortClipToRect(c.x, c.y, c.w, c.h), c.not_empty) << c.x << "," << c.y;
        EXPECT_EQ(Port().clip_left, c.left);
        EXPECT_EQ(Port().clip_top, c.top);
        EXPECT_EQ(Port().clip_right, c.right);
        EXPECT_EQ(Port().clip_bottom, c.bottom);
    }
    EXPECT_TRUE(ColorIsDark(ColorRecord{0x3000, 0x3000, 0x3200}));
    EXPECT_FALSE(ColorIsDark(ColorRecord{0xFFFF, 0xFFFF, 0xE400}));
}

TEST_F(SpecTest, LocatingAnObjectFocusesItWithTheDataFilter) {
    uint8_t* fourth_row = panel.data.data() + 16 + 4;
    // The entry alone would fit any row; the data pointer picks the one at y = 60 + 4 * 10 = 100,
    // whose value is 4.
    ASSERT_TRUE(SpecFocusObject(&panel.column_field, fourth_row));
    EXPECT_EQ(Port().tracked, &panel.column_field);
    EXPECT_EQ(Port().object_y, 100);
    EXPECT_EQ(Port().value_data, fourth_row);
    EXPECT_EQ(Hits().hit.value, 4);

    const PortState before = Port();
    // This entry is not in the tree, so the search fails, and the port must keep its previous
    // object and position.
    SpecEntry stranger = Number();
    EXPECT_FALSE(SpecFocusObject(&stranger, nullptr));
    EXPECT_EQ(Port().tracked, before.tracked);
    EXPECT_EQ(Port().object_y, before.object_y);
    // number_a lies at (100, 30). The null pointer sets no condition on the data, so x = 99 alone
    // makes this fail.
    EXPECT_FALSE(SpecFocusObjectAt(&panel.number_a, nullptr, 99, kAnyPosition)); // wrong place
    EXPECT_TRUE(SpecFocusObjectAt(&panel.number_a, nullptr, 100, 30));
}

TEST_F(SpecTest, HeaderAndBodyWalkTheHeaderOnlyWhenAsked) {
    SpecEntry header = Leaf(kSpecFrame), body = Leaf(kSpecFrame);
    SpecEntry group;
    group.kind = kSpecHeaderBody;
    group.op1 = SpecOperand::Of(&header);
    group.op2 = SpecOperand::Of(&body);
    visited().clear();
    // Mode 0 has bit 0 clear, so only the body is visited; 7 has it set and adds the header.
    SpecWalk(0, &group, SpecInterpretGroup, note_leaf, nullptr);
    EXPECT_EQ(visited().size(), 1u);
    visited().clear();
    SpecWalk(7, &group, SpecInterpretGroup, note_leaf, nullptr); // mode bit 0
    EXPECT_EQ(visited().size(), 2u);
}

namespace {
int g_procedure_calls = 0;
void count_call(SpecEntry*, int32_t, int32_t, uint8_t*) {
    ++g_procedure_calls;
}
} // namespace

TEST_F(SpecTest, UpdatePassRunsContentProceduresAndTracksHoverObjects) {
    // Starts out highlighted, so the second pass has a highlight to remove.
    SpecEntry hover = Leaf(kSpecFrame | kSpecMouseSensitive | kSpecHover | kSpecSelected);
    SpecEntry plain = Leaf(kSpecFrame);
    std::vector<SpecEntry> list = {Single(10, 10, 40, 20, &hover), Single(100, 10, 40, 20, &plain)};
    SpecEntry inner;
    inner.kind = kSpecList;
    inner.op1 = SpecOperand::Of(list.data());
    inner.count = 2;
    SpecEntry content;
    content.kind = kSpecContentProc;
    content.op1 = SpecOperand::Of(&inner);
    content.op2 = SpecOperand::Of(&count_call);
    Port().root = &content;
    g_procedure_calls = 0;

    // Inside the hover cell, which covers x 10 to 50 and y 10 to 30, so the pass returns true and
    // leaves the highlight on.
    Hits().mouse_x = 20, Hits().mouse_y = 15;
    EXPECT_TRUE(SpecUpdatePass());
    EXPECT_EQ(Hits().hit.tracked, &hover);
    EXPECT_EQ(g_procedure_calls, 1);

    // The mouse moves away: the highlight is cleared and the cell redrawn without it.
    SpecRedrawAll();
    EXPECT_EQ(px(20, 15), kBlack);
    // Now over the plain cell, which has no hover bit, so the pass returns false.
    Hits().mouse_x = 120;
    EXPECT_FALSE(SpecUpdatePass());
    EXPECT_FALSE(hover.kind & kSpecSelected);
    EXPECT_EQ(px(20, 15), kWhite);
    // One call for each update pass; the redraw in between added none.
    EXPECT_EQ(g_procedure_calls, 2);
}

TEST_F(SpecTest, RefreshDrawsAClippedListWhoseBlockLiesInTheRangeAndSkipsOnesOutside) {
    std::array<uint8_t, 8> block{};
    SpecEntry frame = Leaf(kSpecFrame);
    frame.style = 0x800F; // framed and filled with the text colour
    std::array<SpecEntry, 1> cells{Single(0, 0, 20, 10, &frame)};
    SpecEntry inside;
    inside.kind = kSpecClippedList | kSpecAbsoluteData;
    inside.op1 = SpecOperand::Of(cells.data());
    inside.op2 = SpecOperand::Of(block.data());
    inside.x = 10, inside.y = 10, inside.width = 20, inside.height = 10, inside.count = 1;
    // The list's block covers bytes 0 to 3 and that of its copy below bytes 4 to 7. The cells
    // carry no value of their own, so the block alone decides whether a refresh touches them.
    inside.data_length = 4;
    SpecEntry outside = inside;
    outside.op2 = SpecOperand::Of(block.data() + 4);
    outside.x = 50;
    std::array<SpecEntry, 2> lists{inside, outside};
    SpecEntry root;
    root.kind = kSpecList;
    root.op1 = SpecOperand::Of(lists.data());
    root.count = 2;
    Port().root = &root;
    SpecRefreshData(block.data(), 4);
    EXPECT_EQ(px(15, 15), kBlack);
    EXPECT_EQ(px(55, 15), kWhite);
}

TEST_F(SpecTest, LabelsShowAtMost99Characters) {
    mizar::app::SetFontSize(2);
    // 120 characters with the prefix, all of them fixed-width cells, so the cut can be found by
    // multiplying the cell width.
    const std::string digits = "\xA0" + std::string(119, '8');
    SpecEntry label = Leaf(kSpecLabel);
    label.op1 = SpecOperand::Text(digits.c_str());
    label.width = 300, label.height = 20;
    // Wide enough for the whole text, so that a missing character is due to the limit of 99 and
    // not to the edge of the surface.
    auto surface_wide = std::make_unique<mizar::gui::DrawSurface>(2000, 40);
    mizar::view::SurfaceDevice wide(*surface_wide);
    mizar::app::SetGdiDevice(&wide);
    PortSetPanelRect(RectRecord{0, 0, 2000, 40});
    PortResetClip();
    Port().root = &label;
    SpecRedrawAll();
    const int cw = mizar::app::Gdi().char_width;
    bool ink_before = false, ink_after = false;
    for (int y = 0; y < 20; ++y) {
        // The 99th character occupies cell 98, counted from 0; from cell 99 on nothing may be
        // drawn.
        for (int x = 98 * cw; x < 99 * cw; ++x)
            ink_before |= surface_wide->Pixel(x, y) != kWhite;
        for (int x = 99 * cw + 1; x < 121 * cw; ++x)
            ink_after |= surface_wide->Pixel(x, y) != kWhite;
    }
    EXPECT_TRUE(ink_before);
    EXPECT_FALSE(ink_after);
    // The wide device and its surface end with this test, so the drawing layer must not keep
    // pointing at them.
    mizar::app::SetGdiDevice(device.get());
}

TEST_F(SpecTest, ActivatingAHoverObjectHighlightsIt) {
    SpecEntry hover = Leaf(kSpecFrame | kSpecMouseSensitive | kSpecHover);
    std::vector<SpecEntry> list = {Single(10, 10, 40, 20, &hover)};
    SpecEntry root;
    root.kind = kSpecList;
    root.op1 = SpecOperand::Of(list.data());
    root.count = 1;
    Port().root = &root;
    // The hit test does more than search: it also sets the selected bit of a hover object and
    // redraws it.
    ASSERT_TRUE(SpecHitTestAtPoint(20, 15));
    EXPECT_TRUE(hover.kind & kSpecSelected);
    EXPECT_EQ(px(20, 15), kBlack); // drawn inverted at once
    EXPECT_EQ(px(50, 30), kWhite);

    // Passing false takes the same bit away and redraws the cell at once.
    SpecHighlightObject(&hover, false, kSpecSelected, 0, 0);
    EXPECT_FALSE(hover.kind & kSpecSelected);
    EXPECT_EQ(px(20, 15), kWhite);
}

namespace {
int g_handler_b_calls = 0;
void note_handler_b(PortState&) {
    ++g_handler_b_calls;
}
} // namespace

TEST_F(SpecTest, HandlerContextIsInForceForItsSubEntryOnly) {
    SpecEntry value = Number();
    SpecEntry cell = Single(10, 10, 40, 14, &value);
    SpecEntry context;
    context.kind = kSpecHandlerContext | kSpecAbsolutePos;
    context.op1 = SpecOperand::Of(&cell);
    context.context_b = note_handler_b;
    uint8_t record[1] = {5};
    // Offset 0 from Walk().root_data, as no list above the cell supplies a data pointer; the value
    // read is therefore 5.
    cell.op2 = 0;
    Walk().root_data = record;
    Port().root = &context;
    g_handler_b_calls = 0;
    ASSERT_TRUE(SpecHitTestAtPoint(15, 15));
    EXPECT_EQ(Port().handler_b, &note_handler_b);
    EXPECT_EQ(g_handler_b_calls, 1); // called with the port when the object is activated
    EXPECT_EQ(Hits().hit.value, 5);
    SpecRedrawAll();
    // The handler is still the one set by the hit test, although the redraw entered and left the
    // context again.
    EXPECT_EQ(Port().handler_b, &note_handler_b); // the redraw restores the port it found
}

TEST(SpecValue, BitFieldsReadAndWriteOnlyTheirBits) {
    struct Case {
        uint8_t position, count_minus_one;
        int32_t minimum;
        std::array<uint8_t, 4> bytes;
        int32_t value;
        int32_t write;
        std::array<uint8_t, 4> after;
    };
    // Position 0 stands for the whole byte; otherwise the field starts at bit position - 1.
    // Position 7 with four bits takes bits 6 and 7 of the first byte and 0 and 1 of the second:
    // 0x03C0 >> 6 = 15. A negative minimum makes the field signed, so the nibble 0xF reads as -1,
    // and writing -3 stores 0xD and leaves the low nibble 7 alone.
    const Case cases[] = {
        {0, 7, -1, {0xFE, 0, 0, 0}, -2, 5, {0x05, 0, 0, 0}},               // the whole byte, signed
        {1, 3, 0, {0xA7, 0, 0, 0}, 7, 2, {0xA2, 0, 0, 0}},                 // low nibble
        {5, 3, 0, {0xA7, 0, 0, 0}, 10, 1, {0x17, 0, 0, 0}},                // high nibble
        {5, 3, -8, {0xF7, 0, 0, 0}, -1, -3, {0xD7, 0, 0, 0}},              // signed nibble
        {7, 3, 0, {0xC0, 0x03, 0, 0}, 15, 0, {0x00, 0x00, 0, 0}},          // across two bytes
        {1, 31, 0, {0x78, 0x56, 0x34, 0x12}, 0x12345678, 1, {1, 0, 0, 0}}, // a whole dword
    };
    for (const Case& c : cases) {
        SpecEntry e;
        e.kind = kSpecNumber;
        e.minimum = c.minimum;
        e.bit_position = c.position;
        e.bit_count_minus_one = c.count_minus_one;
        std::array<uint8_t, 4> data = c.bytes;
        EXPECT_EQ(SpecGetValue(&e, data.data()), c.value) << int(c.position) << "/" << int(c.count_minus_one);
        SpecSetValue(&e, data.data(), c.write);
        EXPECT_EQ(data, c.after) << int(c.position) << "/" << int(c.count_minus_one);
    }
}
