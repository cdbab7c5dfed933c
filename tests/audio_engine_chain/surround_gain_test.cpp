/*
 * Checks the gain stage at both ends: GainApply, which spreads one source over the surround
 * outputs, and GainMeterApply, which scales an output pair in place by its level and a master.
 * Both take a GainSlot for the level, ramp from the gain that sounded last and store the new one
 * for the next block, so tests set those last gains by hand to choose between a ramp and a direct
 * start. Queued level changes split a block at their time. The expected figures rest on fader
 * positions whose gains are 1.0 at kUnityFader, 0.25 at 45 and 0 at 0.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "audio/engine/lane_mixing.h"

namespace mizar::audio {
namespace {

constexpr int32_t kFrames = 256;

struct Surround : ::testing::Test {
    std::array<std::vector<float>, kSurroundOutputs> bufs;
    float* outs[kSurroundOutputs] = {};
    SurroundPanner panner;
    double last[kSurroundOutputs];
    GainSlot level;
    NodeList consumed;
    std::vector<float> ones = std::vector<float>(kFrames, 1.0f);
    void SetUp() override {
        for (int k = 0; k < kSurroundOutputs; ++k) {
            bufs[size_t(k)].assign(kFrames, 0.0f);
            outs[k] = bufs[size_t(k)].data();
            // Each output gets its own gain, 0.1 for output 1 and 0.5 for output 5, so a mix-up
            // between outputs shows in the values.
            panner.gain[k] = 0.1f * float(k);
            // A negative last gain means the output has not sounded yet, so it starts at its
            // target without a ramp.
            last[k] = -1.0;
        }
    }
    void Clear() {
        for (auto& b : bufs)
            std::fill(b.begin(), b.end(), 0.0f);
    }
};

// One level drives the whole spread, so the louder of the slot's two sides counts: with 45 and 0
// the gain is 0.25, and output 5 gets 0.5 x 0.25 = 0.125.
TEST_F(Surround, EachOutputGetsPannerTimesTheLouderLevel) {
    struct Case {
        int32_t left, right;
        double louder;
    } cases[] = {{kUnityFader, 45, 1.0}, {45, kUnityFader, 1.0}, {45, 0, 0.25}, {0, 0, 0.0}};
    for (const Case& c : cases) {
        Clear();
        for (double& g : last)
            g = -1.0; // nothing sounded: no ramp
        GainSlotSet(level, c.left, c.right);
        PeakPair peak;
        GainApply(outs, ones.data(), nullptr, kFrames, 0, level, panner, last, 64, consumed, &peak);
        for (int k = 0; k < kSurroundOutputs; ++k) {
            const float want = float(double(panner.gain[k]) * c.louder);
            EXPECT_FLOAT_EQ(bufs[size_t(k)][0], want) << c.left << "/" << c.right << " output " << k;
            EXPECT_FLOAT_EQ(bufs[size_t(k)][kFrames - 1], want);
            EXPECT_DOUBLE_EQ(last[k], double(panner.gain[k]) * c.louder);
        }
        // The peak is that of the loudest output, whose panner gain is 0.8.
        EXPECT_FLOAT_EQ(peak.left, float(0.8 * c.louder));
    }
}

TEST_F(Surround, StereoSourceIsAveragedAndAddedToWhatIsThere) {
    std::vector<float> right(kFrames, 0.5f);
    for (auto& b : bufs)
        std::fill(b.begin(), b.end(), 1.0f);
    outs[0] = nullptr; // an output that does not exist is skipped
    GainSlotSet(level, kUnityFader, kUnityFader);
    // The measured peak is what gets added, 0.75 x 0.8 = 0.6, not the sum with the 1.0 already
    // there. It raises the left 0.5 and leaves the right 0.9, since a meter only goes up.
    PeakPair peak{0.5f, 0.9f}; // what the destination pair measured keeps its sides
    GainApply(outs, ones.data(), right.data(), kFrames, 0, level, panner, last, 0, consumed, &peak);
    EXPECT_FLOAT_EQ(peak.left, 0.6f);
    EXPECT_FLOAT_EQ(peak.right, 0.9f);
    EXPECT_FLOAT_EQ(bufs[0][0], 1.0f);
    // A skipped output keeps its last gain too, so it still counts as not yet sounded.
    EXPECT_EQ(last[0], -1.0);
    EXPECT_FLOAT_EQ(bufs[5][9], 1.0f + 0.75f * 0.5f);
}

// Over 128 samples output 2 climbs from 0 to 0.2 and output 4 falls from 0.8 to 0.4, while output
// 6 starts right at 0.6. Each must reach its target at sample 127 and hold it.
TEST_F(Surround, ChangeRampsFromEachOutputsOwnLastGain) {
    GainSlotSet(level, kUnityFader, kUnityFader);
    last[2] = 0.0;  // output 2 was silent
    last[4] = 0.8;  // output 4 louder than now
    last[6] = -1.0; // output 6 not yet sounded
    GainApply(outs, ones.data(), nullptr, kFrames, 0, level, panner, last, 128, consumed, nullptr);
    EXPECT_LT(bufs[2][0], 0.01f);
    EXPECT_FLOAT_EQ(bufs[2][127], 0.2f);
    EXPECT_GT(bufs[4][0], 0.79f);
    EXPECT_FLOAT_EQ(bufs[4][127], 0.4f);
    EXPECT_FLOAT_EQ(bufs[6][0], 0.6f);
    for (int i = 1; i < 128; ++i) {
        EXPECT_GT(bufs[2][size_t(i)], bufs[2][size_t(i - 1)]);
        EXPECT_LT(bufs[4][size_t(i)], bufs[4][size_t(i - 1)]);
    }
    EXPECT_FLOAT_EQ(bufs[2][200], 0.2f);
}

TEST_F(Surround, LevelEventsSplitTheSpread) {
    GainSlotSet(level, kUnityFader, kUnityFader);
    // Event times count from the same origin as the block's start, 1000, so this change takes
    // effect at frame 100. With a ramp length of 0 it is a step: 0.5 at frame 99, 0.5 x 0.25 =
    // 0.125 at the next.
    AutomationNode at100{nullptr, 1000 + 100, {45, 0}};
    GainSlotQueue(level, &at100);
    GainApply(outs, ones.data(), nullptr, kFrames, 1000, level, panner, last, 0, consumed, nullptr);
    EXPECT_FLOAT_EQ(bufs[5][99], 0.5f);
    EXPECT_FLOAT_EQ(bufs[5][100], 0.125f);
    EXPECT_EQ(consumed.head, &at100);
}

TEST(OutputLevel, LevelTimesMasterInPlaceUnlessTheMasterIsIgnored) {
    struct Case {
        int32_t level_l, level_r, master_l, master_r;
        bool ignore_master;
        float left, right;
    } cases[] = {
        {kUnityFader, kUnityFader, 45, 45, false, 0.25f, 0.25f},
        {kUnityFader, kUnityFader, 45, 45, true, 1.0f, 1.0f},
        {45, kUnityFader, kUnityFader, 0, false, 0.25f, 0.0f},
        {45, 45, 45, 45, false, 0.0625f, 0.0625f},
    };
    for (const Case& c : cases) {
        // The right side is negative so that its peak shows the meter takes magnitudes.
        std::vector<float> l(128, 1.0f), r(128, -1.0f);
        GainSlot level, master;
        GainSlotSet(level, c.level_l, c.level_r);
        GainSlotSet(master, c.master_l, c.master_r);
        NodeList consumed;
        PeakPair peak;
        // A null master stands for a gain of 1, which is how a channel ignores it.
        GainMeterApply(l.data(), r.data(), 128, 0, level, c.ignore_master ? nullptr : &master, 64, consumed,
                       &peak);
        EXPECT_FLOAT_EQ(l[127], c.left) << c.level_l << " " << c.master_l << " " << c.ignore_master;
        EXPECT_FLOAT_EQ(r[127], -c.right);
        EXPECT_FLOAT_EQ(peak.left, c.left);
        EXPECT_FLOAT_EQ(peak.right, c.right);
        // The slot remembers level times master, not the level alone; the next block's ramp starts
        // there.
        EXPECT_FLOAT_EQ(float(level.last[0]), c.left);
    }
}

TEST(OutputLevel, MasterChangeRampsFromTheLastCombinedGain) {
    std::vector<float> l(256, 1.0f);
    GainSlot level, master;
    GainSlotSet(level, kUnityFader, kUnityFader);
    GainSlotSet(master, kUnityFader, kUnityFader);
    // Stands in for an earlier block that sounded at 1.0 x 1.0. Only the master moves afterwards,
    // yet the output must glide from 1.0 to 0.25 over 64 samples.
    level.last[0] = 1.0;
    GainSlotSet(master, 45, 45);
    NodeList consumed;
    GainMeterApply(l.data(), nullptr, 256, 0, level, &master, 64, consumed, nullptr);
    EXPECT_GT(l[0], 0.98f);
    EXPECT_FLOAT_EQ(l[63], 0.25f);
    EXPECT_FLOAT_EQ(l[255], 0.25f);
}

TEST(BufferRoutines, ScaleAddAndAverage) {
    const float a[4] = {1, 2, 3, 4}, b[4] = {3, 2, 1, 0};
    float d[4];
    BufferAdd(d, a, b, 4);
    EXPECT_EQ(d[0], 4.0f);
    // Without a second source the sum is a plain copy, so d takes b's 3.
    BufferAdd(d, b, nullptr, 4);
    EXPECT_EQ(d[0], 3.0f);
    BufferAverage(d, a, b, 4);
    EXPECT_EQ(d[3], 2.0f);
    BufferScaleFrom(d, a, 4, 0.5f);
    EXPECT_EQ(d[3], 2.0f);
    BufferScale(d, 4, 4.0f);
    EXPECT_EQ(d[3], 8.0f);
    // Takes a fader position, not a factor: 45 gives 0.25, and 8 becomes 2.
    BufferScaleGain(d, 4, 45);
    EXPECT_EQ(d[3], 2.0f);
    PeakPair peak{0.5f, 0.0f};
    const float neg[4] = {-6, 0, 1, 0};
    PeakMeter(a, neg, 4, peak);
    EXPECT_EQ(peak.left, 4.0f);
    EXPECT_EQ(peak.right, 6.0f);
}

} // namespace
} // namespace mizar::audio
