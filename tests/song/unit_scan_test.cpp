// The unit searches of the load walks: the SSE2 and AVX2 forms answer as the plain ones on runs of every
// length, with the stop at every place and bytes that look like a stop outside the byte that counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "song/unit_scan.h"

namespace {

using namespace mizar::song;

// Units whose bytes are drawn from values near the stops: 0x7f, 0x80 and 0x2n in every byte.
std::vector<uint8_t> noisy_units(std::mt19937& rng, uint32_t units) {
    const uint8_t kValues[] = {0x00, 0x10, 0x20, 0x24, 0x28, 0x2f, 0x3c, 0x7e, 0x7f, 0x80, 0xa0, 0xff};
    std::vector<uint8_t> v(size_t(units) * 6);
    for (auto& b : v)
        b = kValues[rng() % sizeof kValues];
    return v;
}

TEST(UnitScanTest, VectorFormsAnswerAsThePlainForms) {
    std::mt19937 rng(7);
    for (uint32_t units = 0; units < 70; ++units) {
        for (int round = 0; round < 200; ++round) {
            std::vector<uint8_t> v = noisy_units(rng, units);
            // Mostly quiet runs, so that the stop falls at every place, and in the tail too.
            for (uint32_t k = 0; k < units; ++k)
                if (rng() % 8) {
                    v[6 * k] = 0x90;
                    v[6 * k + 3] = uint8_t(rng() % 2 ? 0x12 : 0x80);
                }
            const uint8_t* p = v.data();
            uint32_t end = FindEndUnitPlain(p, units), stop = FindEndOrLaunchUnitPlain(p, units);
            ASSERT_EQ(FindEndUnitSse2(p, units), end) << units << " units";
            ASSERT_EQ(FindEndOrLaunchUnitSse2(p, units), stop) << units << " units";
            if (HasUnitScanAvx2()) {
                ASSERT_EQ(FindEndUnitAvx2(p, units), end) << units << " units";
                ASSERT_EQ(FindEndOrLaunchUnitAvx2(p, units), stop) << units << " units";
            }
        }
    }
}

TEST(UnitScanTest, TextSearchFormsAnswerAsThePlainForm) {
    // Statuses near the text ones (0x12, 0x7n) in every byte, with top bytes that make a unit a
    // continuation or an end unit.
    const uint8_t kValues[] = {0x00, 0x11, 0x12, 0x13, 0x62, 0x70, 0x7c, 0x7f, 0x80, 0x92, 0xf2, 0xff};
    std::mt19937 rng(11);
    for (uint32_t units = 0; units < 70; ++units) {
        for (int round = 0; round < 200; ++round) {
            std::vector<uint8_t> v(size_t(units) * 6);
            for (auto& b : v)
                b = kValues[rng() % sizeof kValues];
            for (uint32_t k = 0; k < units; ++k)
                if (rng() % 8) {
                    v[6 * k] = 0x90;
                    v[6 * k + 3] = uint8_t(rng() % 2 ? 0x12 : 0x80);
                }
            const uint8_t* p = v.data();
            uint32_t stop = FindEndOrTextUnitPlain(p, units);
            ASSERT_EQ(FindEndOrTextUnitSse2(p, units), stop) << units << " units";
            if (HasUnitScanAvx2()) {
                ASSERT_EQ(FindEndOrTextUnitAvx2(p, units), stop) << units << " units";
            }
            ASSERT_EQ(FindEndOrTextUnit(p, units), stop) << units << " units";
        }
    }
}

TEST(UnitScanTest, StopsOnlyOnTheBytesThatCount) {
    struct Case {
        uint8_t status, top;
        bool end, launch;
    };
    const Case kCases[] = {
        {0x90, 0x12, false, false}, {0x20, 0x12, false, true}, {0x28, 0x00, false, true},
        {0x24, 0x80, false, false}, // a continuation word is never a launch
        {0x90, 0x7f, true, true},   {0x7f, 0x12, false, false},
    };
    for (const Case& c : kCases) {
        std::vector<uint8_t> v(6 * 20, 0x7f); // 0x7f everywhere but the top bytes
        for (uint32_t k = 0; k < 20; ++k) {
            v[6 * k] = 0x90;
            v[6 * k + 3] = 0x12;
        }
        v[6 * 13] = c.status;
        v[6 * 13 + 3] = c.top;
        EXPECT_EQ(FindEndUnit(v.data(), 20), c.end ? 13u : 20u) << int(c.status) << "/" << int(c.top);
        EXPECT_EQ(FindEndOrLaunchUnit(v.data(), 20), c.end || c.launch ? 13u : 20u)
            << int(c.status) << "/" << int(c.top);
    }
}

TEST(UnitScanTest, LongQuietRunsStopWhereThePlainFormsDo) {
    // Quiet units with bytes that look like stops outside the bytes that count, then one stop (or a
    // continuation that only looks like a launch) at every place of a long run.
    std::mt19937 rng(3);
    const uint32_t units = 150;
    std::vector<uint8_t> quiet(size_t(units) * 6);
    for (uint32_t k = 0; k < units; ++k) {
        uint8_t* u = quiet.data() + 6 * k;
        u[0] = 0x90;
        u[1] = 0x7f;
        u[2] = 0x20;
        u[3] = uint8_t(rng() % 2 ? 0x12 : 0x80);
        u[4] = 0x7f;
        u[5] = 0x2f;
    }
    const uint8_t kStops[][2] = {{0x90, 0x7f}, {0x28, 0x00}, {0x24, 0x80}};
    for (const auto& stop : kStops) {
        for (uint32_t at = 0; at < units; ++at) {
            std::vector<uint8_t> v = quiet;
            v[6 * at] = stop[0];
            v[6 * at + 3] = stop[1];
            const uint8_t* p = v.data();
            for (uint32_t n : {units, at + 1, at + 17}) {
                n = std::min(n, units);
                ASSERT_EQ(FindEndUnit(p, n), FindEndUnitPlain(p, n)) << at << " of " << n;
                ASSERT_EQ(FindEndOrLaunchUnit(p, n), FindEndOrLaunchUnitPlain(p, n)) << at << " of " << n;
                if (HasUnitScanAvx2()) {
                    ASSERT_EQ(FindEndUnitAvx2(p, n), FindEndUnitPlain(p, n)) << at << " of " << n;
                    ASSERT_EQ(FindEndOrLaunchUnitAvx2(p, n), FindEndOrLaunchUnitPlain(p, n)) << at << " of " << n;
                }
            }
        }
    }
}

} // namespace
