// Rotary knob geometry: sizes, centring and the pointer.
#include "audio/mixer/knob.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mizar::audio::mixer;

TEST(Knob, SineTableFollowsTheCircle) {
    // The sweep goes past both ends of one turn, so angles below 0 and above 360 have to wrap. The
    // tolerance of just over half a unit leaves room for rounding to whole numbers.
    for (int a = -360; a <= 720; ++a)
        ASSERT_NEAR(SineOfDegrees(a), 100 * std::sin(a * M_PI / 180), 0.51) << a;
    EXPECT_EQ(CosineOfDegrees(0), 100);
    EXPECT_EQ(CosineOfDegrees(180), -100);
}

TEST(Knob, BoxesSizesAndPointer) {
    KnobLayout small = RotaryKnobLayout(0, 0, 10, 10, 150);
    EXPECT_FALSE(small.knob);
    EXPECT_EQ(small.bottom, 8);
    KnobLayout up = RotaryKnobLayout(10, 20, 20, 20, 150);
    ASSERT_TRUE(up.knob);
    EXPECT_EQ(up.size, 15);
    EXPECT_EQ(up.line[2], up.line[0]); // straight up
    EXPECT_LT(up.line[3], up.line[1]);
    EXPECT_EQ(up.bottom, 40);
    for (int w : {16, 21, 30}) {
        KnobLayout left = RotaryKnobLayout(0, 0, w, w, 0), right = RotaryKnobLayout(0, 0, w, w, 300);
        EXPECT_EQ(left.line[0] - left.line[2], right.line[2] - right.line[0]) << w;
        EXPECT_EQ(left.line[3], right.line[3]) << w;
        EXPECT_GT(left.line[3], left.line[1]); // both point downwards
    }
    KnobLayout big = RotaryKnobLayout(0, 0, 60, 50, 75);
    EXPECT_EQ(big.size, 37);
    EXPECT_EQ(big.bitmap, 15);
    // Two pixels stay free on each side, so 60 x 50 leaves 56 x 46; integer halves put the
    // 37-pixel knob at x = 2 + 9 = 11 and y = 2 + 4 = 6.
    EXPECT_EQ(big.x, 2 + (56 - 37) / 2);
    EXPECT_EQ(big.y, 2 + (46 - 37) / 2);
    int p[4];
    KnobPointerLine(p, 5, 5, 150, 17);
    // At 150, halfway between 0 and 300, the pointer keeps its x at 5 + 17 = 22 and ends 16 above
    // 22, at y = 6.
    EXPECT_EQ(p[0], 22);
    EXPECT_EQ(p[2], 22);
    EXPECT_EQ(p[3], 22 - 16);
}
