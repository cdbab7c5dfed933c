// The ASIO family on the platform devices: "Wave File" writes what the engine plays, "Null"
// runs the blocks at the block rate.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "audio/engine/asio_driver.h"
#include "audio/engine/driver_transport.h"
#include "platform/audio/audio_device.h"
#include "platform/core/clock.h"
#include "testsupport/testsupport.h"

namespace mizar::audio {
namespace {

class HalfGain final : public PluginInterface {
public:
    void Process(float* const* in, float* const* out, int32_t, int32_t frames, void*,
                 int32_t) noexcept override {
        for (int c = 0; c < 2; ++c)
            if (in[c] != nullptr)
                for (int32_t i = 0; i < frames; ++i)
                    out[c][i] = in[c][i] * 0.5f;
    }
};

bool WaitFor(const std::function<bool()>& done) {
    const uint32_t start = platform::TickCount();
    while (!done())
        if (platform::TicksElapsed(start, platform::TickCount(), 30000))
            return false;
        else
            platform::SleepMilliseconds(5);
    return true;
}

bool WaitBlocks(const AsioDriver& d, int64_t blocks) {
    return WaitFor([&] { return d.blocks_run.load() >= blocks; });
}

// What the host does to play: start, prepare, resume.
void Play(AsioDriver& d) {
    ASSERT_EQ(d.Start(), 0);
    d.Prepare();
    ASSERT_EQ(d.Resume(1), 0);
}

// The engine start leaves the worker threads running: stop them after each test.
class AsioFamily : public ::testing::Test {
protected:
    void TearDown() override { EngineWorkersStop(); }
};

TEST_F(AsioFamily, DriverListComesFromTheDevicesFound) {
    const auto& list = AsioDriversRefresh();
    ASSERT_GE(list.size(), 2u);
    EXPECT_GE(AsioDriverIndexByName("Null"), 0);
    EXPECT_GE(AsioDriverIndexByName("Wave File"), 0);
    EXPECT_EQ(AsioDriverIndexByName("No Such Card"), -1);
}

TEST_F(AsioFamily, OpenFailsWithoutAChosenOrInstalledDriver) {
    test::ScopedHome home;
    AsioDriver none;
    EXPECT_EQ(none.OpenDevice(), kErrAsioNoDriverChosen);
    AsioDriver missing;
    missing.asio.driver_name = "Uninstalled Card";
    EXPECT_EQ(missing.OpenDevice(), kErrAsioDriverMissing);
    EXPECT_EQ(AsioCurrentDriver(), nullptr);
}

TEST_F(AsioFamily, WaveFileHoldsTheToneThroughThePluginChainAtItsLevel) {
    test::ScopedHome home;
    test::TempDir dir;
    const std::string path = dir.file("played.wav");
    platform::WaveFileDeviceSetPath(path);
    AsioDriver d;
    d.asio.driver_name = "Wave File";
    d.asio.outputs_to_use = 2;
    ASSERT_EQ(d.OpenDevice(), 0);
    EXPECT_EQ(AsioCurrentDriver(), &d);
    ASSERT_EQ(d.block_size, 1024);
    const int32_t rate = d.sample_rate;
    std::vector<float> tone(size_t(rate) * 3);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(0.8 * std::sin(2.0 * M_PI * 440.0 * double(i) / rate));
    MixChannel* t = d.mix.AddTrack(0, tone.data(), nullptr, int64_t(tone.size()), rate);
    ASSERT_NE(t, nullptr);
    HalfGain plugin;
    plugin.SetChannelCounts(2, 2);
    t->chain = &plugin;
    GainSlotSet(t->level, 100, 100);
    ASSERT_TRUE(d.mix.RoutingRebuild());
    Play(d);
    const int64_t blocks = (2 * rate + d.block_size - 1) / d.block_size;
    ASSERT_TRUE(WaitBlocks(d, blocks));
    d.Stop();
    d.CloseDevice();
    platform::WaveFileDeviceSetPath("");

    platform::WaveData w;
    std::string error;
    ASSERT_TRUE(platform::WaveFileRead(path, &w, &error)) << error;
    EXPECT_EQ(w.rate, rate);
    ASSERT_EQ(w.channels, 2);
    // The tone starts at a block boundary of both: found here wherever it falls.
    const int32_t block = d.block_size;
    const size_t frames = w.samples[0].size();
    size_t first = 0;
    while (first < frames && w.samples[0][first] == 0.0f)
        ++first;
    ASSERT_LT(first, frames);
    const size_t out_start = first / size_t(block) * size_t(block);
    const float gain = 0.5f * float(GainFromRaw(100));
    size_t tone_start = size_t(-1);
    for (size_t t = 0; t + size_t(block) <= tone.size(); t += size_t(block))
        if (std::fabs(w.samples[0][out_start + 1] - tone[t + 1] * gain) < 1e-6f &&
            std::fabs(w.samples[0][out_start + 7] - tone[t + 7] * gain) < 1e-6f) {
            tone_start = t;
            break;
        }
    ASSERT_NE(tone_start, size_t(-1));
    // The pause at stop silences what follows.
    size_t end = frames;
    while (end > out_start && w.samples[0][end - 1] == 0.0f)
        --end;
    const size_t heard = std::min(end / size_t(block) * size_t(block) - out_start, tone.size() - tone_start);
    ASSERT_GE(heard, size_t(rate));
    float peak = 0.0f;
    for (size_t i = 0; i < heard; ++i) {
        const float want = tone[tone_start + i] * gain;
        ASSERT_NEAR(w.samples[0][out_start + i], want, 1e-6) << i;
        ASSERT_EQ(w.samples[1][out_start + i], w.samples[0][out_start + i]);
        peak = std::max(peak, std::fabs(w.samples[0][out_start + i]));
    }
    EXPECT_NEAR(peak, float(0.8 * 0.5 * GainFromRaw(100)), 1e-3);
}

// A play on "Wave File" (a device that waits for the engine): the device holds its first block
// until the stream runs, runs no block unheard before it, and the file's frame 0 is the track's
// frame 0. A block run at the device's start, or one dropped for the output latency, would put
// the track's start a block or more into the file, or lose it.
TEST_F(AsioFamily, WaveFileBeginsWithThePlaysFirstFrame) {
    test::ScopedHome home;
    test::TempDir dir;
    const std::string path = dir.file("start.wav");
    platform::WaveFileDeviceSetPath(path);
    AsioDriver d;
    d.asio.driver_name = "Wave File";
    d.asio.outputs_to_use = 2;
    ASSERT_EQ(d.OpenDevice(), 0);
    const int32_t rate = d.sample_rate;
    std::vector<float> ramp(size_t(rate) / 2);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 0.9f * float(i + 1) / float(ramp.size());
    MixChannel* t = d.mix.AddTrack(0, ramp.data(), nullptr, int64_t(ramp.size()), rate);
    ASSERT_NE(t, nullptr);
    GainSlotSet(t->level, 100, 100);
    ASSERT_TRUE(d.mix.RoutingRebuild());
    ASSERT_EQ(d.Start(), 0);
    // As a play start does: the drivers prepared, and resumed at once.
    AudioTransportStateOf().resume_follows = true;
    d.Prepare();
    AudioTransportStateOf().resume_follows = false;
    EXPECT_TRUE(d.holding_first_block.load());
    EXPECT_EQ(d.running_counter.load(), d.block_size) << "no block before the stream";
    EXPECT_EQ(d.blocks_run.load(), 0);
    ASSERT_EQ(d.Resume(1), 0);
    EXPECT_FALSE(d.holding_first_block.load());
    ASSERT_TRUE(WaitBlocks(d, 8));
    d.Stop();
    d.CloseDevice();
    platform::WaveFileDeviceSetPath("");

    platform::WaveData w;
    std::string error;
    ASSERT_TRUE(platform::WaveFileRead(path, &w, &error)) << error;
    ASSERT_GE(w.samples[0].size(), size_t(4 * 1024));
    const float gain = float(GainFromRaw(100));
    for (size_t i = 0; i < size_t(4 * 1024); ++i)
        ASSERT_NEAR(w.samples[0][i], ramp[i] * gain, 1e-6) << i;
}

// A play resumed on a device already running (its blocks timed before the stream starts): the
// driver offers when its first block is heard; the song clock taking the offer hears the track
// from its first frame, and an offer nobody takes (an external sync, a clock already running)
// leaves the first callback to run the blocks the output latency covers unheard, the track's
// start a block or more in. Only a callback a whole block late would move the first.
TEST_F(AsioFamily, APlaysFirstBlockIsHeardFromTheStartWhenTheClockWaitsForIt) {
    for (const bool taken : {true, false}) {
        SCOPED_TRACE(taken ? "the clock waits" : "no clock waits");
        test::ScopedHome home;
        test::TempDir dir;
        const std::string path = dir.file("resumed.wav");
        platform::WaveFileDeviceSetPath(path);
        AsioDriver d;
        d.asio.driver_name = "Wave File";
        d.asio.outputs_to_use = 2;
        ASSERT_EQ(d.OpenDevice(), 0);
        const int32_t rate = d.sample_rate, block = d.block_size;
        std::vector<float> ramp(size_t(rate) / 2);
        for (size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = 0.9f * float(i + 1) / float(ramp.size());
        MixChannel* t = d.mix.AddTrack(0, ramp.data(), nullptr, int64_t(ramp.size()), rate);
        ASSERT_NE(t, nullptr);
        GainSlotSet(t->level, 100, 100);
        ASSERT_TRUE(d.mix.RoutingRebuild());
        ASSERT_EQ(d.Start(), 0);
        d.Prepare();
        EXPECT_FALSE(d.holding_first_block.load());
        ASSERT_TRUE(WaitFor([&] { return d.running_counter.load() > block; })) << "the device runs";
        const uint64_t resumed = platform::MicrosecondsNow();
        ASSERT_EQ(d.Resume(1), 0);
        if (taken) {
            uint64_t heard = 0;
            ASSERT_TRUE(AudioStartWaitTake(&heard));
            // The output latency (a block) and the wait for the next callback (a block at most).
            EXPECT_GE(heard, resumed + uint64_t(block) * 1000000 / uint64_t(rate));
            EXPECT_LE(heard,
                      platform::MicrosecondsNow() + 2 * uint64_t(block) * 1000000 / uint64_t(rate) + 1000);
        }
        ASSERT_TRUE(WaitFor([&] { return d.blocks_run.load() >= 8; }));
        d.Stop();
        d.CloseDevice();
        platform::WaveFileDeviceSetPath("");
        uint64_t none = 0;
        EXPECT_FALSE(AudioStartWaitTake(&none)) << "the first block settled the offer";

        platform::WaveData w;
        std::string error;
        ASSERT_TRUE(platform::WaveFileRead(path, &w, &error)) << error;
        const std::vector<float>& v = w.samples[0];
        size_t onset = 0;
        while (onset < v.size() && v[onset] == 0.0f)
            ++onset;
        ASSERT_LT(onset + 2 * size_t(block), v.size());
        const float gain = float(GainFromRaw(100));
        // The ramp's frame the first heard one holds.
        const size_t from = size_t(std::lround(v[onset] / gain / 0.9f * float(ramp.size()))) - 1;
        if (taken)
            EXPECT_EQ(from, 0u);
        else
            EXPECT_GE(from, size_t(block));
        for (size_t i = 0; i < 2 * size_t(block); ++i)
            ASSERT_NEAR(v[onset + i], ramp[from + i] * gain, 1e-6) << i;
    }
}

TEST_F(AsioFamily, NullRunsOneBlockPerHalfBufferAtTheBlockRate) {
    test::ScopedHome home;
    AsioDriver d;
    d.asio.driver_name = "Null";
    ASSERT_EQ(d.OpenDevice(), 0);
    ASSERT_TRUE(d.mix.RoutingRebuild());
    Play(d);
    ASSERT_TRUE(WaitBlocks(d, 1));
    const int64_t first = d.blocks_run.load(); // the first callback's catch-up included
    const uint64_t start = platform::MicrosecondsNow();
    ASSERT_TRUE(WaitBlocks(d, first + 20));
    const uint64_t elapsed = platform::MicrosecondsNow() - start;
    d.Stop();
    const int64_t blocks = d.blocks_run.load();
    // The clock never runs ahead of the block rate (a slow machine may only fall behind).
    const double allowed = double(elapsed) / 1e6 * d.sample_rate / d.block_size + 2.0;
    EXPECT_LE(double(blocks - first), allowed);
    EXPECT_EQ(d.nesting.load(), 0);
    // A callback overlapping a running one is dropped and reported.
    d.nesting.store(1);
    AsioDriver::BufferSwitch(&d, 0, 1);
    EXPECT_EQ(d.blocks_run.load(), blocks);
    EXPECT_EQ(d.nesting.load(), 1);
    d.nesting.store(0);
    EXPECT_EQ(d.error_ring[(d.error_write.load() - 1) % kErrorRingSize].load(), kErrCallbackReentered);
    d.CloseDevice();
    EXPECT_EQ(AsioCurrentDriver(), nullptr);
}

TEST_F(AsioFamily, MetersOfARunningTrackChannelReachTheMixer) {
    test::ScopedHome home;
    AsioDriver d;
    d.asio.driver_name = "Null";
    ASSERT_EQ(d.OpenDevice(), 0);
    TrackChannel* t = d.CreateTrackChannel(0);
    ASSERT_NE(t, nullptr);
    std::vector<float> tone(size_t(d.sample_rate) * 2, 0.5f);
    MixChannel* c = d.mix.Track(0);
    c->stream = nullptr; // the track plays from memory instead of its disk stream
    c->source[0] = tone.data();
    c->source_frames = int64_t(tone.size());
    c->source_rate = d.sample_rate;
    t->SetLevel(64, 0);
    t->SetPan(96); // left 31, right 64: the mono track's meter shows the louder side
    ASSERT_TRUE(d.mix.RoutingRebuild());
    EXPECT_EQ(t->MeterLevel(0), 0); // meters read 0 while not streaming
    Play(d);
    // The meters show what the hardware plays: wait until some segments were heard.
    ASSERT_TRUE(WaitFor([&] { return d.HardwarePosition() > 3 * d.mix.MeterSegment(); }));
    d.UpdateMeters(0);
    const double louder = 0.5 * GainFromRaw(64);
    EXPECT_NEAR(t->MeterLevel(0) / 2147483648.0, louder, 1e-6);
    EXPECT_NEAR(t->MeterLevel(1) / 2147483648.0, louder, 1e-6);
    EXPECT_NEAR(d.MeterLevel(kKindOutput, 1, 0) / 2147483648.0, louder, 1e-6);
    EXPECT_NEAR(d.MeterLevel(kKindOutput, 0, 0) / 2147483648.0, 0.5 * GainFromRaw(31), 1e-6);
    EXPECT_EQ(d.MeterLevel(kKindBus, 200, 0), 0);
    d.Stop();
    EXPECT_EQ(d.MeterLevel(kKindOutput, 1, 0), 0); // stopped: not streaming
    EXPECT_EQ(d.DeleteTrackChannel(t), 0);
    d.CloseDevice();
}

} // namespace
} // namespace mizar::audio
