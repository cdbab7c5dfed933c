/*
 * Checks that LayoutColumnStructure turns a flat run of entries into lines and columns and writes
 * line, column, position and height back into them. Sizes come from a fake Measure, so the
 * expected pixels follow from plain arithmetic, and the refusal case also reads the alert log.
 */
#include "viewengine/column_layout.h"

#include <gtest/gtest.h>

#include "app/platform/alert.h"

namespace view = mizar::view;
using mizar::app::AlertTestAnswers;
using mizar::app::AlertTestEnd;
using mizar::app::AlertTestLog;
using mizar::app::AlertTestReset;

namespace {

// Style 1 is a bigger font than style 0.
view::StyleMetrics Measure(uint16_t style) { return style ? view::StyleMetrics{8, 16} : view::StyleMetrics{6, 12}; }

view::ColumnEntry Entry(bool starts_line, int16_t chars, uint16_t style = 0, int16_t extra_width = 0) {
    view::ColumnEntry e;
    e.starts_line = starts_line;
    e.chars = chars;
    e.style = style;
    e.extra_width = extra_width;
    return e;
}

TEST(ColumnLayout, ColumnsTakeTheWidestEntryAndLinesTheHighest) {
    std::vector<view::ColumnEntry> e = {
        Entry(true, 4), Entry(false, 10), Entry(false, 2, 0, 5), // line 0: widths 24, 60, 17
        Entry(true, 8, 1), Entry(false, 3),                      // line 1: widths 64, 18; height 16
    };
    ASSERT_TRUE(view::LayoutColumnStructure(e, 10, 20, Measure));
    EXPECT_EQ(e[3].line, 1);
    EXPECT_EQ(e[4].column, 1);
    // Column 0 is 64 wide (line 1), column 1 60 (line 0).
    EXPECT_EQ(e[0].x, 10);
    EXPECT_EQ(e[1].x, 74);
    EXPECT_EQ(e[4].x, 74);
    EXPECT_EQ(e[2].x, 134);
    EXPECT_EQ(e[0].y, 20);
    EXPECT_EQ(e[3].y, 32);
    EXPECT_EQ(e[3].height, 16);
}

TEST(ColumnLayout, AHundredAndFirstColumnIsRefused) {
    AlertTestReset();
    AlertTestAnswers({});
    // No entry starts a line, so they all share one line and the entry count is the column count.
    std::vector<view::ColumnEntry> e(101, Entry(false, 1));
    EXPECT_FALSE(view::LayoutColumnStructure(e, 0, 0, Measure));
    ASSERT_EQ(AlertTestLog().size(), 1u);
    EXPECT_EQ(AlertTestLog()[0].lines[0], "Illegal column structure");
    e.resize(100);
    EXPECT_TRUE(view::LayoutColumnStructure(e, 0, 0, Measure));
    EXPECT_EQ(e[99].x, 99 * 6);
    AlertTestEnd();
}

} // namespace
