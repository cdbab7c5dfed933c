// The settings pages' value fields: page distances both ways in inch and cm, the three-bit field
// and the number texts.
#include "score/window/score_fields.h"

#include <gtest/gtest.h>

namespace {

using namespace mizar::score;

// Turns no-break spaces into underscores so that the padding shows in the expected texts; s is a
// copy, so the caller's string stays as it is.
std::string Visible(std::string s) {
    for (char& c : s)
        if (c == kNbsp) c = '_';
    return s;
}

TEST(ScoreFields, PageDistancesReadAsHundredthsWithADecimalComma) {
    struct Case {
        int32_t units;
        bool inch;
        const char* text;
    } cases[] = {
        {1024, true, "____1"}, {1024, false, "_2,54"}, {0, true, "_____"},
        {2560, true, "__2,5"}, {403, false, "____1"},  {52, true, "_0,05"},
    };
    // One inch is 1024 units: 2560 in inches is 2.5, and 403 in cm is 403 * 2.54 / 1024 = 0.9996,
    // which rounds to 1. Trailing zeros are dropped, and zero gives five blanks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Visible(FormatPageDistance(c.units, c.inch)), c.text);
    }
    EXPECT_EQ(Visible(FormatHundredths(5)), "_0,05");
    EXPECT_EQ(Visible(FormatHundredths(250)), "__2,5");
    EXPECT_EQ(Visible(FormatHundredths(12345)), "123,45");
    // And back.
    std::string text = "2,54";
    int32_t units = 0;
    // With 1 as its first argument the field parses the text into units; with 0, as further down,
    // it writes the units into the text.
    EXPECT_TRUE(PageDistanceField(1, text, &units, false));
    EXPECT_EQ(units, 1024);
    EXPECT_EQ(ParsePageDistance("1", true), 1024);
    EXPECT_EQ(ParsePageDistance("0.5", true), 512);
    EXPECT_EQ(ParsePageDistance("x", true), -1);
    EXPECT_EQ(ParsePageDistance("1,2,3", true), -1);
    EXPECT_EQ(ParsePageDistance("", true), -1);
    EXPECT_TRUE(PageDistanceField(0, text, &units, true));
    EXPECT_EQ(Visible(text), "____1");
}

TEST(ScoreFields, ThreeBitFieldsAndNumberTexts) {
    for (int v = 0; v < 8; ++v) {
        // The field takes the bits in 0x43, those missing from 0xBC; a value of 4 lands in 0x40.
        const uint8_t b = SetThreeBitField(v, 0xFF);
        EXPECT_EQ(GetThreeBitField(b), v);
        EXPECT_EQ(b & 0xBC, 0xBC) << "the other bits stay";
    }
    EXPECT_EQ(SetThreeBitField(4, 0), 0x40);
    EXPECT_EQ(NumberOrLineText(0), " line");
    EXPECT_EQ(NumberOrLineText(3), "3");
    EXPECT_EQ(NumberOrHideText(0), "hide");
    EXPECT_EQ(UnitsLabel(true), "inch ");
    EXPECT_EQ(UnitsLabel(false), "cm   ");
    EXPECT_EQ(CheckGlyph(1), 29);
    EXPECT_EQ(CheckGlyph(2), 28);
}

} // namespace
