// Auto-scrolling on a fake clock: step sizes and waits by the distance beyond the edge.
#include "scroll_fixture.h"
#include "viewengine/auto_scroll.h"

using namespace mizar::view;
using namespace scrolltest;

namespace {

class AutoScrollLoopTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        ResetPanel();
        ResetAutoScroll();
        ScrollAreaHooks() = ScrollHooks{};
        SpecSetScrollDragMode(0);
    }
};

TEST_F(AutoScrollLoopTest, StepsAndWaitsGrowWithTheDistance) {
    // The body spans x 40-304 and y 37-224 (title strip, ruler, list column, bars).
    struct Case {
        int32_t x, y;
        int direction;
        int32_t step, wait;
    } const cases[] = {
        {304 + 2, 100, 2, 1, 80},    // 3 pixels beyond the right edge
        {304 + 19, 100, 2, 31, 40},  // 20 beyond: e = 16
        {304 + 199, 100, 2, 150, 40}, // 200 beyond, forced past the reach
        {100, 37 - 3, 3, 1, 80},
        {40 - 20, 100, 1, 31, 40},
    };
    for (const Case& k : cases) {
        ScrollContent s;
        s.set_position(100, 400);
        FullRedraw(*surface, s);
        ResetAutoScroll();
        const int32_t h = s.hpos(), v = s.vpos();
        ASSERT_EQ(SpecAutoScroll(s.data(), 0, 1000, k.x, k.y, true), k.direction) << k.x << "," << k.y;
        const int32_t moved = (k.direction <= 2) ? s.hpos() - h : s.vpos() - v;
        EXPECT_EQ(moved, (k.direction == 1 || k.direction == 3) ? -k.step : k.step) << k.x << "," << k.y;
        // Nothing before the wait is over, the next step when it is.
        EXPECT_EQ(SpecAutoScroll(s.data(), 0, 1000 + uint32_t(k.wait) - 1, k.x, k.y, true), 0);
        EXPECT_EQ(SpecAutoScroll(s.data(), 0, 1000 + uint32_t(k.wait), k.x, k.y, true), k.direction);
    }
}

TEST_F(AutoScrollLoopTest, FlagsAndReachStopScrolling) {
    ScrollContent s;
    s.set_position(100, 400);
    FullRedraw(*surface, s);
    EXPECT_EQ(SpecAutoScroll(s.data(), 0x100, 0, 320, 100, true), 0) << "no horizontal scrolling";
    EXPECT_EQ(SpecAutoScroll(s.data(), 0, 0, 304 + 100, 100, false), 0) << "beyond the reach";
    EXPECT_EQ(SpecAutoScroll(s.data(), 0, 0, 150, 100, false), 0) << "inside the body";
    s.set_position(0, 0);
    EXPECT_EQ(SpecAutoScroll(s.data(), 0, 0, 30, 100, true), 0) << "at the left end already";
}

} // namespace
