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

namespace {
thread_local bool g_counting = false;
std::atomic<int> g_allocations{0};
} // namespace

// The replacement pair is malloc/free on purpose; the compiler cannot see that they match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
    if (g_counting) g_allocations.fetch_add(1);
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void* operator new[](size_t n) {
    return operator new(n);
}
void operator delete[](void* p) noexcept {
    operator delete(p);
}
void operator delete[](void* p, size_t) noexcept {
    operator delete(p);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    if (g_counting) g_allocations.fetch_add(1);
    return std::malloc(n == 0 ? 1 : n);
}
void* operator new[](size_t n, const std::nothrow_t& tag) noexcept {
    return operator new(n, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace mizar::audio {
namespace {

TEST(RealTimePaths, QueuesChainsAndGainsDoNotAllocate) {
    constexpr int32_t kFrames = 512;
    auto q = std::make_unique<InstrumentQueue>();
    InstrumentQueueInit(*q);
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
    AutomationNode param{nullptr, 100, {1, 2}}, gain{nullptr, 200, {45, 45}};
    PluginQueueParameter(&effect, &param);
    GainSlotQueue(level, &gain);
    NodeList consumed;
    ChainRunContext context;
    context.work[0] = wl.data();
    context.work[1] = wr.data();
    for (int i = 0; i < 40; ++i)
        InstrumentQueuePush(*q, i * 20, uint8_t(i % 2 ? 0x80 : 0x90), 60, 100, 0);
    InstrumentQueueRequestReset(*q, 0x0003);

    g_counting = true;
    InstrumentQueueDeliver(*q, &instrument, 0, kFrames);
    PluginChainRun(&instrument, l.data(), r.data(), 0, kFrames, context, consumed);
    GainApply(outs, l.data(), r.data(), kFrames, 0, level, panner, last, 64, consumed, nullptr);
    GainMeterApply(l.data(), r.data(), kFrames, 0, level, &master, 64, consumed, nullptr);
    InstrumentChannelPrime(q.get(), nullptr, &instrument);
    g_counting = false;

    EXPECT_EQ(g_allocations.load(), 0);
    EXPECT_EQ(effect.runs, 2); // split at its parameter event
    effect.extra_buffers = nullptr;
    SampleBufferFree(extra);
}

} // namespace
} // namespace mizar::audio
