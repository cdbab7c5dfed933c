// The crossfade curve's gains and mixes, and the settings read from a preferences block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "midifunctions/crossfade.h"
#include "platform/core/byteorder.h"

namespace mizar::midifunctions {
namespace {

// Checks the crossfade curve from single gains up to the settings and the picture built from them.
// The gain tests call a plain function with exact numbers; the mix tests run whole buffers, with
// the curve passed in for 16 bit and taken from the shared Crossfade() settings for 32 bit. The
// settings tests drive load, set, store and load again on that same shared object, so the order of
// calls matters and the defaults are put back at the end.
TEST(CrossfadeCurve, GainTable) {
    struct Case {
        // Curve 10 lies midway between the straight line and the square: x = 16384 squares to
        // 4096, and the mean of both is 10240. Curve -20 mirrors the square: half of the unit
        // gives 65536 - 16384 = 49152.
        int32_t x, unit, curve, gain;
    } cases[] = {
        {32768, 65536, 0, 32768},
        {32768, 65536, 20, 16384},
        {32768, 65536, -20, 49152},
        {32768, 65536, 21, 16384}, // k = 10: no extra shaping
        // k = 20: shaped once to 16384, then bent with k = 10: 16384 * 16384 / 65536 = 4096.
        {32768, 65536, 40, 4096},
        {0, 65536, 40, 0},
        {65536, 65536, 40, 65536},
        {65536, 65536, -20, 65536},
        {16384, 65536, 10, 10240},
        {100, 0, 10, 100}, // a zero unit leaves x as it is
    };
    for (const Case& c : cases)
        EXPECT_EQ(CrossfadeGain(c.x, c.unit, c.curve), c.gain) << c.x << " " << c.curve;
}

TEST(CrossfadeCurve, GainStaysWithinUnitOverTheCurveRange) {
    for (int curve = kCrossfadeMinCurve; curve <= kCrossfadeMaxCurve; ++curve)
        for (int32_t x = 0; x <= 65536; x += 512) {
            const int32_t g = CrossfadeGain(x, 65536, curve);
            ASSERT_GE(g, 0) << curve << " " << x;
            ASSERT_LE(g, 65536) << curve << " " << x;
        }
}

TEST(CrossfadeCurve, Mix16And32) {
    const int16_t a2[] = {1000, 1000}, b2[] = {3000, 3000};
    int16_t out2[2];
    Crossfade16(out2, a2, b2, 2, 0);
    EXPECT_EQ(out2[0], 2000); // the average
    EXPECT_EQ(out2[1], 3000); // then b

    // Curve 0, count 4: a's share 3/4, 1/2, 1/4, 0.
    const int16_t a4[] = {4000, 4000, 4000, 4000}, b4[] = {0, 0, 0, 0};
    int16_t out4[4];
    Crossfade16(out4, a4, b4, 4, 0);
    EXPECT_EQ(std::vector<int16_t>(out4, out4 + 4), (std::vector<int16_t>{3000, 2000, 1000, 0}));

    // Full-scale samples never wrap.
    const int16_t lo[] = {INT16_MIN, INT16_MIN, INT16_MIN}, hi[] = {INT16_MAX, INT16_MAX, INT16_MAX};
    int16_t out3[3];
    Crossfade16(out3, lo, hi, 3, -20);
    EXPECT_EQ(out3[2], INT16_MAX);

    // Crossfade32 takes no curve argument, so the shared setting must be 0 here for the shares to
    // be 3/4, 1/2, 1/4 and 0.
    Crossfade().curve = 0;
    const int32_t a32[] = {8388607, 8388607, 8388607, 8388607},
                  b32[] = {-8388608, -8388608, -8388608, -8388608};
    int32_t out32[4];
    Crossfade32(out32, a32, b32, 4);
    EXPECT_EQ(out32[1], -1 / 2);   // half and half: 8388607/2 - 8388608/2 truncated
    EXPECT_EQ(out32[3], -8388608); // b at full weight comes through unchanged
}

TEST(CrossfadeSettings, TimeGivesSamplesAndPreferencesAreClamped) {
    std::vector<uint8_t> prefs(44786, 0);
    // Samples are 44 for each millisecond, in whole numbers: 10 ms give 440, not 441. The last two
    // rows are clamped before the samples are worked out.
    struct Case {
        int16_t time;
        int8_t curve;
        int32_t want_time, want_curve, want_samples;
    } cases[] = {
        {10, 0, 10, 0, 440},
        {500, 40, 500, 40, 22000},
        {700, 90, 500, 40, 22000},
        {-5, -100, 0, -20, 0},
    };
    for (const Case& c : cases) {
        platform::put_le16(prefs.data() + kPrefCrossfadeTime, uint16_t(c.time));
        prefs[kPrefCrossfadeCurve] = uint8_t(c.curve);
        CrossfadeLoad(prefs.data());
        EXPECT_EQ(Crossfade().time_ms, c.want_time);
        EXPECT_EQ(Crossfade().curve, c.want_curve);
        EXPECT_EQ(Crossfade().samples, c.want_samples);
    }
    CrossfadeSetTime(20);
    CrossfadeSetCurve(-7);
    // The second block starts zeroed, so a field that CrossfadeStore left out would come back as 0
    // and fail below.
    std::vector<uint8_t> back(44786, 0);
    CrossfadeStore(back.data());
    CrossfadeLoad(back.data());
    EXPECT_EQ(Crossfade().samples, 880);
    EXPECT_EQ(Crossfade().curve, -7);
    Crossfade() = {};
}

TEST(CrossfadeSettings, PictureCentresTheFade) {
    const std::vector<CrossfadeColumn> none = CrossfadePicture(0, 0);
    ASSERT_EQ(none.size(), 140u);
    // Without a fade the 140 columns show a hard cut: a is full up to column 69 and b is full from
    // column 70.
    EXPECT_EQ(none[69].out, 65536);
    EXPECT_EQ(none[70].in, 65536);

    const std::vector<CrossfadeColumn> p = CrossfadePicture(22000, 0); // capped at 9,940: every column fades
    EXPECT_TRUE(p.front().fading);
    EXPECT_TRUE(p.back().fading);
    EXPECT_GT(p.front().out, p.back().out);
    // The cap of 9,940 samples over 140 columns is 71 samples a column. 880 / 71 gives 12 whole
    // columns, six on each side of the cut at 70, so the first one is 64.
    const std::vector<CrossfadeColumn> q = CrossfadePicture(880, 0); // 12 columns around the centre
    int fading = 0;
    for (const CrossfadeColumn& c : q)
        fading += c.fading;
    EXPECT_EQ(fading, 12);
    EXPECT_TRUE(q[64].fading);
    EXPECT_FALSE(q[63].fading);
}

} // namespace
} // namespace mizar::midifunctions
