// Forms drawn on screen and walked without drawing: labels, fields and their frames, group boxes,
// activity indicators, meter columns, rows of value cells and the draw-pass save.
#include "port_fixture.h"
#include "viewengine/draw/port_fills.h"
#include "viewengine/draw/widget_draw.h"
#include "viewengine/forms.h"
#include "viewengine/spec.h"
#include "viewengine/value_editing.h"

#include <filesystem>
#include <string>
#include <vector>

using namespace mizar::view;
namespace app = mizar::app;

namespace {

// One call of the leaf routine, with the port's cell size as it was at that moment.
struct Handed {
    uint16_t kind;
    int32_t x, y, w, h;
    std::string text;
};
std::vector<Handed> g_handed;

// Takes the place of SpecDrawObject in the walk and notes what it is handed without painting. Only
// labels with a text fill the text field; everything else gets an empty string.
void record_leaf(SpecEntry* e, int32_t x, int32_t y, uint8_t*) {
    g_handed.push_back({e->kind, x, y, Port().cell_width, Port().cell_height,
                        e->kind == kSpecLabel && e->op1.text() ? e->op1.text() : ""});
}

class FormDrawTest : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        ResetWalk();
        ResetForm();
        InstallFrameByStyle();
        // The list is shared by all tests of this file, so it has to start empty for the counts
        // and indexes to hold.
        g_handed.clear();
        number.kind = kSpecNumber;
        number.minimum = 0, number.maximum = 127;
    }
    void TearDown() override {
        ResetWalk();
        PortTest::TearDown();
    }
    // Sets up a walk that paints: the group and leaf routines and the drawing flag together. Tests
    // that record leaves install record_leaf instead.
    void drawing() {
        Walk().group = &SpecInterpretGroup;
        Walk().leaf = &SpecDrawObject;
        Port().drawing = 1;
    }
    void save(const char* name) {
        const std::string out = mizar::test::TestBinaryDir() + "/test-output";
        std::filesystem::create_directories(out);
        surface->SavePng(out + "/" + name);
    }
    bool blank(int x, int y, int w, int h) const { return count(x, y, w, h, kWhite) == w * h; }
    // Collects the pixels row by row, so two areas of equal size can be compared wherever they
    // lie.
    std::vector<uint32_t> grab(int x, int y, int w, int h) const {
        std::vector<uint32_t> v;
        for (int yy = y; yy < y + h; ++yy)
            for (int xx = x; xx < x + w; ++xx) v.push_back(px(xx, yy));
        return v;
    }
    SpecEntry number;
    uint8_t data[8] = {64, 12, 0, 0, 0, 0, 0, 0};
};

TEST_F(FormDrawTest, DrawnLinesShowLabelsFieldsAndFrames) {
    drawing();
    // The form is 300 wide with an inset of 10 on both sides, so its fields end at x 290. A field
    // of width 50 covers 240 to 289, and its frame lies one pixel outside, at 239 and 290.
    FormBegin(0, 0, 300, 200, 10, 10, -6, 2, true);
    const int32_t line = Form().line_height;
    EXPECT_GT(Form().font_height, 0) << "the metrics come from the font";
    FormAddLabeledField("Tempo", 50, &number, &data[0]);
    const LookColours& c = PortLayer().look;
    // The field stands at the right edge inside its frame; the label at the left.
    EXPECT_EQ(px(10 + 280 - 50 - 1, 10 - 1), rgb(c.dark_edge));
    EXPECT_EQ(px(10 + 280, 10 + line), rgb(c.light_edge));
    EXPECT_FALSE(blank(11, 10, 40, line)) << "the label";
    EXPECT_FALSE(blank(10 + 280 - 50, 10, 50, line)) << "the value";
    EXPECT_TRUE(g_handed.empty());
}

TEST_F(FormDrawTest, WalksWithoutDrawingHandLabelsOnAsTexts) {
    Walk().leaf = &record_leaf;
    Port().drawing = 0;
    FormBegin(0, 0, 300, 200, 10, 10, -6, 2, false);
    FormAddLabeledField("Tempo", 50, &number, &data[0]);
    FormAddLabeledFieldFlags("Hidden", 50, &number, &data[0], 2); // draw only
    FormAddText("Note", 0);
    FormAddMeterColumn("Out", 100, 50, 60, 0, 0, 0);
    // Four calls: the label Tempo, its number, Note, and the meter's label Out. The field with
    // flag 2 hands on nothing, and neither does the meter itself.
    ASSERT_EQ(g_handed.size(), 4u);
    EXPECT_EQ(g_handed[0].text, "Tempo");
    EXPECT_EQ(g_handed[1].kind, kSpecNumber);
    EXPECT_EQ(g_handed[1].w, 50) << "the object gets a cell of its field's size";
    EXPECT_EQ(g_handed[2].text, "Note");
    EXPECT_EQ(g_handed[3].text, "Out");
    EXPECT_TRUE(blank(0, 0, kWidth, kHeight));
}

TEST_F(FormDrawTest, FieldsOnTheSameLineAndBelow) {
    Walk().leaf = &record_leaf;
    FormBeginPlain(0, 0, 300, 200, 0);
    Form().char_width = 7;
    FormAddLabeledField("A", 40, &number, &data[0]);
    FormAddFieldSameLine(30, &number, &data[1]);
    // The second field stands left of the first with a gap of 4: 300 - 40 - 4 - 30 = 226.
    EXPECT_EQ(g_handed.back().x, 300 - 40 - 4 - 30);
    EXPECT_EQ(g_handed.back().y, 0);
    FormAddBottomObject(50, &number, &data[0]);
    FormAddBottomObject(20, &number, &data[0]);
    // Each bottom object makes one leaf call, so the first is the last but one. It ends at the
    // right edge, from 250 to 300, and the second starts at 300 - 50 - 13 - 20 = 217.
    EXPECT_EQ(g_handed[g_handed.size() - 2].x, 250);
    EXPECT_EQ(g_handed.back().x, 300 - 50 - 13 - 20) << "the next one left of it with a gap";
    static const char* const kBits[8] = {"b0", "b1", "b2", "b3", "b4", "b5", "b6", "other"};
    // 0x08 has only bit 3 set and takes the name b3, while 0x0C has two bits set and takes the
    // last name. The label is handed on before its number, hence the last but one.
    FormAddLabeledFieldByBit(kBits, 0x08, 20, &number, &data[0]);
    EXPECT_EQ(g_handed[g_handed.size() - 2].text, "b3");
    FormAddLabeledFieldByBit(kBits, 0x0C, 20, &number, &data[0]);
    EXPECT_EQ(g_handed[g_handed.size() - 2].text, "other");
}

TEST_F(FormDrawTest, ActivityIndicatorsCountDownOnUpdatePasses) {
    uint8_t indicator = 0x13;
    Form().indicator_timer = true;
    Port().drawing = 0;
    Port().walk_mode = 0x100;
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
        FormDrawActivityBox(10, 10, 16, 14, &indicator, 2);
        seen.push_back(indicator);
    }
    // The low bits count 3, 2, 1. When the count runs out the whole byte becomes 0, including the
    // 0x10 that the earlier steps kept.
    EXPECT_EQ(seen, (std::vector<int>{0x12, 0x11, 0}));
    // Not in a drawing walk, and not without the timer or in mode 1.
    indicator = 0x13;
    FormDrawActivityBox(10, 10, 16, 14, &indicator, 1);
    Form().indicator_timer = false;
    FormDrawActivityBox(10, 10, 16, 14, &indicator, 2);
    EXPECT_EQ(indicator, 0x13);
    EXPECT_TRUE(blank(0, 0, kWidth, kHeight));

    // 0x85, 0x45 and 0x05 share the count 5, so the two top bits alone make the difference between
    // their styles. A byte of 0 has a style of its own.
    struct Case {
        uint8_t byte;
        uint16_t style;
    } cases[] = {{0, 15}, {0x85, 513}, {0x45, 2817}, {0x05, 1}};
    for (const Case& c : cases) EXPECT_EQ(FormActivityStyle(c.byte), c.style) << int(c.byte);
    // Drawn: the line climbs as the count runs down.
    Port().drawing = 1;
    indicator = 0x05;
    FormDrawActivityBox(10, 10, 16, 14, &indicator, 2);
    // With a count of 5 the line lies in row 10 + 12 - 5 = 17. Drawing shows the count but does
    // not lower it.
    EXPECT_EQ(px(14, 10 + 12 - 5), rgb(PortLayer().look.shadow));
    EXPECT_EQ(indicator, 0x05);
}

TEST_F(FormDrawTest, MeterWithScaleZeroIsFull) {
    drawing();
    FormBeginPlain(0, 0, 300, 200, 0);
    // A scale of 0 must look like 100 on a scale of 100, whatever the values are. The columns
    // follow each other 40 pixels apart, at x 0, 40 and 80, which leaves column_x at 120.
    FormAddMeterColumn(nullptr, 0, 5, 5, 15, 0, 0);
    FormAddMeterColumn(nullptr, 100, 100, 100, 15, 0, 0);
    FormAddMeterColumn(nullptr, 100, 50, 0, 15, 0, 0);
    EXPECT_EQ(grab(0, 0, kMeterColumnWidth, kMeterColumnHeight), grab(40, 0, kMeterColumnWidth, kMeterColumnHeight));
    EXPECT_NE(grab(0, 0, kMeterColumnWidth, kMeterColumnHeight), grab(80, 0, kMeterColumnWidth, kMeterColumnHeight));
    EXPECT_EQ(Form().column_x, 120);
}

TEST_F(FormDrawTest, ClickOnARowOfValueCellsSetsTheColumnsValue) {
    SpecEntry popup;
    popup.kind = kSpecPopup;
    popup.minimum = 0, popup.maximum = 3, popup.name_width = 3;
    Port().tracked = &popup;
    Port().value_data = &data[2];
    Port().object_x = 20;
    // A column is as wide as a name of three characters plus 8 pixels. One pixel into the third
    // column is value 2.
    const int32_t column = app::Gdi().char_width * 3 + 8;
    EXPECT_TRUE(HitTestColumnRow(&popup, 20 + 2 * column + 1));
    EXPECT_EQ(data[2], 2);
    // The values 0 to 3 fill four columns, so this is the first x past the row. The misses on both
    // sides leave the byte at 2.
    EXPECT_FALSE(HitTestColumnRow(&popup, 20 + 4 * column));
    EXPECT_FALSE(HitTestColumnRow(&popup, 19));
    EXPECT_EQ(data[2], 2);
}

TEST_F(FormDrawTest, DrawPassSavesAndRestoresTheWalk) {
    Walk().leaf = &record_leaf;
    Port().drawing = 0;
    // The returned record holds the walk's leaf and the drawing flag as they were. It must go back
    // to SpecEndDrawPass, or later walks would go on painting.
    const DrawPassSave saved = SpecBeginDrawPass();
    EXPECT_EQ(Walk().leaf, &SpecDrawObject);
    EXPECT_EQ(Port().drawing, 1);
    // A draw state set during the pass must not outlast it.
    DrawState() = 4;
    SpecEndDrawPass(saved);
    EXPECT_EQ(Walk().leaf, &record_leaf);
    EXPECT_EQ(Port().drawing, 0);
    EXPECT_EQ(DrawState(), 0);
}

// An empty byte, one with its top bit set and one with only a count, so that the picture shows
// different states of the box.
uint8_t g_indicators[3] = {0, 0x85, 0x07};

TEST_F(FormDrawTest, APanelLaidOutAsAFormLooksRight) {
    drawing();
    FormBegin(0, 0, kWidth, kHeight, 10, 4, -6, 2, true);
    FormAddLabeledField("Tempo", 60, &number, &data[0]);
    FormAddLabeledField("Division", 40, &number, &data[1]);
    FormAddLabeledValueText("Position", 80, 1234, 65);
    FormAddGroupBox(24);
    FormAddText("Activity", 0);
    FormAddLabeledActivityBox("In", -5, &g_indicators[0], 2, 0);
    FormAddLabeledActivityBox("Out", -6, &g_indicators[1], 2, 0);
    FormAddLabeledActivityBox("Sync", -7, &g_indicators[2], 2, 0);
    FormNextLine(28);
    FormAddMeterColumn("Left", 100, 60, 80, 15, 0, 0);
    FormAddMeterColumn("Right", 100, 30, 90, 15, 0, 45);
    FormAddMeterColumn("Full", 0, 1, 1, 15, 0, 0);
    // The picture is for looking at; the check below only makes sure that the first label was
    // painted.
    save("form_panel.png");
    EXPECT_FALSE(blank(11, 4, 40, 14));
}

} // namespace

namespace {

TEST_F(FormDrawTest, TheBackgroundMovesWithTheAreasContent) {
    drawing();
    SpecEntry area;
    Port().current_area = &area;
    Port().area_origin_x = 7, Port().area_origin_y = -3;
    FormBegin(10, 10, 100, 60, 0, 0, 0, 2, true);
    const std::vector<uint32_t> form = grab(10, 10, 100, 60);
    // Filling again with the area's origin 7, -3 must change no pixel, which shows that the form
    // had shifted its background by the same amount.
    PortFillBackground(10, 10, 100, 60, 7, -3);
    EXPECT_EQ(grab(10, 10, 100, 60), form);
    // The area is a local variable, so the port must let go of it before the test returns.
    Port().current_area = nullptr;
}

} // namespace
