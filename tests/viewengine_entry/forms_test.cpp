// Form layout: where labelled lines put their labels and objects, and the small rules of
// columns, meters and activity indicators.
#include "viewengine/forms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mizar::view;

namespace {

struct Placed {
    uint16_t kind;
    int32_t x, y;
};
std::vector<Placed>& Leaves() {
    static std::vector<Placed> v;
    return v;
}

class FormsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWalk();
        ResetForm();
        Leaves().clear();
        // The walk calls this hook for each object it reaches, so placements are recorded in
        // order, a label before its field, and nothing has to be drawn.
        Walk().leaf = [](SpecEntry* e, int32_t x, int32_t y, uint8_t*) { Leaves().push_back({e->kind, x, y}); };
    }
    void TearDown() override { ResetWalk(); }
    SpecEntry field;
};

TEST_F(FormsTest, LabelledLinesPlaceTheLabelLeftAndTheFieldRight) {
    Form().char_width = 7, Form().font_height = 14;
    // The negative -6 asks for a label column of six characters. The width stays 0 until the first
    // labelled field fixes it.
    FormBegin(0, 0, 200, 100, 10, 10, -6, 2, false);
    EXPECT_EQ(Form().label_width, 0);
    FormAddLabeledField("Name", 40, &field, nullptr);
    EXPECT_EQ(Form().label_width, 48) << "six characters of 7 pixels and 6 more";
    ASSERT_EQ(Leaves().size(), 2u);
    EXPECT_EQ(Leaves()[0].kind, kSpecLabel);
    EXPECT_EQ(Leaves()[0].x, 11);
    EXPECT_EQ(Leaves()[1].x, 10 + 180 - 40) << "the field ends at the right edge";
    EXPECT_EQ(Leaves()[1].y, 10);
    EXPECT_EQ(Form().line_y, 10 + 18);

    // A wider first field sets a wider column; later lines keep it.
    ResetForm();
    FormBegin(0, 0, 200, 100, 0, 0, -2, 2, false);
    FormAddLabeledField("A", -10, &field, nullptr);
    // Ten characters from the field win over the two from FormBegin: 10 * 7 + 6 = 76.
    EXPECT_EQ(Form().label_width, 76);
    FormAddLabeledField("B", 10, &field, nullptr);
    EXPECT_EQ(Form().label_width, 76);
    // On the previous line.
    FormAddLabeledFieldFlags("C", 10, &field, nullptr, 1);
    EXPECT_EQ(Leaves().back().y, 16) << "line B again";
}

TEST_F(FormsTest, LinesAdvanceByTheFontAndByRequest) {
    Form().font_height = 12; // a small font: two more pixels and a smaller gap
    FormBegin(0, 0, 100, 100, 0, 0, 0, 1, false);
    EXPECT_EQ(Form().line_height, 14);
    EXPECT_EQ(Form().line_advance, 16);
    FormNextLine(0);
    EXPECT_EQ(Form().line_y, 6);
    FormNextLine(10);
    EXPECT_EQ(Form().line_y, 16);
    FormSameLine();
    EXPECT_EQ(Form().line_y, 6);
    // A form that continues below the last one.
    FormBegin(0, kFormContinue, 100, 100, 0, 4, 0, 1, false);
    // The current line went back to 6 with FormSameLine, but the new form starts from the lowest
    // line reached, 16, plus its own margin of 4.
    EXPECT_EQ(Form().line_y, 16 + 4) << "below the lowest line";
}

TEST_F(FormsTest, ColumnsMetersAndIndicators) {
    int32_t positions[kFormMaxColumns + 10] = {};
    // Asking for columns 0 to 59 gives only 50, and the reversed range 4 to 3 below gives none.
    // Neighbouring columns lie 29 pixels apart.
    EXPECT_EQ(BuildColumnPositions(positions, 5, 3, 0, 59), 50);
    EXPECT_EQ(positions[1] - positions[0], 7 * 3 + 8);
    EXPECT_EQ(BuildColumnPositions(positions, 5, 3, 4, 3), 0);

    int32_t level = 0, peak = 0;
    // A full level is 70 long and a full peak 127. A maximum of 0 must not divide by zero and
    // still gives full bars; with a maximum of 100, a level of 50 gives 50 * 70 / 100 = 35.
    FormMeterLengths(0, 5, 5, &level, &peak);
    EXPECT_EQ(level, 70);
    EXPECT_EQ(peak, 127);
    FormMeterLengths(100, 50, 100, &level, &peak);
    EXPECT_EQ(level, 35);
    EXPECT_EQ(peak, 127);
    FormMeterLengths(1, 0x7FFFFFFF, -5, &level, &peak);
    EXPECT_EQ(level, 70) << "no overflow, no bar past the column";
    EXPECT_EQ(peak, 0);

    uint8_t indicator = 0x13;
    std::vector<int> seen;
    for (int pass = 0; pass < 3; ++pass)
        seen.push_back(indicator = FormStepIndicator(indicator, 2));
    // The low four bits count down 3, 2, 1; when they run out the whole byte becomes 0, not 0x10.
    EXPECT_EQ(seen, (std::vector<int>{0x12, 0x11, 0}));
    EXPECT_EQ(FormStepIndicator(0x13, 1), 0x13) << "a mode without bit 1 holds";

    // 7 is the answer for bit 7 and also for a mask without exactly one low bit, such as 0 or 3,
    // so callers cannot tell these apart.
    const int bits[][2] = {{1, 0}, {2, 1}, {4, 2}, {64, 6}, {0, 7}, {3, 7}, {128, 7}};
    for (const auto& b : bits)
        EXPECT_EQ(BitIndexOfMask(uint32_t(b[0])), b[1]) << b[0];
}

} // namespace
