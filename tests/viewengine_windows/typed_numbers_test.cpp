// Numbers and notes read out of typed text.
#include "viewengine/typed_numbers.h"

#include <gtest/gtest.h>

using namespace mizar::view;

namespace {

TEST(TypedNumbers, ParsedTexts) {
    struct Case {
        const char* text;
        bool digits_only;
        int32_t value;
    };
    // Hex after a dollar sign, simple arithmetic and note names all become one number. Dividing by
    // zero keeps the left side, so 8/0 gives 8. A note is (octave + 2) * 12 plus its step: C3 is 5
    // * 12 = 60, and a bare A reads as octave 1, 3 * 12 + 9 = 45.
    const Case cases[] = {
        {"127", false, 127}, {"$7F", false, 127}, {"10+5", false, 15}, {"10-15", false, -5},
        {"3*4", false, 12},  {"12/4", false, 3},  {"8/0", false, 8},   {"-5", false, -5},
        {" 4 2", false, 42}, {"C3", false, 60},   {"C#3", false, 61},  {"Db3", false, 61},
        {"C-2", false, 0},   {"C-1", false, 12},  {"A", false, 45},    {"12ab", true, 12},
        {"7'9", false, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseValueText(c.text, 20, c.digits_only), c.value) << c.text;
    // With this flag C4 names the number that C3 named above; the state is shared, so it is reset
    // afterwards.
    TypedText().octave_from_c_minus_1 = true;
    EXPECT_EQ(ParseValueText("C4", 20, false), 60);
    TypedText() = TypedTextState{};
}

TEST(TypedNumbers, TheTypedTextGivesOneNumberAfterAnother) {
    TypedText() = TypedTextState{};
    TypedText().text = "3 '5";
    EXPECT_EQ(TypedNumberFromOne(), 2) << "counted from one";
    TypedText().position += 1; // past the quote that ended the first number
    TypedText().zero_based = true;
    EXPECT_EQ(TypedNumberFromOne(), 5);
    EXPECT_EQ(TypedNumber(), 0) << "nothing left";
    TypedText() = TypedTextState{};
}

} // namespace
