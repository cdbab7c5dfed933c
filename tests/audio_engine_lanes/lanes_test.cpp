// The four mix lanes: lanes 0-2 mix ahead on the deferred-task thread and the block plays what
// they mixed; a stalled thread silences the outputs; nothing on these paths allocates.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "audio/engine/engine_workers.h"
#include "audio/engine/mix_graph.h"
#include "audio/engine/native_driver.h"
#include "platform/core/clock.h"
#include "testsupport/alloc_counter.h"

namespace mizar::audio {
namespace {

constexpr int32_t kBlock = 1024;
constexpr int32_t kRate = 44100;

class Halve final : public PluginInterface {
public:
    void Process(float* const* in, float* const* out, int32_t, int32_t frames, void*,
                 int32_t) noexcept override {
        for (int c = 0; c < 2; ++c)
            if (in[c] != nullptr && out[c] != nullptr)
                for (int32_t i = 0; i < frames; ++i)
                    out[c][i] = in[c][i] * 0.5f;
    }
};

std::vector<float> Signal(size_t frames, int seed) {
    std::vector<float> v(frames);
    for (size_t i = 0; i < frames; ++i)
        v[i] = float(int((i * 37 + size_t(seed) * 101) % 2001) - 1000) / 4096.0f;
    return v;
}

// The driver's buffers of one block: two outputs and one input with a signal of its own.
struct Outputs {
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
    std::vector<float> input = std::vector<float>(kBlock);
    void* ptrs[2] = {left.data(), right.data()};
    void* ins[1] = {input.data()};
    EngineBufferSet set(int64_t position) {
        for (int i = 0; i < kBlock; ++i)
            input[size_t(i)] = float(((position + i) * 13) % 512 - 256) / 1024.0f;
        EngineBufferSet s;
        s.frames = kBlock;
        s.position = position;
        s.input_count = 1;
        s.inputs = ins;
        s.output_count = 2;
        s.outputs = ptrs;
        return s;
    }
};

// Three tracks (one stereo, one through a plug-in, one with level automation), a send to a bus
// and the buses to the outputs, which lanes 0 to 2 may mix ahead; and a live input into the
// plug-in track's bus, which pulls that bus and the outputs into the last lane.
struct Scene {
    std::vector<float> a = Signal(72 * kBlock, 1), b = Signal(72 * kBlock, 2), c = Signal(72 * kBlock, 3);
    Halve plugin;
    AutomationNode nodes[2] = {{nullptr, 5000, {70, 70}}, {nullptr, 40000, {100, 100}}};
    MixGraph g;
    explicit Scene(bool deferred) {
        EXPECT_TRUE(g.Prepare(kBlock, kRate, 10, 2, 4));
        EXPECT_TRUE(g.PrepareInputs(1, kFormatFloat, 0));
        g.SetRoute(g.Input(0), 3); // bus 1
        MixChannel* ta = g.AddTrack(0, a.data(), b.data(), int64_t(a.size()), kRate);
        MixChannel* tb = g.AddTrack(1, b.data(), nullptr, int64_t(b.size()), kRate);
        MixChannel* tc = g.AddTrack(2, c.data(), nullptr, int64_t(c.size()), kRate);
        plugin.SetChannelCounts(2, 2);
        g.ChainInsert(tb, &plugin, 0);
        g.SetRoute(ta, 0, 1);
        g.SetRoute(tb, 3); // bus 1
        g.SetRoute(tc, 0, 1);
        g.SetSendRoute(ta, 0, 2, true); // bus 0
        GainSlotSet(ta->sends[0], 80, 80);
        GainSlotSet(tc->level, 90, 90);
        GainSlotQueue(tc->level, &nodes[0]);
        GainSlotQueue(tc->level, &nodes[1]);
        EXPECT_TRUE(g.RoutingRebuild());
        if (deferred) g.ResetPlay();
    }
};

bool WaitLanesIdle(const MixGraph& g) {
    const uint32_t start = platform::TickCount();
    while (!g.LanesIdle())
        if (platform::TicksElapsed(start, platform::TickCount(), 10000))
            return false;
        else
            platform::SleepMilliseconds(1);
    return true;
}

class Lanes : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(EngineWorkersStart()); }
    void TearDown() override {
        // What a stopped deferred-task thread left is run here, before the graphs go.
        while (DeferredTaskRunOne() != 0) {
        }
        EngineWorkersStop();
    }
};

TEST_F(Lanes, LanesMixAheadOnTheDeferredThreadAndTheBlockPlaysTheSameSamples) {
    Scene inline_scene(false), ahead(true);
    const int set = ahead.g.CurrentSet();
    ASSERT_EQ(ahead.g.Track(1)->route[set].lane, 0); // adds ahead into a sum the block mixes
    ASSERT_EQ(ahead.g.Bus(1)->route[set].lane, 3);
    ASSERT_EQ(ahead.g.Bus(0)->route[set].lane, 0);
    Outputs one, two;
    // More blocks than the ring holds, so the lanes wrap around it.
    const int blocks = 2 * ahead.g.RingFrames() / kBlock + 3;
    for (int b = 0; b < blocks; ++b) {
        inline_scene.g.Process(one.set(int64_t(b) * kBlock));
        ahead.g.Process(two.set(int64_t(b) * kBlock));
        ASSERT_TRUE(WaitLanesIdle(ahead.g));
        ASSERT_TRUE(ahead.g.DeferredLanes());
        EXPECT_FALSE(inline_scene.g.DeferredLanes());
        const int64_t played = ahead.g.OutputPosition();
        EXPECT_GT(ahead.g.LaneMixed(0), played) << b;
        EXPECT_LE(ahead.g.LaneMixed(0), played + ahead.g.RingFrames()) << b;
        EXPECT_LE(ahead.g.LaneMixed(1), ahead.g.LaneMixed(0));
        EXPECT_LE(ahead.g.LaneMixed(2), ahead.g.LaneMixed(1));
        for (int i = 0; i < kBlock; ++i) {
            ASSERT_EQ(two.left[size_t(i)], one.left[size_t(i)]) << b << " " << i;
            ASSERT_EQ(two.right[size_t(i)], one.right[size_t(i)]) << b << " " << i;
        }
    }
    EXPECT_NE(one.left[17], 0.0f);
    EXPECT_EQ(ahead.g.Overloads(), 0);
    EXPECT_EQ(ahead.g.posted_count.load(), 0);
}

// A stereo track's send into a pair of mono buses (the left half panned left, the right half
// right, as a stereo bus held as two halves plays): its left side reaches the left output through
// the first bus, its right side the right output through the second.
TEST_F(Lanes, ASendIntoAPairOfBusesTakesItsRightSideToTheSecond) {
    const std::vector<float> a = Signal(8 * kBlock, 1), b = Signal(8 * kBlock, 2);
    MixGraph g;
    ASSERT_TRUE(g.Prepare(kBlock, kRate, 10, 2, 4));
    ASSERT_TRUE(g.PrepareInputs(1, kFormatFloat, 0));
    MixChannel* t = g.AddTrack(0, a.data(), b.data(), int64_t(a.size()), kRate);
    g.SetRoute(t, -1); // heard through its send only
    for (int bus = 0; bus < 2; ++bus) {
        g.SetRoute(g.Bus(bus), 0, 1);
        GainSlotSet(g.Bus(bus)->level, bus == 0 ? 90 : 0, bus == 0 ? 0 : 90);
    }
    ASSERT_TRUE(g.SetSendRoute(t, 0, 2, true, 3)); // bus 0, its right side to bus 1
    EXPECT_EQ(t->send_second[0], g.Bus(1));
    GainSlotSet(t->sends[0], 90, 90);
    ASSERT_TRUE(g.RoutingRebuild());
    Outputs out;
    for (int block = 0; block < 4; ++block) {
        g.Process(out.set(int64_t(block) * kBlock));
        SCOPED_TRACE(block);
        for (int i = 0; i < kBlock; i += 97) {
            EXPECT_FLOAT_EQ(out.left[size_t(i)], a[size_t(block * kBlock + i)]);
            EXPECT_FLOAT_EQ(out.right[size_t(i)], b[size_t(block * kBlock + i)]);
        }
    }
}

// An echo: each call plays what it was given on the call before, over its own input; a flush
// forgets it, as an effect's tail goes at a reset.
class Echo final : public PluginInterface {
public:
    void Process(float* const* in, float* const* out, int32_t, int32_t frames, void*,
                 int32_t) noexcept override {
        for (int c = 0; c < 2; ++c) {
            if (in[c] == nullptr || out[c] == nullptr) continue;
            for (int32_t i = 0; i < frames && i < kBlock; ++i) {
                const float dry = in[c][i];
                out[c][i] = dry + held[c][size_t(i)];
                held[c][size_t(i)] = dry;
            }
        }
    }
    int32_t Flush() override {
        ++flushes;
        for (auto& h : held)
            std::fill(h.begin(), h.end(), 0.0f);
        return 0;
    }
    std::vector<float> held[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    int flushes = 0;
};

// A new play starts every plug-in from silence: the tail an effect on a bus held when the last
// play stopped is not heard at the start of the next, and a track's effect is flushed too.
TEST_F(Lanes, APlayStartFlushesThePlugInsSoNoOldTailSounds) {
    const std::vector<float> a = Signal(16 * kBlock, 1);
    MixGraph g;
    ASSERT_TRUE(g.Prepare(kBlock, kRate, 10, 2, 4));
    MixChannel* t = g.AddTrack(0, a.data(), nullptr, int64_t(a.size()), kRate);
    // A silent track keeps the bus fed when the other no longer reaches it.
    const std::vector<float> quiet(16 * kBlock, 0.0f);
    MixChannel* q = g.AddTrack(1, quiet.data(), nullptr, int64_t(quiet.size()), kRate);
    g.SetRoute(q, 2);
    GainSlotSet(q->level, 90, 90);
    Echo on_bus, on_track;
    on_bus.SetChannelCounts(2, 2);
    on_track.SetChannelCounts(2, 2);
    ASSERT_TRUE(g.ChainInsert(g.Bus(0), &on_bus, 0));
    ASSERT_TRUE(g.ChainInsert(t, &on_track, 0));
    g.SetRoute(t, 2); // bus 0
    g.SetRoute(g.Bus(0), 0, 1);
    GainSlotSet(g.Bus(0)->level, 90, 90);
    GainSlotSet(t->level, 90, 90);
    ASSERT_TRUE(g.RoutingRebuild());
    g.ResetPlay();
    Outputs out;
    float played = 0.0f;
    for (int block = 0; block < 6; ++block) {
        g.Process(out.set(int64_t(block) * kBlock));
        ASSERT_TRUE(WaitLanesIdle(g));
        for (float x : out.left)
            played = std::max(played, std::abs(x));
    }
    ASSERT_GT(played, 0.1f);
    // Stopped in the tail; the next play has nothing on the bus.
    g.SetRoute(t, -1);
    ASSERT_TRUE(g.RoutingRebuild());
    const int before = on_track.flushes;
    g.ResetPlay();
    EXPECT_GT(on_track.flushes, before);
    g.Process(out.set(0));
    ASSERT_TRUE(WaitLanesIdle(g));
    float tail = 0.0f;
    for (float x : out.left)
        tail = std::max(tail, std::abs(x));
    EXPECT_LT(tail, 1e-6f) << "the last play's tail at the start of the next";
}

TEST_F(Lanes, AStalledDeferredThreadSilencesTheOutputsAndPostsOverloadOnce) {
    Scene s(true);
    NativeAudioDriver driver;
    s.g.driver = &driver;
    Outputs out;
    int64_t position = 0;
    for (int b = 0; b < 3; ++b, position += kBlock) {
        s.g.Process(out.set(position));
        ASSERT_TRUE(WaitLanesIdle(s.g));
    }
    EngineThreadStop(DeferredTaskThread());
    // The lanes' lead plays out, then the block catches up with them.
    int silent = 0;
    for (int b = 0; b < 12; ++b, position += kBlock) {
        std::fill(out.left.begin(), out.left.end(), 9.0f);
        s.g.Process(out.set(position));
        bool zero = true;
        for (float v : out.left)
            zero = zero && v == 0.0f;
        if (zero) ++silent;
        if (silent > 0) {
            ASSERT_TRUE(zero) << b; // once behind, it stays silent
        }
    }
    EXPECT_GE(silent, 6);
    EXPECT_GE(s.g.Overloads(), silent);
    // The thread's work runs again (here by hand): the lanes go on from where the block is and
    // the outputs sound again, without another report.
    bool sounds = false;
    for (int b = 0; b < 8; ++b, position += kBlock) {
        while (DeferredTaskRunOne() != 0) {
        }
        s.g.Process(out.set(position));
        sounds = out.left[100] != 0.0f;
    }
    EXPECT_TRUE(sounds);
    EXPECT_EQ(s.g.posted_error.load(), kErrorOverload);
    EXPECT_EQ(s.g.posted_count.load(), 1);
    EXPECT_EQ(driver.error_write.load() - driver.error_read.load(), 1u);
}

TEST_F(Lanes, NeitherTheBlockNorTheLanesAllocate) {
    Scene s(true);
    Outputs out;
    for (int b = 0; b < 40; ++b) {
        mizar::test::StartCountingAllocations(true);
        s.g.Process(out.set(int64_t(b) * kBlock));
        const bool idle = WaitLanesIdle(s.g);
        const int allocations = mizar::test::StopCountingAllocations();
        ASSERT_TRUE(idle);
        EXPECT_EQ(allocations, 0) << b;
    }
}

TEST_F(Lanes, TracksComeAndGoWhileTheBlockAndTheLanesRun) {
    Scene s(true);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread block([&] {
        Outputs out;
        for (int64_t p = 0; !stop.load(); p += kBlock) {
            s.g.Process(out.set(p));
            blocks.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::vector<float> tone(4 * kBlock, 0.1f);
    for (int i = 0; i < 20; ++i) {
        MixChannel* t = s.g.AddTrack(int16_t(10 + i), tone.data(), nullptr, int64_t(tone.size()), kRate);
        ASSERT_NE(t, nullptr);
        s.g.SetRoute(t, 2); // bus 0
        ASSERT_TRUE(s.g.RoutingRebuild());
        const int seen = blocks.load();
        while (blocks.load() < seen + 2)
            std::this_thread::yield();
        ASSERT_TRUE(s.g.RemoveTrack(t));
        EXPECT_EQ(s.g.Track(10 + i), nullptr);
    }
    stop.store(true);
    block.join();
}

} // namespace
} // namespace mizar::audio

namespace mizar::audio {
namespace {

// Keeps what a bounce tap was handed, by position, and which threads handed it.
class CaptureTap final : public RecordTap {
public:
    explicit CaptureTap(size_t frames) : samples(frames, -9.0f) {}
    void Write(const float* left, const float*, int32_t frames, int64_t position) noexcept override {
        if (position != next) gaps.fetch_add(1);
        next = position + frames;
        for (int32_t i = 0; i < frames; ++i)
            if (position + i >= 0 && size_t(position + i) < samples.size())
                samples[size_t(position + i)] = left[i];
        if (std::this_thread::get_id() == block_thread)
            block_calls.fetch_add(1);
        else
            other_calls.fetch_add(1);
    }
    std::vector<float> samples;
    int64_t next = 0;
    std::thread::id block_thread = std::this_thread::get_id();
    std::atomic<int> gaps{0}, block_calls{0}, other_calls{0};
};

TEST_F(Lanes, ABounceOfAnOutputMixedAheadIsTappedByItsLaneAndMatchesWhatPlays) {
    const std::vector<float> a = Signal(40 * kBlock, 5);
    MixGraph g;
    ASSERT_TRUE(g.Prepare(kBlock, kRate, 10, 2, 0));
    MixChannel* t = g.AddTrack(0, a.data(), nullptr, int64_t(a.size()), kRate);
    g.SetRoute(t, 0, 1);
    GainSlotSet(g.Output(0)->level, 90, 90); // the bounce takes the output after its level
    ASSERT_TRUE(g.RoutingRebuild());
    g.ResetPlay();
    ASSERT_EQ(t->route[g.CurrentSet()].lane, 0);
    ASSERT_EQ(g.Output(0)->route[g.CurrentSet()].lane, 0);
    const int blocks = 24;
    CaptureTap tap(size_t(blocks) * kBlock);
    g.Output(0)->record.store(&tap);
    Outputs out;
    std::vector<float> played;
    for (int b = 0; b < blocks; ++b) {
        g.Process(out.set(int64_t(b) * kBlock));
        ASSERT_TRUE(WaitLanesIdle(g));
        played.insert(played.end(), out.left.begin(), out.left.end());
    }
    g.Output(0)->record.store(nullptr);
    EXPECT_EQ(tap.gaps.load(), 0);
    // The first block premixes the lanes' lead itself; from then on lane 0 mixes (and taps) on
    // the deferred-task thread.
    EXPECT_GT(tap.other_calls.load(), tap.block_calls.load());
    EXPECT_NE(played[100], 0.0f);
    for (size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(tap.samples[i], played[i]) << i;
    EXPECT_EQ(g.Overloads(), 0);
}

// An output in the last lane whose stretch an overload dropped plays silence, and its bounce
// gets that silence at the stretch's place: the file has no hole and holds what was heard.
TEST_F(Lanes, ABounceHoldsTheSilenceOfTheStretchesAnOverloadDropped) {
    Scene sc(true); // the live input pulls the outputs into the last lane
    const int blocks = 16;
    CaptureTap tap(size_t(blocks) * kBlock);
    sc.g.Output(0)->record.store(&tap);
    Outputs out;
    std::vector<float> played;
    for (int b = 0; b < blocks; ++b) {
        if (b == 3) EngineThreadStop(DeferredTaskThread());
        std::fill(out.left.begin(), out.left.end(), 9.0f);
        sc.g.Process(out.set(int64_t(b) * kBlock));
        if (b < 3) {
            ASSERT_TRUE(WaitLanesIdle(sc.g));
        }
        played.insert(played.end(), out.left.begin(), out.left.end());
    }
    sc.g.Output(0)->record.store(nullptr);
    ASSERT_GT(sc.g.Overloads(), 0);
    EXPECT_EQ(tap.gaps.load(), 0);
    for (size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(tap.samples[i], played[i]) << i;
}

} // namespace
} // namespace mizar::audio

namespace mizar::audio {
namespace {

// A bus whose sound stopped is no longer mixed once its hold ran out: its output is cleared for
// the driver's silence reload of blocks and then left alone, and the next sound starts at the
// bus's new level without a ramp from the old one.
TEST(Silence, ASilentBusStopsBeingMixedAndItsOutputIsClearedForTheSilenceReload) {
    for (int32_t reload : {2, 3}) {
        SCOPED_TRACE(reload);
        MixGraph g;
        ASSERT_TRUE(g.Prepare(kBlock, kRate, 10, 2, 1));
        NativeAudioDriver driver;
        driver.silence_reload = reload;
        g.driver = &driver;
        const int ring_blocks = g.RingFrames() / kBlock;
        const int again = 5 * ring_blocks, blocks = again + 4;
        std::vector<float> a = Signal(size_t(blocks) * kBlock, 6);
        std::fill(a.begin() + 4 * kBlock, a.begin() + again * kBlock, 0.0f);
        MixChannel* t = g.AddTrack(0, a.data(), nullptr, int64_t(a.size()), kRate);
        g.SetRoute(t, 2); // the bus
        g.SetRoute(g.Bus(0), 0, 1);
        ASSERT_TRUE(g.RoutingRebuild());
        Outputs out;
        int silent_from = -1, untouched_from = -1;
        std::vector<float> first_again;
        for (int b = 0; b < blocks; ++b) {
            if (b == again - 10) g.RequestLevel(g.Bus(0), -1, 70, 70);
            std::fill(out.left.begin(), out.left.end(), 9.0f);
            g.Process(out.set(int64_t(b) * kBlock));
            const bool holds = g.Output(0)->holds_data.load();
            if (!holds && silent_from < 0) silent_from = b;
            if (out.left[0] == 9.0f && untouched_from < 0) untouched_from = b;
            if (b == again) first_again = out.left;
            // Left alone from then on, until the lanes ahead meet the next sound.
            if (untouched_from >= 0 && b < again - 8) {
                ASSERT_EQ(out.left[kBlock - 1], 9.0f) << b;
            }
        }
        ASSERT_GT(silent_from, 4);
        EXPECT_LT(silent_from, again - 10);
        EXPECT_EQ(untouched_from, silent_from + reload);
        // The next sound plays at the new level from its first sample.
        const float gain = float(GainFromRaw(70));
        ASSERT_EQ(first_again.size(), size_t(kBlock));
        for (int i = 0; i < kBlock; ++i)
            ASSERT_FLOAT_EQ(first_again[size_t(i)], a[size_t(again * kBlock + i)] * gain) << i;
        EXPECT_EQ(g.Overloads(), 0);
    }
}

} // namespace
} // namespace mizar::audio

namespace mizar::audio {
namespace {

// The lanes' lead is mixed at the sample rate while the hardware plays at its own rate.
TEST(Premix, TheLeadScalesBySampleRateOverHardwareRate) {
    MixGraph g;
    ASSERT_TRUE(g.Prepare(kBlock, kRate, 10, 2, 0));
    NativeAudioDriver driver;
    g.driver = &driver;
    const int64_t t0 = g.LaneTransfer(0);
    auto lead = [&](int32_t hardware) {
        driver.hardware_rate = hardware;
        g.ResetPositions();
        EXPECT_LE(g.LaneNeeded(1), g.LaneMixed(0));
        EXPECT_LE(g.LaneNeeded(2), g.LaneMixed(1));
        return g.LaneNeeded(0);
    };
    const int64_t same = lead(kRate);
    EXPECT_EQ(same, t0 * (t0 >= 2048 ? 2 : t0 >= 1024 ? 3 : 4));
    EXPECT_EQ(lead(2 * kRate), same / 2);
    EXPECT_EQ(lead(kRate / 2), std::min<int64_t>(2 * same, g.RingFrames() - t0));
    EXPECT_EQ(lead(0), g.RingFrames() - t0); // no hardware rate: as far as the ring allows
}

} // namespace
} // namespace mizar::audio
