// The block end to end: WAVE files streamed from disk through track channels, gains, buses and
// plug-ins to driver outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "audio/engine/midi_link.h"
#include "audio/engine/mix_graph.h"
#include "audio/engine/native_driver.h"
#include "audio/engine/plugin_host_services.h"
#include "audio/files/file_info.h"
#include "platform/audio/audio_device.h"
#include "testsupport/alloc_counter.h"
#include "testsupport/testsupport.h"

namespace mizar::audio {
namespace {

// Renders blocks of 1024 frames through a mix graph and compares the outputs with values worked
// out from the same source samples. The streaming tests write a WAVE file, open it through the
// engine and wait for the stream before a block asks for its frames, since other threads do the
// reading. A graph is prepared, given channels and routes, and rebuilt before its first block,
// because the rebuild fills the route set that blocks read. Some plug-ins here exist to look at,
// or hold open, state that lasts only while a block runs. The schedule gate and click counters are
// shared between graphs, so their owners are checked too.
constexpr int32_t kBlock = 1024;

// Values exact in 16 bits, different on every frame.
std::vector<float> TestSignal(size_t frames, int seed) {
    std::vector<float> v(frames);
    // 37 and 2001 share no factor, so a value returns only after 2001 frames, almost two blocks: a
    // shifted or repeated block cannot pass as the right one. With seed 1, frames 0 and 1 are
    // -989/32768 and -952/32768.
    for (size_t i = 0; i < frames; ++i)
        v[i] = float(int((i * 37 + size_t(seed) * 11) % 2001) - 1000) / 32768.0f;
    return v;
}

// Owns the files and streams of a test; the pointers that Stream hands out stay valid until
// TearDown.
class StreamFixture : public ::testing::Test {
protected:
    void SetUp() override {
        AudioFileRoutinesInstall();
        EngineFilesAllowDirectIo(false);
        ASSERT_TRUE(EngineWorkersStart());
    }
    // The order matters: each stream was prepared on a file in files_, so streams go first, then
    // the files, and the workers that serve them stop last.
    void TearDown() override {
        streams_.clear();
        for (EngineAudioFile* f : files_)
            EngineAudioFileClose(f);
        EngineWorkersStop();
    }
    // Writes a mono 16-bit file and opens it as a located stream.
    TrackStream* Stream(const std::vector<float>& samples, int32_t rate, int32_t window = 4096) {
        platform::WaveData d;
        d.rate = rate;
        d.channels = 1;
        d.samples = {samples};
        // The count of files opened so far makes the name, so two streams of one test do not share
        // a file.
        const std::string name = "t" + std::to_string(files_.size()) + ".wav";
        EXPECT_TRUE(platform::WaveFileWrite(dir_.file(name), d, 16));
        FileSpec spec;
        spec.folder = dir_.path();
        spec.name = name;
        EngineAudioFile* f = nullptr;
        EXPECT_EQ(EngineAudioFileOpen(spec, &f), 0);
        // The ASSERT macros return void and cannot be used in a function with a result, so a
        // failed open gives null and the caller asserts on it.
        if (f == nullptr) return nullptr;
        files_.push_back(f);
        streams_.push_back(std::make_unique<TrackStream>());
        TrackStream* s = streams_.back().get();
        // The stream needs its file and window before it can be located, and Locate(0) asks for
        // the first samples. Waiting here lets a test process its first block at once.
        EXPECT_TRUE(s->Prepare(f, window));
        s->Locate(0);
        EXPECT_TRUE(s->WaitReady(5000));
        return s;
    }
    test::TempDir dir_;
    std::vector<EngineAudioFile*> files_;
    std::vector<std::unique_ptr<TrackStream>> streams_;
};

// The pointer array refers to this object's own vectors, which are declared first so that they
// exist when it is filled. A set made from it borrows these pointers, so the object must outlive
// the block and must not be copied.
struct Outputs {
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
    void* ptrs[2] = {left.data(), right.data()};
    EngineBufferSet set(int64_t position) {
        EngineBufferSet s;
        s.frames = kBlock;
        s.position = position;
        s.output_count = 2;
        s.outputs = ptrs;
        return s;
    }
};

TEST_F(StreamFixture, TrackThroughGainAndBusEqualsTheFileTimesTheGainLaw) {
    // 5420 frames against six blocks of 1024: block 5 starts at 5120, so its first 300 frames
    // carry signal and the remaining 724 must be silent.
    const auto signal = TestSignal(5 * kBlock + 300, 1);
    TrackStream* s = Stream(signal, 44100);
    ASSERT_NE(s, nullptr);
    MixGraph g;
    ASSERT_TRUE(g.Prepare(kBlock, 44100, 10, 2, 4));
    MixChannel* t = g.AddStreamTrack(0, s);
    ASSERT_NE(t, nullptr);
    const int32_t fader = 100;
    GainSlotSet(t->level, fader, fader);
    // Both sides go to the same bus, which must bring the mono file to both outputs unchanged
    // apart from the fader's gain.
    t->destination[0] = t->destination[1] = g.Bus(2);
    ASSERT_TRUE(g.RoutingRebuild());
    const float gain = float(GainFromRaw(fader));
    Outputs out;
    for (int b = 0; b < 6; ++b) {
        // Without this wait a slow disk could leave the block without samples, which would post an
        // error and fail the count at the end.
        ASSERT_TRUE(s->WaitReady(5000));
        ASSERT_EQ(g.Process(out.set(b * kBlock)), 0);
        for (int i = 0; i < kBlock; ++i) {
            const size_t at = size_t(b * kBlock + i);
            // The comparison is exact because the expected value is one float multiplication of a
            // sample that 16 bits hold without loss.
            const float want = at < signal.size() ? signal[at] * gain : 0.0f;
            ASSERT_EQ(out.left[size_t(i)], want) << at;
            ASSERT_EQ(out.right[size_t(i)], want) << at;
        }
    }
    EXPECT_EQ(g.posted_count.load(), 0);
}

TEST_F(StreamFixture, A48kFileOn44kOutputGoesThroughTheInterpolationKernel) {
    // Three blocks give 3072 output frames and use about 3072 * 48000 / 44100 = 3344 source
    // frames, so the 4096 written here do not run out.
    const auto signal = TestSignal(4 * kBlock, 2);
    TrackStream* s = Stream(signal, 48000, 2048);
    ASSERT_NE(s, nullptr);
    MixGraph g;
    ASSERT_TRUE(g.Prepare(kBlock, 44100, 10, 2, 0));
    ASSERT_NE(g.AddStreamTrack(0, s), nullptr);
    ASSERT_TRUE(g.RoutingRebuild());
    // The reference: one kernel call over the whole file (16-bit exact values read back).
    std::vector<float> want(size_t(3 * kBlock));
    ResampleState ref;
    // The reference has no block borders, so the test also shows that the track carries its
    // fractional read position from one block to the next.
    ResampleInterpolationKernel(&ref, want.data(), 3 * kBlock, 1.0, signal.data(), int32_t(signal.size()),
                                48000.0 / 44100.0, 1, 1, nullptr, nullptr);
    Outputs out;
    for (int b = 0; b < 3; ++b) {
        ASSERT_TRUE(s->WaitReady(5000));
        g.Process(out.set(b * kBlock));
        for (int i = 0; i < kBlock; ++i)
            ASSERT_NEAR(out.left[size_t(i)], want[size_t(b * kBlock + i)], 1e-6) << b << " " << i;
    }
}

TEST_F(StreamFixture, AStalledDeferredThreadSilencesTheOutputsAndPostsOverloadOnce) {
    const auto signal = TestSignal(8 * kBlock, 3);
    TrackStream* s = Stream(signal, 44100, kBlock);
    ASSERT_NE(s, nullptr);
    // Declared before the graph, so it is destroyed after the graph that points to it.
    NativeAudioDriver driver;
    MixGraph g;
    g.driver = &driver;
    ASSERT_TRUE(g.Prepare(kBlock, 44100, 10, 2, 0));
    ASSERT_NE(g.AddStreamTrack(0, s), nullptr);
    ASSERT_TRUE(g.RoutingRebuild());
    // From here no new window is read. With windows of one block, the two already read cover
    // blocks 0 and 1, and block 2 is the first to find nothing.
    EngineThreadStop(DeferredTaskThread());
    Outputs out;
    g.Process(out.set(0)); // windows 0 and 1 were read before the stall
    g.Process(out.set(kBlock));
    EXPECT_EQ(out.left[5], signal[kBlock + 5]);
    for (int b = 2; b < 5; ++b) {
        // The 9.0 makes sure that the block itself writes the silence; zeros left from earlier
        // would hide a block that returns without touching its outputs.
        std::fill(out.left.begin(), out.left.end(), 9.0f);
        g.Process(out.set(b * kBlock));
        for (float v : out.left)
            ASSERT_EQ(v, 0.0f);
    }
    // Three blocks in a row ran short, but the graph posts once, and the driver's ring holds that
    // one entry.
    EXPECT_EQ(g.posted_error.load(), kErrorOverload);
    EXPECT_EQ(g.posted_count.load(), 1);
    EXPECT_EQ(driver.error_write.load() - driver.error_read.load(), 1u);
    // Run what the stalled thread left, so nothing outlives the stream.
    while (DeferredTaskRunOne() != 0) {
    }
    EXPECT_TRUE(s->WaitReady(5000));
}

// Holds its block until released, so a test can rebuild while a block reads the route set.
class GatePlugin final : public PluginInterface {
public:
    void Process(float* const*, float* const*, int32_t, int32_t, void*, int32_t) noexcept override {
        // Raised from inside the block, so once the test sees it the block has already picked its
        // route set.
        inside.store(true);
        while (!release.load())
            std::this_thread::yield();
    }
    std::atomic<bool> inside{false}, release{false};
};

TEST(MixGraphRouting, ARebuildNeverRefillsTheSetABlockStillReads) {
    MixGraph g;
    ASSERT_TRUE(g.Prepare(kBlock, 44100, 10, 2, 0));
    std::vector<float> tone(kBlock, 0.5f);
    MixChannel* t = g.AddTrack(0, tone.data(), nullptr, kBlock, 44100);
    GatePlugin gate;
    t->chain = &gate;
    ASSERT_TRUE(g.RoutingRebuild());
    Outputs out;
    // The block runs on its own thread because it does not return until the gate is released.
    std::thread block([&] { g.Process(out.set(0)); });
    while (!gate.inside.load())
        std::this_thread::yield();
    EXPECT_TRUE(g.RoutingRebuild(50));  // fills the idle set and swaps
    // After the swap the idle set is the one the held block started with, so this rebuild gives up
    // when its wait ends.
    EXPECT_FALSE(g.RoutingRebuild(50)); // the other set is still read: left alone
    // The release has to come before the join, or both threads would wait forever.
    gate.release.store(true);
    block.join();
    EXPECT_TRUE(g.RoutingRebuild(50));
}

// An instrument's plug-in, and a track's, see which Instrument channel their lane works on; so
// does another thread (the MIDI engine's, delivering an event already due) meanwhile.
TEST(MixGraphRouting, PlugInsSeeTheInstrumentChannelBeingProcessed) {
    struct Seen final : PluginInterface {
        void Process(float* const*, float* const* out, int32_t, int32_t frames, void*,
                     int32_t) noexcept override {
            seen = AudioEngineChannelBeingProcessed();
            // A new thread asks, to show that the answer does not depend on the thread doing the
            // processing. Joining it at once keeps the question inside the block and makes the
            // result ready to read.
            std::thread([this] { elsewhere = AudioEngineIsProcessingChannel(5); }).join();
            for (int c = 0; c < 2; ++c)
                if (out[c] != nullptr) std::fill(out[c], out[c] + frames, 0.25f);
        }
        // Neither a channel number nor the -1 that stands for no channel, so a plug-in that was
        // never called fails the check.
        int32_t seen = -2;
        bool elsewhere = false;
    };
    MixGraph g;
    ASSERT_TRUE(g.Prepare(kBlock, 44100, 10, 2, 0));
    std::vector<float> tone(kBlock, 0.5f);
    Seen on_track, on_instrument;
    MixChannel* t = g.AddTrack(0, tone.data(), nullptr, kBlock, 44100);
    t->chain = &on_track;
    MixChannel* i = g.MakeChannel(kKindInstrument, 5);
    ASSERT_NE(i, nullptr);
    i->chain = &on_instrument;
    g.SetRoute(t, 0);
    g.SetRoute(i, 0);
    ASSERT_TRUE(g.RoutingRebuild());
    Outputs out;
    g.Process(out.set(0));
    EXPECT_EQ(on_track.seen, -1);
    EXPECT_EQ(on_instrument.seen, 5);
    EXPECT_FALSE(on_track.elsewhere);
    EXPECT_TRUE(on_instrument.elsewhere);
    // Once the block has returned, no channel may remain marked as being processed.
    EXPECT_EQ(AudioEngineChannelBeingProcessed(), -1);
    EXPECT_FALSE(AudioEngineIsProcessingChannel(5));
}

// Each block moves the schedule gate to its end for its engine; closing the engine clears it.
TEST(MixGraphRouting, BlocksMoveTheScheduleGateAndTheClosedEngineLeavesIt) {
    NativeAudioDriver driver;
    MixGraph g;
    g.driver = &driver;
    ASSERT_TRUE(g.Prepare(kBlock, 44100, 10, 2, 0));
    ASSERT_TRUE(g.RoutingRebuild());
    Outputs out;
    g.Process(out.set(0));
    g.Process(out.set(kBlock));
    EngineScheduleGate& gate = EngineSchedule();
    // The second block starts at 1024 and ends at 2048, and the end is what the gate holds.
    EXPECT_EQ(gate.earliest.load(), 2 * kBlock);
    EXPECT_EQ(gate.earliest_owner.load(), &driver);
    driver.CloseDevice();
    EXPECT_EQ(gate.earliest_owner.load(), nullptr);
    EXPECT_EQ(gate.earliest.load(), 0);
    EXPECT_EQ(gate.closing.load(), nullptr);
}

// The click sounds on the main outputs of one engine: a second graph's blocks leave the triggers
// to the first until it is gone.
TEST(MixGraphClick, OneGraphAtATimeRendersTheClick) {
    AudioClickReset();
    // Held by pointer so that the test can destroy this graph while the second one lives on.
    auto first = std::make_unique<MixGraph>();
    MixGraph second;
    for (MixGraph* g : {first.get(), &second}) {
        ASSERT_TRUE(g->Prepare(kBlock, 44100, 10, 2, 0));
        ASSERT_TRUE(g->RoutingRebuild());
    }
    // True only if some sample is not zero and both outputs are equal, so a click on one side
    // alone does not count.
    auto clicked = [](MixGraph& g) {
        Outputs out;
        g.Process(out.set(0));
        return std::any_of(out.left.begin(), out.left.end(), [](float v) { return v != 0.0f; }) &&
               out.left == out.right;
    };
    ASSERT_TRUE(AudioClickTrigger(kClickBeat, 10));
    EXPECT_TRUE(clicked(*first));
    ASSERT_TRUE(AudioClickTrigger(kClickBeat, 10));
    EXPECT_FALSE(clicked(second));
    // The second trigger is counted although no graph has rendered it yet: counting happens at the
    // trigger, not at the sound.
    EXPECT_EQ(ClickCounters().triggered.load(), 2u);
    first.reset();
    EXPECT_TRUE(clicked(second)) << "the trigger waited for the next renderer";
    EXPECT_EQ(ClickCounters().lost.load(), 0u);
    AudioClickReset();
}

// Halves each side that has an input and leaves the output of a missing side untouched.
class GainPlugin final : public PluginInterface {
public:
    void Process(float* const* in, float* const* out, int32_t, int32_t frames, void*,
                 int32_t) noexcept override {
        for (int c = 0; c < 2; ++c)
            if (in[c] != nullptr)
                for (int32_t i = 0; i < frames; ++i)
                    out[c][i] = in[c][i] * 0.5f;
    }
};

TEST_F(StreamFixture, TheBlockAllocatesNothing) {
    const auto signal = TestSignal(6 * kBlock, 4);
    TrackStream* s = Stream(signal, 48000, 2048);
    ASSERT_NE(s, nullptr);
    std::vector<float> tone(8 * kBlock, 0.25f);
    MixGraph g;
    ASSERT_TRUE(g.Prepare(kBlock, 44100, 10, 2, 2));
    MixChannel* a = g.AddStreamTrack(0, s);
    MixChannel* b = g.AddTrack(1, tone.data(), tone.data(), int64_t(tone.size()), 44100);
    GainPlugin plugin;
    plugin.SetChannelCounts(2, 2);
    b->chain = &plugin;
    a->send_destination[0] = g.Bus(1);
    GainSlotSet(a->sends[0], 80, 80);
    // The nodes carry 1500 and 2100, which fall inside blocks 1 (1024 to 2047) and 2 (2048 to
    // 3071), so level changes in mid-block are counted as well.
    AutomationNode nodes[2] = {{nullptr, 1500, {70, 70}}, {nullptr, 2100, {kUnityFader, kUnityFader}}};
    GainSlotQueue(b->level, &nodes[0]);
    GainSlotQueue(b->level, &nodes[1]);
    ASSERT_TRUE(g.RoutingRebuild());
    Outputs out;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(s->WaitReady(5000));
        // Counting covers the block alone: the wait stays before it, and it ends before the check,
        // whose failure message would allocate.
        mizar::test::StartCountingAllocations();
        g.Process(out.set(i * kBlock));
        const int allocations = mizar::test::StopCountingAllocations();
        EXPECT_EQ(allocations, 0) << i;
    }
}

// A rate offset on a device whose clock stays plays a streamed track resampled: a 1 kHz tone a
// semitone up, and back at the device's rate the stream goes on as it is, sample for sample.
TEST_F(StreamFixture, ARateOffsetResamplesAStreamedTrackAndItsEndGoesBackToTheFile) {
    constexpr int32_t kRate = 44100;
    std::vector<float> tone(size_t(kRate) * 2);
    // Rounded to whole 16-bit steps so that the file gives back these very values, which the exact
    // comparison at the end needs.
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(std::lround(16384.0 * std::sin(2.0 * M_PI * 1000.0 * double(i) / kRate))) / 32768.0f;
    TrackStream* s = Stream(tone, kRate, 4096);
    ASSERT_NE(s, nullptr);
    NativeAudioDriver d;
    MixGraph g;
    ASSERT_TRUE(g.Prepare(kBlock, kRate, 10, 2, 0));
    g.driver = &d;
    // 44100 * 2^(1/12) rounds to 46722, so the 1000 Hz tone should be heard at 1000 * 46722 /
    // 44100, about 1059.46 Hz.
    d.varipitch_rate = int32_t(std::lround(kRate * std::pow(2.0, 1.0 / 12.0)));
    MixChannel* t = g.AddStreamTrack(0, s);
    ASSERT_NE(t, nullptr);
    GainSlotSet(t->level, kUnityFader, kUnityFader);
    ASSERT_TRUE(g.RoutingRebuild());
    Outputs out;
    std::vector<float> heard;
    constexpr int kVaried = 24;
    for (int b = 0; b < kVaried + 8; ++b) {
        if (b == kVaried) d.varipitch_rate = kRate;
        ASSERT_TRUE(s->WaitReady(5000));
        ASSERT_EQ(g.Process(out.set(b * kBlock)), 0);
        heard.insert(heard.end(), out.left.begin(), out.left.end());
    }
    EXPECT_EQ(g.posted_count.load(), 0);
    // Rising zero crossings of the varied part, with their fractions.
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 2048; i < size_t(kVaried - 1) * kBlock; ++i)
        if (heard[i - 1] < 0.0f && heard[i] >= 0.0f) {
            // A straight line between the two samples places the crossing: from -0.1 to 0.3 it
            // lies 0.1 / 0.4 = 0.25 of a frame after the first.
            const double at = double(i - 1) + heard[i - 1] / (heard[i - 1] - heard[i]);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    ASSERT_GT(crossings, 400);
    // n crossings enclose n - 1 periods, hence the minus one.
    EXPECT_NEAR((crossings - 1) * double(kRate) / (last - first), 1059.46, 1.0);
    // Back at the device's rate: after what the resampler kept, the file's samples follow one by one.
    const float gain = float(GainFromRaw(kUnityFader));
    // Block 26, two blocks after the rate went back at block 24, so that the frames still held by
    // the resampler have been played out.
    const size_t tail = size_t(kVaried + 2) * kBlock;
    size_t at = 0;
    // The resampler's remainder makes the place in the file unknown, so it is searched for. Three
    // neighbours must match because a sine passes each value both rising and falling. The tone
    // repeats every 441 frames, so the match gives the phase.
    while (at + 1 < tone.size() && !(std::fabs(heard[tail] - tone[at] * gain) < 1e-7f &&
                                     std::fabs(heard[tail + 1] - tone[at + 1] * gain) < 1e-7f &&
                                     std::fabs(heard[tail + 2] - tone[at + 2] * gain) < 1e-7f))
        ++at;
    // Also fails when nothing matched, since the search then stops at the end of the tone.
    ASSERT_LT(at + 4 * kBlock, tone.size());
    for (size_t i = 0; i < size_t(4 * kBlock); ++i)
        ASSERT_EQ(heard[tail + i], tone[at + i] * gain) << i;
}

} // namespace
} // namespace mizar::audio
