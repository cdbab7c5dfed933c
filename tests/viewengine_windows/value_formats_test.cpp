// Value formats in buffer mode (fill characters shown as '_'), the erasing draws, and typed names.
#include "app/platform/texts.h"
#include "viewengine/position_fields.h"
#include "viewengine/preferences.h"
#include "viewengine/typed_numbers.h"
#include "viewengine/value_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace mizar::view;

namespace {

// Swaps only kFillChar for '_', so expected texts can tell a fill position from a real space: code
// 214 at 60 keeps the two spaces of "  C3", while code 2 at 7 reads "__7".
std::string Shown(int32_t value, uint16_t code) {
    std::string t = FormattedText(value, code);
    std::replace(t.begin(), t.end(), kFillChar, '_');
    return t;
}

// Formats() is shared state that outlives a test. Resetting it on both sides keeps a changed fill,
// octave or hex setting out of the neighbouring tests.
class FormatsTest : public ::testing::Test {
protected:
    void SetUp() override { ResetFormats(); }
    void TearDown() override { ResetFormats(); }
};

TEST_F(FormatsTest, TextsByCode) {
    struct Case {
        uint16_t code;
        int32_t value;
        const char* text;
    };
    // Some rows show a rule. With 960 as 1/4, 480 is 1/8, but 1000 matches no note value and falls
    // back to a plain number in the same five positions. Under 214, note 60 is octave 60 / 12 - 2
    // = 3. Code 225 gives 67 and 67 + 128 the same name, so bit 7 doesn't change the text.
    const Case cases[] = {
        {2, 7, "__7"},
        {2, 0, " "}, // a zero shows the zero text
        {10, 0, "__0"},
        {10, -5, "-_5"},
        {65, 0, "0"},
        {65, 12345, "12345"},
        {65, -5, "-5"},
        {0x1000 | 9, 0, "_1"},
        {228, 960, " 1/_4"},
        {228, -480, "-1/_8"},
        {228, 1000, "_1000"},
        {223, 5, "+_5"},
        {223, -5, "-_5"},
        {214, 60, "  C3"},
        {214, 0, " C-2"},
        {236, 127, "  G8"},
        {220, 7, "Volume        "},
        {220, 40, "(#08 LSB)     "},
        {225, 67, "        Yamaha"},
        {225, 67 + 128, "        Yamaha"},
        {222, 12345, "_1.2345"},
        {222, -12345, "-1.2345"},
        {449, 2, "Down"},
        {449, 0, "Auto"},
        {576, 3, "DIN B5"},
        {448, 15, "leg."},
        {449, 4, "-"}, // beyond its list
        {576, 40, "-"},
        {233, 127, "_$7F"},
        {255, 5, ""},
        {300, 1, "unknown"},
        {1024, 77, "77"}, // a device format
        {100, 1, "unknown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Shown(c.value, c.code), c.text) << "code " << c.code << " value " << c.value;
}

TEST_F(FormatsTest, LocalizedListsComeFromTheTextResources) {
    // A leading zero byte marks the text as a list. The first item starts one byte later, which is
    // why the list has to be read from text + 1.
    const char* text = mizar::app::LookupText(mizar::app::MakeTextId('C', 'V', 'a'));
    ASSERT_EQ(text[0], '\0') << "a list of items";
    EXPECT_STREQ(text + 1, "Auto");
    int32_t width = 0;
    EXPECT_EQ(ValueNameList(449, &width)[0], '\0');
    EXPECT_EQ(width, 255);
    EXPECT_STREQ(ValueNameItem(578, 4, &width), "Footer");
    EXPECT_EQ(width, 6);
    EXPECT_EQ(ValueNameItem(578, 5, &width), nullptr) << "the empty item ends the list";
}

TEST_F(FormatsTest, PreferencesAndAreas) {
    Formats().octave_from_c_minus_1 = true;
    EXPECT_EQ(Shown(60, 214), "  C4");
    EXPECT_EQ(Shown(127, 214), "  G9");
    EXPECT_EQ(Shown(60, 236), "  C3") << "code 236 keeps its numbering";
    EXPECT_EQ(Shown(127, 232), "_127") << "not a hex area: four positions";
    Formats().hex_area = true;
    EXPECT_EQ(Shown(127, 232), "_$7F");
    Formats().tempo_display = 2;
    // The value counts ten-thousandths, so 1200000 is 120.0000 in display 0; display 2 shows the
    // same value in another unit.
    EXPECT_EQ(Shown(1200000, 212), "__12/0fpc");
    Formats().tempo_display = 0;
    EXPECT_EQ(Shown(1200000, 212), "_120.0000");
}

TEST_F(FormatsTest, DrawModeErasesFieldsOfZeroValues) {
    FormatValue(0, 2, 10, 10);
    EXPECT_EQ(Formats().erased_cells, 3);
    FormatValue(0, 223, 10, 10);
    EXPECT_EQ(Formats().erased_cells, 4);
    FormatValue(7, 2, 10, 10);
    // The literal is split because a hex escape takes in every hex digit that follows: "\xA07"
    // would be read as one escape instead of a fill byte and a 7.
    EXPECT_EQ(Formats().drawn, "\xA0\xA0"
                               "7");
    Formats().fill = '0';
    EXPECT_EQ(FormattedText(7, 2), "007");
}

TEST_F(FormatsTest, TypedNamesPickTheBestValue) {
    // The last two arguments are the lowest and highest value tried. Case is ignored and a partial
    // name is enough, so "dow" finds Down, value 2.
    EXPECT_EQ(ParseNameListValue("dow", 449, 0, 3), 2u);
    EXPECT_EQ(ParseNameListValue("u", 449, 0, 3), 0u) << "Auto and Up both score 1: the lower wins";
    // The score counts matched typed characters, and the space in the name may be left out: five
    // for "dina4", six for "din a4".
    EXPECT_EQ(ParseNameEntry("dina4", "DIN A4", 6), 5);
    EXPECT_EQ(ParseNameEntry("din a4", "DIN A4", 6), 6);
    EXPECT_EQ(ParseNameListValue("xyz", 449, 0, 3), kNoNameMatch);
    EXPECT_EQ(ParseNameListValue("dow", 449, 3, 0), kNoNameMatch) << "an empty range";
    EXPECT_EQ(NameCompareN("abc", "ABD", 3), -1);
    // A second name that ends early counts as equal, so "abc" matches "AB" even with a length of
    // 3.
    EXPECT_EQ(NameCompareN("abc", "AB", 3), 0);
    EXPECT_TRUE(NameBetween("m", "a", "z", 1));
    // An empty upper bound means no upper limit. The lower bound is exclusive, as "a" is not
    // between "a" and "z".
    EXPECT_TRUE(NameBetween("m", "a", "", 1));
    EXPECT_FALSE(NameBetween("a", "a", "z", 1));
}

} // namespace

// "Display Middle C as C3" is bit 3 of preference byte 339, checked while clear: note names shown
// and typed follow it from the start-up read and after a change.
TEST_F(FormatsTest, MiddleCFollowsThePreference) {
    // This is a reference into the live preference block, so the old byte must be written back and
    // read again before the test ends.
    uint8_t& flags = mizar::view::Preferences().block[339];
    const uint8_t saved = flags;
    flags |= 0x08;
    ReadFieldPreferences();
    EXPECT_EQ(Shown(60, 214), "  C4");
    EXPECT_EQ(ParseValueText("C4", 20, false), 60);
    flags &= ~0x08;
    MarkPreferencesChanged();
    EXPECT_EQ(Shown(60, 214), "  C3");
    EXPECT_EQ(ParseValueText("C3", 20, false), 60);
    flags = saved;
    ReadFieldPreferences();
    // The fixture resets only Formats(), so the state left by ParseValueText is cleared here.
    TypedText() = TypedTextState{};
}
