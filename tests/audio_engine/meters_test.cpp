// Meter rings filled by the block and the meter update that turns them into the pairs the
// mixer's meters read.
#include <gtest/gtest.h>

#include <vector>

#include "audio/engine/mix_graph.h"

namespace mizar::audio {
namespace {

constexpr int32_t kFrames = 1024;

TEST(MeterRing, EntriesStartPerSegmentAndAreTakenUpToThePosition) {
    MeterRing ring;
    float l = -1.0f, r = -1.0f;
    EXPECT_FALSE(MeterRingTake(ring, 1 << 20, &l, &r)); // empty
    MeterRingRecord(ring, 0, 2048, 0.2f, 0.1f);
    MeterRingRecord(ring, 1024, 2048, 0.5f, 0.05f);
    EXPECT_FALSE(MeterRingTake(ring, 1 << 20, &l, &r)); // the open entry is not complete yet
    MeterRingRecord(ring, 2048, 2048, 0.3f, 0.3f);      // entry 0 {0.5, 0.1} closes
    MeterRingRecord(ring, 4096, 2048, 0.7f, 0.6f);      // entry 1 {0.3, 0.3} closes
    MeterRingRecord(ring, 6144, 2048, 0.9f, 0.9f);      // entry 2 {0.7, 0.6} closes
    ASSERT_TRUE(MeterRingTake(ring, 2048, &l, &r));     // entries 0 and 1 are due
    EXPECT_FLOAT_EQ(l, 0.5f);
    EXPECT_FLOAT_EQ(r, 0.3f);
    EXPECT_FALSE(MeterRingTake(ring, 2048, &l, &r)); // entry 2 lies ahead of the position
    ASSERT_TRUE(MeterRingTake(ring, 4096, &l, &r));
    EXPECT_FLOAT_EQ(l, 0.7f);
    EXPECT_FLOAT_EQ(r, 0.6f);
}

TEST(MeterRing, AFullRingWidensTheOpenEntryInsteadOfOverwriting) {
    MeterRing ring;
    // Seven complete entries fill the ring; every later block goes into the eighth, open one.
    for (int i = 0; i < 12; ++i)
        MeterRingRecord(ring, int64_t(i) * 2048, 2048, 0.1f * float(i % 8), 0.0f);
    EXPECT_EQ(ring.write.load() - ring.read.load(), uint32_t(kMeterEntries - 1));
    float l = 0.0f, r = 0.0f;
    ASSERT_TRUE(MeterRingTake(ring, 1 << 20, &l, &r));
    EXPECT_FLOAT_EQ(l, 0.6f); // entries 0-6, untouched by the later blocks
    // The open entry kept the largest of the blocks that could not start their own.
    MeterRingRecord(ring, 12 * 2048, 2048, 0.0f, 0.0f);
    ASSERT_TRUE(MeterRingTake(ring, 1 << 20, &l, &r));
    EXPECT_FLOAT_EQ(l, 0.7f);
}

struct Outputs {
    std::vector<float> left = std::vector<float>(kFrames), right = std::vector<float>(kFrames);
    void* ptrs[2] = {left.data(), right.data()};
    EngineBufferSet set(int64_t position) {
        EngineBufferSet s;
        s.frames = kFrames;
        s.position = position;
        s.output_count = 2;
        s.outputs = ptrs;
        return s;
    }
};

TEST(MixGraphMeters, UpdateScalesThePeaksByTheLevelsOnceASegmentIsComplete) {
    MixGraph g;
    ASSERT_TRUE(g.Prepare(kFrames, 44100, 10, 2, 0));
    ASSERT_EQ(g.MeterSegment(), 2048);
    std::vector<float> tone(8 * kFrames, 0.5f), quiet(8 * kFrames, 0.25f);
    MixChannel* mono = g.AddTrack(0, tone.data(), nullptr, int64_t(tone.size()), 44100);
    MixChannel* stereo = g.AddTrack(1, tone.data(), quiet.data(), int64_t(tone.size()), 44100);
    ASSERT_NE(mono, nullptr);
    ASSERT_NE(stereo, nullptr);
    g.SetRoute(mono, 0, 1);
    g.SetRoute(stereo, 0, 1);
    GainSlotSet(mono->level, 45, 90);   // 0.25 and unity: the louder side shows
    GainSlotSet(stereo->level, 90, 45); // unity and 0.25, side by side
    GainSlotSet(g.Output(1)->level, 45, 45);
    ASSERT_TRUE(g.RoutingRebuild());
    Outputs out;
    // The first block mixes the tracks ahead of it: two segments of 2048 are complete.
    g.Process(out.set(0));
    g.UpdateMeters(-1);
    EXPECT_EQ(mono->meter[0].load(), 0.0f); // no entry starts at or before the position
    g.UpdateMeters(0);
    EXPECT_FLOAT_EQ(mono->meter[0].load(), 0.5f);
    EXPECT_FLOAT_EQ(mono->meter[1].load(), 0.5f);
    EXPECT_FLOAT_EQ(stereo->meter[0].load(), 0.5f);
    EXPECT_FLOAT_EQ(stereo->meter[1].load(), 0.25f * 0.25f);
    // Output 0 takes the mono track's left (x0.25) and the stereo track's left (x1).
    EXPECT_FLOAT_EQ(g.Output(0)->meter[0].load(), 0.5f * 0.25f + 0.5f);
    // Output 1: the mono track's right (x1) and the stereo track's right (x0.25), at 0.25.
    EXPECT_FLOAT_EQ(g.Output(1)->meter[0].load(), (0.5f + 0.25f * 0.25f) * 0.25f);
    // Without a new complete entry the meters keep their values.
    g.UpdateMeters(0);
    EXPECT_FLOAT_EQ(stereo->meter[0].load(), 0.5f);
}

// A stereo Bus pair held as two halves, the second sharing the first's signal: each half's meter
// shows the side it plays, the second half's the right.
TEST(MixGraphMeters, AStereoBusPairsSecondHalfShowsTheRightSide) {
    MixGraph g;
    ASSERT_TRUE(g.Prepare(kFrames, 44100, 10, 2, 4));
    std::vector<float> tone(8 * kFrames, 0.5f), quiet(8 * kFrames, 0.25f);
    MixChannel* t = g.AddTrack(0, tone.data(), quiet.data(), int64_t(tone.size()), 44100);
    g.SetRoute(t, 2, 3); // bus 0 and bus 1
    GainSlotSet(t->level, 90, 90);
    ASSERT_TRUE(g.SetSource(g.Bus(1), g.Bus(0)));
    for (int b = 0; b < 2; ++b) {
        g.SetRoute(g.Bus(b), 0, 1);
        GainSlotSet(g.Bus(b)->level, b == 0 ? 90 : 0, b == 0 ? 0 : 90); // hard left, hard right
    }
    ASSERT_TRUE(g.RoutingRebuild());
    Outputs out;
    g.Process(out.set(0));
    g.UpdateMeters(0);
    EXPECT_FLOAT_EQ(g.Bus(0)->meter[0].load(), 0.5f);
    EXPECT_FLOAT_EQ(g.Bus(1)->meter[0].load(), 0.25f);
    EXPECT_FLOAT_EQ(out.left[100], 0.5f);
    EXPECT_FLOAT_EQ(out.right[100], 0.25f);
}

} // namespace
} // namespace mizar::audio
