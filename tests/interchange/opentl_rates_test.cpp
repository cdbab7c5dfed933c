// OpenTL sample-rate codes: what is written reads back, in either mark of a double or quad rate,
// and rates outside the table travel in Hz.
#include <gtest/gtest.h>

#include "interchange/interchange.h"

namespace mizar::interchange {
namespace {

TEST(OpenTlRates, CodesOfRatesAndBack) {
    struct Case {
        int32_t rate, code;
    };
    for (const Case& c : {Case{44100, 1}, Case{48000, 4}, Case{44056, 0}, Case{88200, 33}, Case{96000, 36},
                          Case{176400, 97}, Case{192000, 100}, Case{22050, 22050}, Case{32000, 32000}}) {
        EXPECT_EQ(OpenTlSampleRateCode(c.rate), c.code) << c.rate;
        int32_t back = 0;
        ASSERT_TRUE(OpenTlDecodeSampleRate(c.code, &back)) << c.code;
        EXPECT_EQ(back, c.rate) << c.code;
    }
    struct Read {
        int32_t code, rate;
    };
    for (const Read& r : {Read{65, 88200}, Read{129, 176400}, Read{48000, 48000}, Read{13, 50050}}) {
        int32_t rate = 0;
        ASSERT_TRUE(OpenTlDecodeSampleRate(r.code, &rate)) << r.code;
        EXPECT_EQ(rate, r.rate) << r.code;
    }
    int32_t rate = -5;
    for (int32_t bad : {14, 15, 0x1E, 0xC1, 0xA0, -1}) {
        EXPECT_FALSE(OpenTlDecodeSampleRate(bad, &rate)) << bad;
    }
    EXPECT_EQ(rate, -5);
}

} // namespace
} // namespace mizar::interchange
