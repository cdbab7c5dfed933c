// How far and how often an area scrolls while the mouse is held beyond its edge.
#include "viewengine/auto_scroll.h"

#include <gtest/gtest.h>

using namespace mizar::view;

// Close to the edge the step stays at 1 and only the wait shrinks, from 480 to 40 at distance 4;
// further out the wait holds at 40 and the step grows up to 150. Negative distances give the same
// waits with negative steps.
TEST(AutoScroll, StepsGrowWithTheDistanceBeyondTheEdge) {
    struct Case {
        int32_t distance, step, wait;
    };
    const Case cases[] = {
        {0, 1, 480},    {1, 1, 480},  {2, 1, 120},  {3, 1, 80},      {4, 1, 40},       {5, 2, 40},   {12, 17, 40},
        {20, 31, 40},   {200, 150, 40}, {-3, -1, 80}, {-20, -31, 40}, {-1000000, -150, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        int32_t wait = 0;
        EXPECT_EQ(AutoScrollStep(c.distance, &wait), c.step);
        EXPECT_EQ(wait, c.wait);
    }
}

TEST(AutoScroll, TheDirectionNeedsRoomAndAllowedAxes) {
    ResetAutoScroll();
    const AutoScrollRoom all{true, true, true, true};
    int32_t d = 0;
    // The area is (0, 0) to (100, 100), right and bottom exclusive.
    EXPECT_EQ(AutoScrollDirection(102, 50, 0, 0, 100, 100, all, 0, false, &d), 2);
    // The last pixel inside is 99, so 102 lies 3 beyond it; on the left the first pixel is 0 and
    // -5 counts as -5.
    EXPECT_EQ(d, 3);
    EXPECT_EQ(AutoScrollDirection(-5, 50, 0, 0, 100, 100, all, 0, false, &d), 1);
    EXPECT_EQ(d, -5);
    EXPECT_EQ(AutoScrollDirection(50, 120, 0, 0, 100, 100, all, 0, false, &d), 4);
    EXPECT_EQ(AutoScrollDirection(50, 50, 0, 0, 100, 100, all, 0, false, &d), 0) << "inside";
    EXPECT_EQ(AutoScrollDirection(102, 50, 0, 0, 100, 100, {true, false, true, true}, 0, false, &d), 0)
        << "already at the right end";
    // The point is outside both ways; with horizontal scrolling off, the vertical direction is
    // taken instead.
    EXPECT_EQ(AutoScrollDirection(102, 120, 0, 0, 100, 100, all, 0x100, false, &d), 4) << "horizontal off";
    EXPECT_EQ(AutoScrollDirection(50, 120, 0, 0, 100, 100, all, 0x200, false, &d), 0) << "vertical off";
    EXPECT_EQ(AutoScrollDirection(200, 50, 0, 0, 100, 100, all, 0, false, &d), 0) << "far outside the window";
    // Forcing skips the limit on how far out the mouse may be: 200 - 99 = 101 pixels are accepted.
    EXPECT_EQ(AutoScrollDirection(200, 50, 0, 0, 100, 100, all, 0, true, &d), 2) << "forced";
    EXPECT_EQ(d, 101);
}
