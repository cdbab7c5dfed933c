// Integer and fixed-decimal texts, and the named colours.
#include "widgets/controls/colour_table.h"
#include "widgets/controls/number_text.h"

#include <gtest/gtest.h>

#include "testsupport/testsupport.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

using namespace mizar::widgets;
using mizar::graphics::ColorRgba;

TEST(NumberText, FixedDecimalsDropFurtherDigitsAndGroupThousands) {
    struct {
        float value;
        int32_t digits;
        const char* text;
    } const cases[] = {
        {1234567.5f, 1, "1,234,567.5"}, {1.999f, 2, "1.99"},
        {-123.25f, 2, "-123.25"},       {1.5f, 2, "1.50"},
        {1000, 2, "1,000.00"},          {999.999f, 2, "999.99"},
        {-1000000, 1, "-1,000,000.0"},  {0, 9, "0.000000000"},
        {12.5f, 12, "12.500000000"},    {-0.5f, 1, "-0.5"},
    };
    for (const auto& c : cases) {
        std::string out;
        FloatToText(out, c.value, c.digits);
        EXPECT_EQ(out, c.text) << c.value << " with " << c.digits;
    }
    std::string out;
    FloatToText(out, 2.25f, 0);
    EXPECT_EQ(out, "2.250000");
    IntToText(out, -42);
    EXPECT_EQ(out, "-42");
    IntToText(out, INT32_MIN);
    EXPECT_EQ(out, "-2147483648");
}

// A locale with a decimal comma, compiled by localedef into a temporary folder.
TEST(NumberText, TextsIgnoreTheApplicationsLocale) {
    mizar::test::TempDir dir;
    {
        std::ofstream(dir.file("comma.src")) << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\n"
                                                "grouping 3;3\nEND LC_NUMERIC\n";
    }
    const mizar::test::ChildResult made = mizar::test::RunChild(
        {"localedef", "-c", "-i", dir.file("comma.src"), "-f", "UTF-8", dir.file("xx_XX.UTF-8")});
    (void)made;
    setenv("LOCPATH", dir.path().c_str(), 1);
    const char* set = std::setlocale(LC_NUMERIC, "xx_XX.UTF-8");
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    if (!set || std::strcmp(probe, "1,5") != 0) {
        std::setlocale(LC_NUMERIC, "C");
        unsetenv("LOCPATH");
        GTEST_SKIP() << "no locale with a decimal comma could be made";
    }
    std::string a, b;
    FloatToText(a, 1234.5f, 2);
    FloatToText(b, 1.5f, 0);
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    EXPECT_EQ(a, "1,234.50");
    EXPECT_EQ(b, "1.500000");
}

TEST(NumberText, ReverseInPlace) {
    char text[] = "abc";
    TextReverse(text);
    EXPECT_STREQ(text, "cba");
    char empty[] = "";
    TextReverse(empty);
    TextReverse(nullptr);
    EXPECT_STREQ(empty, "");
}

TEST(ColourTable, SevenNamedColoursAndRedOutside) {
    EXPECT_EQ(ColorTableGetColor(7), ColorRgba(32, 32, 32, 255));
    EXPECT_EQ(ColorTableGetColor(5), ColorRgba(255, 169, 1, 255));
    EXPECT_STREQ(ColorTableGetName(5), "Orange");
    EXPECT_EQ(ColorTableGetValue(5), 39);
    EXPECT_STREQ(ColorTableGetName(4), "Turkis");
    EXPECT_EQ(ColorTableGetValue(3), 260);
    EXPECT_EQ(ColorTableGetValue(1), -170);
    for (int32_t index : {0, 8, -1, 1000}) {
        EXPECT_EQ(ColorTableGetColor(index), ColorRgba(255, 0, 0, 255)) << index;
        EXPECT_EQ(ColorTableGetValue(index), 0) << index;
        EXPECT_STREQ(ColorTableGetName(index), "no_color") << index;
    }
}
