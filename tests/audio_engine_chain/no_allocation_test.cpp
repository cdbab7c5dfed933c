// The block-side routines run on real-time threads: none of them may allocate.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "audio/engine/instrument_queue.h"
#include "audio/engine/lane_mixing.h"
#include "audio/engine/sample_buffer.h"
#include "test_plugins.h"
#include "testsupport/alloc_counter.h"


namespace mizar::audio {
namespace {

// Everything that needs the heap, from the queue to the vectors, is made before counting starts,
// and the gtest checks come after it stops. The count therefore covers just the five engine calls
// and the test plug-ins they drive.
TEST(RealTimePaths, QueuesChainsAndGainsDoNotAllocate) {
    constexpr int32_t kFrames = 512;
    auto q = std::make_unique<InstrumentQueue>();
    InstrumentQueueInit(*q);
    // Its constructor reserves room for 512 events and 64 calls, so recording what is delivered
    // does not grow a vector while allocations are counted.
    test::EventRecorder instrument;
    test::Gainer effect(0.5f);
    effect.SetChannelCounts(2, 3);
    effect.out_of_place = true;
    instrument.chain_next = &effect;
    SampleBuffer* extra = SampleBufferAlloc(kFrames, 1);
    ASSERT_NE(extra, nullptr);
    effect.extra_buffers = extra;
    effect.extra_value[2] = 0.25f;
    std::vector<float> l(kFrames, 0.5f), r(kFrames, 0.5f), wl(kFrames), wr(kFrames);
    std::vector<std::vector<float>> spread(kSurroundOutputs, std::vector<float>(kFrames));
    float* outs[kSurroundOutputs];
    for (int k = 0; k < kSurroundOutputs; ++k)
        outs[k] = spread[size_t(k)].data();
    SurroundPanner panner;
    double last[kSurroundOutputs];
    for (double& g : last)
        g = 0.5;
    GainSlot level, master;
    GainSlotSet(level, 80, 100);
    GainSlotSet(master, 70, 70);
    // Both times fall inside the block: the parameter at 100 splits the effect's run into frames 0
    // to 99 and 100 to 511, and the gain change at 200 lands within GainApply's stretch.
    AutomationNode param{nullptr, 100, {1, 2}}, gain{nullptr, 200, {45, 45}};
    PluginQueueParameter(&effect, &param);
    GainSlotQueue(level, &gain);
    NodeList consumed;
    ChainRunContext context;
    context.work[0] = wl.data();
    context.work[1] = wr.data();
    // Times run from 0 to 780 in steps of 20, so 26 events lie inside the 512 frames and 14 after
    // them.
    for (int i = 0; i < 40; ++i)
        InstrumentQueuePush(*q, i * 20, uint8_t(i % 2 ? 0x80 : 0x90), 60, 100, 0);
    InstrumentQueueRequestReset(*q, 0x0003);

    mizar::test::StartCountingAllocations();
    InstrumentQueueDeliver(*q, &instrument, 0, kFrames);
    PluginChainRun(&instrument, l.data(), r.data(), 0, kFrames, context, consumed);
    GainApply(outs, l.data(), r.data(), kFrames, 0, level, panner, last, 64, consumed, nullptr);
    GainMeterApply(l.data(), r.data(), kFrames, 0, level, &master, 64, consumed, nullptr);
    InstrumentChannelPrime(q.get(), nullptr, &instrument);
    const int allocations = mizar::test::StopCountingAllocations();

    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(effect.runs, 2); // split at its parameter event
    // The test owns this buffer and the effect outlives the free, so the effect drops its pointer
    // first.
    effect.extra_buffers = nullptr;
    SampleBufferFree(extra);
}

} // namespace
} // namespace mizar::audio
