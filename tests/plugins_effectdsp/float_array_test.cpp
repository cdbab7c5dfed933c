// The breakpoint table: interpolation, both ends, equal x values and the tables that answer 0.
#include "plugins/effectdsp/float_array.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace mizar::plugins;

namespace {

// The tests fill a breakpoint table with x and y values and check what a lookup gives between
// points, at the ends and without usable data. An x fill covers the given index and all later
// ones, so the loops and calls here go upwards; a later fill at a lower index would overwrite the
// rest.
TEST(FloatArray, InterpolatesAndHoldsBothEnds) {
    FloatArray t(20);
    float y[20];
    for (int32_t i = 0; i < 20; ++i) {
        t.FloatArrayFillFrom(i, float(i));
        y[i] = std::sqrt(float(i)) * 3 - 1;
    }
    t.FloatArraySetY(y);
    EXPECT_FLOAT_EQ(t.FloatArrayLookup(2.5f), (y[2] + y[3]) / 2);
    EXPECT_EQ(t.FloatArrayLookup(-1), y[0]);
    EXPECT_EQ(t.FloatArrayLookup(0), y[0]);
    EXPECT_EQ(t.FloatArrayLookup(19), y[19]);
    EXPECT_EQ(t.FloatArrayLookup(100), y[19]);
    EXPECT_EQ(t.FloatArrayLookupInt(7), y[7]);
    // NaN gives the last value, as an x beyond the right end does.
    EXPECT_EQ(t.FloatArrayLookup(NAN), y[19]);
}

TEST(FloatArray, EqualXValuesNeverDivideByZero) {
    FloatArray t(4);
    const float y[4] = {1, 2, 3, 4};
    t.FloatArraySetY(y);
    t.FloatArrayFillFrom(0, 0);
    t.FloatArrayFillFrom(1, 1);
    // The fill from 1 set indices 1 to 3 to 1, and this one replaces only the last.
    t.FloatArrayFillFrom(3, 2); // x: 0 1 1 2
    t.FloatArrayFillFrom(9, 5); // outside: nothing
    t.FloatArrayFillFrom(-1, 5);
    EXPECT_FLOAT_EQ(t.FloatArrayLookup(0.5f), 1.5f);
    // Of the two points at x = 1 the later one answers, y[2] = 3.
    EXPECT_FLOAT_EQ(t.FloatArrayLookup(1.0f), 3.0f);
    EXPECT_FLOAT_EQ(t.FloatArrayLookup(1.5f), 3.5f);
}

TEST(FloatArray, TablesWithoutPointsOrValuesAnswerZero) {
    const float y[3] = {5, 6, 7};
    FloatArray unlent(3);
    EXPECT_EQ(unlent.FloatArrayLookup(1), 0.0f);
    for (int32_t n : {0, -4}) {
        FloatArray empty(n);
        empty.FloatArraySetY(y);
        empty.FloatArrayFillFrom(0, 1);
        EXPECT_EQ(empty.FloatArrayLookup(1), 0.0f);
    }
    FloatArrayLimitForTesting(2);
    FloatArray refused(3);
    // The limit matters only during construction, so it is lifted before the lookups.
    FloatArrayLimitForTesting(-1);
    refused.FloatArraySetY(y);
    EXPECT_EQ(refused.xValues, nullptr);
    EXPECT_EQ(refused.FloatArrayLookup(-1), 0.0f);
    EXPECT_EQ(refused.FloatArrayLookupInt(2), 0.0f);
}

} // namespace
