/*
 * Checks the capability matrix through its 44-character text form, so most expectations compare a
 * whole string instead of single cells. Tests set cells by 1-based row and column, format or parse
 * the matrix, and compare with a string that Ones builds. Ten rows of four cells fill the first 40
 * characters and one summary character per column fills the last four.
 */
#include "adaptercfg/capability_matrix.h"

#include <gtest/gtest.h>

using namespace mizar::adaptercfg;

namespace {
// Positions count from 1, so Ones({22, 42}) sets s[21] and s[41]. Cell (6, 2) lands at (6 - 1) * 4
// + 2 = 22 and its column's summary at 40 + 2 = 42. A position must lie in 1 to 44, as the write
// is unchecked.
std::string Ones(std::initializer_list<int> positions) {
    std::string s(44, '0');
    for (int p : positions) s[size_t(p - 1)] = '1';
    return s;
}
} // namespace

TEST(CapabilityMatrix, TextFormPlacesCellsRowByRowThenSummary) {
    struct Case {
        int row, column;
        std::string text;
    } cases[] = {
        {6, 2, Ones({22, 42})}, // 44.1 kHz, 16 bits
        {7, 3, Ones({27, 43})}, // 48 kHz, 24 bits
        {1, 1, Ones({1, 41})},
        {10, 4, Ones({40, 44})},
    };
    for (const Case& c : cases) {
        CapabilityMatrix m;
        m.Set(c.row, c.column);
        EXPECT_EQ(FormatCapabilityString(m), c.text) << c.row << "," << c.column;
        CapabilityMatrix back;
        ASSERT_TRUE(ParseCapabilityString(c.text, back));
        EXPECT_TRUE(back.SameCells(m));
        EXPECT_EQ(FormatCapabilityString(back), c.text);
    }
}

TEST(CapabilityMatrix, ParsingCountsAnythingButZeroAsSetAndRefusesShortText) {
    CapabilityMatrix m;
    std::string text(44, '0');
    text[0] = 'x';
    text[5] = '\0';
    // No cell of column 4 is set, yet its summary reads as set afterwards: parsing takes the
    // summary from the text and does not derive it from the cells.
    text[43] = '2';
    ASSERT_TRUE(ParseCapabilityString(text + "trailing", m));
    EXPECT_TRUE(m.Cell(1, 1));
    EXPECT_TRUE(m.Cell(2, 2));
    EXPECT_TRUE(m.Summary(4));
    EXPECT_EQ(FormatCapabilityString(m), Ones({1, 6, 44}));

    CapabilityMatrix untouched;
    untouched.Set(3, 3);
    EXPECT_FALSE(ParseCapabilityString(std::string(43, '1'), untouched));
    EXPECT_FALSE(ParseCapabilityString("", untouched));
    EXPECT_EQ(FormatCapabilityString(untouched), Ones({11, 43}));
}

TEST(CapabilityMatrix, IntersectRecomputesSummaryAndEmptyClearsAll) {
    CapabilityMatrix a, b;
    a.Set(6, 2);
    a.Set(7, 3);
    b.Set(7, 3);
    b.Set(1, 1);
    // Only (7, 3) is in both. Column 2 loses its last cell, so its summary at 42 must go too,
    // leaving 27 and 43.
    a.Intersect(b);
    EXPECT_EQ(FormatCapabilityString(a), Ones({27, 43}));

    CapabilityMatrix full;
    ASSERT_TRUE(ParseCapabilityString(std::string(44, '1'), full));
    full.Intersect(CapabilityMatrix::Empty());
    EXPECT_EQ(FormatCapabilityString(full), std::string(44, '0'));
    EXPECT_TRUE(full.IsEmpty());
}

TEST(CapabilityMatrix, RatesAndWidths) {
    EXPECT_EQ(RateOfRow(2), 11000);
    EXPECT_EQ(RateOfRow(4), 22000);
    EXPECT_EQ(RateOfRow(10), 192000);
    EXPECT_EQ(RateOfRow(0), 0);
    EXPECT_STREQ(RateLabel(6), "44.1 kHz");
    EXPECT_EQ(BitsOfColumn(3), 24);
    // Columns and bit widths that match nothing give 0, which cannot be confused with a real
    // column because those start at 1.
    EXPECT_EQ(BitsOfColumn(5), 0);
    EXPECT_EQ(ColumnOfBits(32), 4);
    EXPECT_EQ(ColumnOfBits(20), 0);
}
