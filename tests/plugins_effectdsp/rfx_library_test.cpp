#include "rfx_test_support.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

using namespace mizar::plugins;
using namespace mizar::plugins::rfxtest;

TEST(RfxLibrary, StateSizesVersionAndCopyright) {
    EXPECT_EQ(RFXgetFiltStructSize(), 20308);
    EXPECT_EQ(RFXgetDelayFxModStructSize(), 92904);
    EXPECT_EQ(RFXgetDelayStructSize(), 204008);
    EXPECT_EQ(RFXgetReverbStructSize(), 384244);
    EXPECT_STREQ(RFXgetVersion(), "1.26");
    ASSERT_NE(RFXgetCopyright(), nullptr);
    EXPECT_GT(std::strlen(RFXgetCopyright()), 0u);
}

TEST(RfxLibrary, ShortOutputSaturatesSymmetricallyAndTruncates) {
    const struct {
        float in;
        int16_t out;
    } cases[] = {
        {40000.0f, 32767},
        {-40000.0f, -32767},
        {1.9f, 1},
        {-1.9f, -1},
        {32767.9f, 32767},
        {-32768.0f, -32767},
        {0.0f, 0},
        {-0.5f, 0},
        {12345.6f, 12345},
        {std::numeric_limits<float>::infinity(), 32767},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RFXfloatToShort(c.in), c.out) << c.in;
    EXPECT_EQ(RFXshortToFloat(-32768), -32768.0f);
}

TEST(RfxLibrary, ClearSetsExactlyCountFloats) {
    float v[6] = {1, 2, 3, 4, 5, 6};
    RFXfclear(v + 1, 4);
    EXPECT_EQ(v[0], 1.0f);
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(v[i], 0.0f);
    EXPECT_EQ(v[5], 6.0f);
    RFXfclear(v, 0);
    RFXfclear(v, -3);
    EXPECT_EQ(v[0], 1.0f);

    auto r = Fresh<RFXdelayStruct>();
    RFXinitDelay(r.get());
    RFXclearRecord(*r);
    for (uint32_t w : r->words)
        ASSERT_EQ(w, 0u);
}
