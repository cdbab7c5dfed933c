// The MIDI engine's tick run by the audio engine's blocks: its clicks sound in the block's main
// outputs at the samples their positions fall on, its port sends wait in the deferred ring for
// the engine thread, and nothing on the block allocates. The engine clock follows the blocks'
// sample positions, so every result is the same on every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/asio_driver.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/midi_link.h"
#include "audio/engine/mix_graph.h"
#include "audio/engine/plugin_registry.h"
#include "environment/env_objects.h"
#include "midiengine/deferred_sends.h"
#include "midiengine/engine_clock.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/job_queue.h"
#include "midiengine/midi_input.h"
#include "midiengine/multitask.h"
#include "midiengine/playback.h"
#include "midiengine/port_layer.h"
#include "midiengine/realtime_thread.h"
#include "midiengine/routing.h"
#include "midiengine/transport.h"
#include "platform/audio/audio_device.h"
#include "platform/core/clock.h"
#include "platform/midi/midi_ports.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/alloc_counter.h"
#include "testsupport/testsupport.h"

namespace {

using namespace mizar;
using namespace mizar::midi;

constexpr int kCaptureOut = 2;
constexpr int32_t kBlock = 1024, kRate = 44100;
constexpr int32_t kBeatFrames = kRate / 2; // 120 beats per minute
constexpr uint64_t kClockBase = 1'000'000;

// The engine clock in step with the audio: the running sample position of the last block.
uint64_t audio_clock() {
    return kClockBase +
           uint64_t(audio::AudioEngineTickPosition()) * 1'000'000 / uint64_t(audio::AudioEngineTickRate());
}

class AudioTickTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = std::make_unique<test::ScopedHome>();
        song::ResetSongModel();
        environment::InstallEnvironmentSongServices();
        app::AlertTestReset();
        platform::SetFakeMidiDevices({}, {});
        s = song::CreateNewSong(256 * 1024);
        ASSERT_NE(s, nullptr);
        song::SetEngineSongPointers(s);
        InitMidiRings();
        Routing() = {};
        ResetPlaybackFeed();
        ResetMultitaskQueue();
        audio::AudioClickReset();
        DeferredSendsReset();
        song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeMidiClick, -1, -1, 0);
        ASSERT_NE(slot, 0u);
        SetSongByte(s, 306, 0x41); // click while playing, with the click sound
        OpenMidiPorts();
        StopRealtimeTimer(); // the blocks alone run the tick
        SetSongByte(s, songhdr::kSyncOptions, 0);
        SetSongByte(s, songhdr::kClockPort1, kCaptureOut);
        Clock().tempo = 1200000;
        SetMicrosecondClockSource(audio_clock);
        platform::MidiCaptureTake();
    }
    void TearDown() override {
        audio::AudioEnginePublishStopped();
        CloseMidiPorts();
        SetMicrosecondClockSource(nullptr);
        ResetPlaybackFeed();
        Clock().running = 0;
        Clock().reference_time = 0;
        Clock().reference_position = kBar1;
        song::ResetSongModel();
        platform::SetFakeMidiDevices({}, {});
        home_.reset();
    }
    void Play() {
        SetSongWord(s, songhdr::kSongPosition, kBar1);
        SetSongByte(s, songhdr::kEngineState, 0);
        SetSongByte(s, songhdr::kPlaying, 1);
    }
    // Where each click of a beat starts in a signal: the sample before its first sound (the
    // generated clicks start at a zero crossing), with the kind found by its samples.
    static std::vector<std::pair<size_t, int>> Clicks(const std::vector<float>& v) {
        const audio::AudioClickSounds& sounds = audio::ClickSounds();
        std::vector<std::pair<size_t, int>> found;
        for (size_t i = 1; i < v.size(); ++i) {
            if (v[i] == 0.0f || v[i - 1] != 0.0f) continue;
            const size_t at = i - 1;
            int kind = -1;
            for (int k = 0; k < audio::kClickKinds && kind < 0; ++k) {
                bool same = at + 64 <= v.size();
                for (size_t j = 0; same && j < 64; ++j)
                    same = std::fabs(v[at + j] - sounds.sound[k][j]) < 1e-6f;
                if (same) kind = k;
            }
            if (kind < 0) continue;
            found.push_back({at, kind});
            i = at + audio::AudioClickSounds::kFrames; // past this click's tail
        }
        return found;
    }
    // Beat n of the play sounds n beats after its start, within the clock's microsecond steps.
    static void ExpectBeats(const std::vector<std::pair<size_t, int>>& clicks, size_t start, int beats) {
        ASSERT_GE(clicks.size(), size_t(beats));
        for (int n = 0; n < beats; ++n) {
            const double want = double(start) + double(n) * kBeatFrames;
            EXPECT_NEAR(double(clicks[size_t(n)].first), want, 1.0) << "beat " << n;
            EXPECT_EQ(clicks[size_t(n)].second, n % 4 == 0 ? audio::kClickBar : audio::kClickBeat) << n;
        }
    }

    song::SongArena* s = nullptr;

private:
    std::unique_ptr<test::ScopedHome> home_;
};

// Blocks run on the test thread: the clicks of five beats fall on their samples, the clock
// pulses wait in the deferred ring until a tick off the block sends them, and the blocks
// allocate nothing.
TEST_F(AudioTickTest, BlocksRunTheTickClickOnTheirSamplesAndAllocateNothing) {
    audio::MixGraph g;
    ASSERT_TRUE(g.Prepare(kBlock, kRate, 10, 2, 0));
    audio::AudioEnginePublishBlockTiming(kBlock, kRate); // as the engine's start does
    ASSERT_TRUE(g.RoutingRebuild());
    std::vector<float> left(kBlock), right(kBlock);
    void* outs[2] = {left.data(), right.data()};
    std::vector<float> played;
    constexpr int kBlocks = (5 * kBeatFrames) / kBlock;
    played.reserve(size_t(kBlocks + 8) * kBlock);
    auto block = [&](int n) {
        audio::EngineBufferSet set;
        set.frames = kBlock;
        set.position = int64_t(n) * kBlock;
        set.output_count = 2;
        set.outputs = outs;
        std::fill(left.begin(), left.end(), 0.0f);
        g.Process(set);
        played.insert(played.end(), left.begin(), left.end());
    };
    block(0); // stopped: the tick only reads the clock
    Play();
    block(1); // the start prepares the feed
    test::StartCountingAllocations();
    for (int n = 2; n < kBlocks; ++n)
        block(n);
    EXPECT_EQ(test::StopCountingAllocations(), 0);
    EXPECT_GT(Ticks().ticks, uint32_t(kBlocks - 2));
    const auto clicks = Clicks(played);
    // The play started with block 1: bar 1 sounds at its first sample.
    ExpectBeats(clicks, kBlock, 5);
    const uint32_t queued = DeferredSends().queued.load();
    EXPECT_GT(queued, 100u) << "the clock pulses of five beats";
    EXPECT_TRUE(platform::MidiCaptureTake().empty()) << "nothing sent from the block";
    EXPECT_EQ(DeferredSendsFlush(), int(queued));
    const auto sent = platform::MidiCaptureTake();
    ASSERT_EQ(sent.size(), size_t(queued));
    // The start from bar 1, then the pulses: 24 a beat.
    auto start = std::find_if(sent.begin(), sent.end(), [](const platform::CapturedMessage& m) {
        return m.bytes == std::vector<uint8_t>{0xFA};
    });
    ASSERT_NE(start, sent.end());
    const auto pulses = std::count_if(start + 1, sent.end(), [](const platform::CapturedMessage& m) {
        return m.bytes == std::vector<uint8_t>{0xF8};
    });
    EXPECT_EQ(pulses, sent.end() - start - 1);
    EXPECT_NEAR(double(pulses), 24.0 * double(kBlocks - 1) * kBlock / kBeatFrames, 24.0);
    EXPECT_EQ(DeferredSends().refused.load(), 0u);
}

// The song clock keeps to the heard audio, and the blocks render the output latency ahead of
// it: while the blocks run the tick, what the tick plays reaches past that latency and a block,
// or an instrument's notes would come after the block that should have rendered them.
TEST_F(AudioTickTest, TheLookAheadReachesPastTheOutputLatencyAndABlock) {
    audio::MixGraph g;
    ASSERT_TRUE(g.Prepare(kBlock, kRate, 10, 2, 0));
    audio::AudioEnginePublishBlockTiming(kBlock, kRate);
    ASSERT_TRUE(g.RoutingRebuild());
    std::vector<float> left(kBlock), right(kBlock);
    void* outs[2] = {left.data(), right.data()};
    auto block = [&](int n) {
        audio::EngineBufferSet set;
        set.frames = kBlock;
        set.position = int64_t(n) * kBlock;
        set.output_count = 2;
        set.outputs = outs;
        g.Process(set);
    };
    const int32_t saved = audio::AudioTransportStateOf().latency;
    audio::AudioTransportStateOf().latency = 2 * kBlock;
    block(0);
    Play();
    block(1); // the start prepares the feed
    audio::AudioTransportStateOf().latency = saved;
    const int64_t frames = 3 * int64_t(kBlock);
    EXPECT_GE(LookaheadDistance(),
              EngineMicrosecondsToPosition(frames * 1000000 / kRate, Clock().tempo.load()));
}

// An instrument channel mixed in an early lane renders its notes that lane's lead before the
// device plays the block: the look-ahead reaches past the lead too, or every note of a song came
// after its lane had mixed its time and sounded at the next block's start (its length rounded to
// whole blocks, the first notes of a take a block shorter than the keys held them).
TEST_F(AudioTickTest, TheLookAheadReachesPastTheEarlyLanesLead) {
    audio::MixGraph g;
    ASSERT_TRUE(g.Prepare(kBlock, kRate, 10, 2, 0));
    audio::AudioEnginePublishBlockTiming(kBlock, kRate);
    ASSERT_TRUE(g.RoutingRebuild());
    const int32_t lead = audio::AudioEngineLaneLead();
    ASSERT_GE(lead, kBlock) << "the first lane mixes ahead of the device's block";
    std::vector<float> left(kBlock), right(kBlock);
    void* outs[2] = {left.data(), right.data()};
    auto block = [&](int n) {
        audio::EngineBufferSet set;
        set.frames = kBlock;
        set.position = int64_t(n) * kBlock;
        set.output_count = 2;
        set.outputs = outs;
        g.Process(set);
    };
    const int32_t saved = audio::AudioTransportStateOf().latency;
    audio::AudioTransportStateOf().latency = kBlock;
    block(0);
    Play();
    block(1);
    audio::AudioTransportStateOf().latency = saved;
    const int64_t frames = int64_t(kBlock) + lead + kBlock;
    EXPECT_GE(LookaheadDistance(),
              EngineMicrosecondsToPosition(frames * 1000000 / kRate, Clock().tempo.load()));
}

// Through the ASIO family on the "Wave File" device: the clicks are in the written file, a beat
// apart.
TEST_F(AudioTickTest, TheClickIsInTheWaveFileOnItsBeats) {
    test::TempDir dir;
    const std::string path = dir.file("click.wav");
    platform::WaveFileDeviceSetPath(path);
    audio::AsioRememberedRate() = 0;
    int32_t overloads = 0;
    {
        audio::AsioDriver d;
        d.asio.driver_name = "Wave File";
        d.asio.outputs_to_use = 2;
        ASSERT_EQ(d.OpenDevice(), 0);
        ASSERT_EQ(d.block_size, kBlock);
        ASSERT_TRUE(d.mix.RoutingRebuild());
        ASSERT_EQ(d.Start(), 0);
        d.Prepare();
        ASSERT_EQ(d.Resume(1), 0);
        auto run = [&](int64_t blocks) {
            const int64_t until = d.blocks_run.load() + blocks;
            const uint32_t start = platform::TickCount();
            while (d.blocks_run.load() < until &&
                   !platform::TicksElapsed(start, platform::TickCount(), 30000))
                platform::SleepMilliseconds(1);
        };
        // Past the first callback's catch-up blocks, whose outputs the next ones overwrite.
        run(8);
        Play(); // the device thread's next block starts it
        run((5 * kBeatFrames) / kBlock + 4);
        overloads = d.mix.Overloads();
        d.Stop();
        d.CloseDevice();
    }
    audio::EngineWorkersStop();
    audio::PluginLibraryLinkReset(); // the engine's start loaded the library
    platform::WaveFileDeviceSetPath("");
    platform::WaveData w;
    std::string error;
    ASSERT_TRUE(platform::WaveFileRead(path, &w, &error)) << error;
    ASSERT_EQ(w.channels, 2);
    // An overloaded block is played as silence, its clicks with it: a machine too busy to mix
    // in time says nothing about where the clicks fall.
    if (overloads > 0) GTEST_SKIP() << overloads << " overloaded blocks";
    const auto clicks = Clicks(w.samples[0]);
    ASSERT_FALSE(clicks.empty()) << "no click in the file";
    // The play starts on a block: bar 1 at a block's first sample, the beats from there.
    EXPECT_EQ(clicks[0].first % size_t(kBlock), 0u);
    ExpectBeats(clicks, clicks[0].first, 5);
    EXPECT_EQ(Clicks(w.samples[1]), clicks) << "the click is on both main outputs";
}

// As the program plays: the system clock, the engine's own timer running beside the blocks, and
// the song started right after the transport has started the "Wave File" device. Every beat is
// in the file, the first (bar 1) too, each within a millisecond of its sample a beat apart. It
// measures lateness, so it runs alone.
TEST_F(AudioTickTest, WithTheSystemClockEveryBeatFromTheFirstIsOnItsSampleOnTime) {
    SetMicrosecondClockSource(nullptr);
    StartRealtimeTimer();
    test::TempDir dir;
    const std::string path = dir.file("play.wav");
    platform::WaveFileDeviceSetPath(path);
    audio::AsioRememberedRate() = 0;
    constexpr int kBeats = 6;
    int32_t overloads = 0;
    uint64_t start_us = 0, streaming_us = 0;
    {
        audio::AsioDriver d;
        d.asio.driver_name = "Wave File";
        d.asio.outputs_to_use = 2;
        ASSERT_EQ(d.OpenDevice(), 0);
        ASSERT_EQ(d.block_size, kBlock);
        ASSERT_TRUE(d.mix.RoutingRebuild());
        // The transport's start of the drivers, then the song's.
        start_us = platform::MicrosecondsNow();
        ASSERT_EQ(d.Start(), 0);
        d.Prepare();
        ASSERT_EQ(d.Resume(1), 0);
        streaming_us = platform::MicrosecondsNow() - start_us;
        SetSongWord(s, songhdr::kSongPosition, kBar1);
        SetSongByte(s, songhdr::kEngineState, 0);
        ASSERT_NE(TransportStart(), 0);
        const int64_t until = d.blocks_run.load() + int64_t(kBeats) * kBeatFrames / kBlock + 4;
        const uint32_t since = platform::TickCount();
        while (d.blocks_run.load() < until && !platform::TicksElapsed(since, platform::TickCount(), 30000))
            platform::SleepMilliseconds(1);
        overloads = d.mix.Overloads();
        d.Stop();
        d.CloseDevice();
    }
    StopRealtimeTimer();
    audio::EngineWorkersStop();
    audio::PluginLibraryLinkReset();
    platform::WaveFileDeviceSetPath("");
    // The device clocks at once: its start does not hold the play back.
    EXPECT_LT(streaming_us, 300000u);
    platform::WaveData w;
    std::string error;
    ASSERT_TRUE(platform::WaveFileRead(path, &w, &error)) << error;
    if (overloads > 0) GTEST_SKIP() << overloads << " overloaded blocks";
    const auto clicks = Clicks(w.samples[0]);
    ASSERT_GE(clicks.size(), size_t(kBeats)) << "a click for every beat";
    EXPECT_EQ(audio::ClickCounters().lost.load(), 0u);
    // The first click is bar 1's, and it comes with the play's first blocks.
    EXPECT_EQ(clicks[0].second, audio::kClickBar);
    const size_t first = clicks[0].first;
    for (int n = 0; n < kBeats; ++n) {
        const double want = double(first) + double(n) * kBeatFrames;
        EXPECT_NEAR(double(clicks[size_t(n)].first), want, kRate / 1000.0) << "beat " << n;
        EXPECT_EQ(clicks[size_t(n)].second, n % 4 == 0 ? audio::kClickBar : audio::kClickBeat) << n;
    }
}

} // namespace
