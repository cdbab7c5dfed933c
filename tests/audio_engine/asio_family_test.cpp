// The ASIO family on the platform devices: "Wave File" writes what the engine plays, "Null"
// runs the blocks at the block rate.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/engine/asio_driver.h"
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

bool WaitBlocks(const AsioDriver& d, int64_t blocks) {
    const uint32_t start = platform::TickCount();
    while (d.blocks_run.load() < blocks)
        if (platform::TicksElapsed(start, platform::TickCount(), 30000))
            return false;
        else
            platform::SleepMilliseconds(5);
    return true;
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
    ASSERT_EQ(d.Start(), 0);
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
    ASSERT_GE(int64_t(w.samples[0].size()), 2 * rate);
    const float level = float(0.8 * 0.5 * GainFromRaw(100));
    float peak = 0.0f;
    for (int64_t i = 0; i < 2 * rate; ++i) {
        const float want = tone[size_t(i)] * 0.5f * float(GainFromRaw(100));
        ASSERT_NEAR(w.samples[0][size_t(i)], want, 1e-6) << i;
        ASSERT_EQ(w.samples[1][size_t(i)], w.samples[0][size_t(i)]);
        peak = std::max(peak, std::fabs(w.samples[0][size_t(i)]));
    }
    EXPECT_NEAR(peak, level, 1e-3);
}

TEST_F(AsioFamily, NullRunsOneBlockPerHalfBufferAtTheBlockRate) {
    test::ScopedHome home;
    AsioDriver d;
    d.asio.driver_name = "Null";
    ASSERT_EQ(d.OpenDevice(), 0);
    ASSERT_TRUE(d.mix.RoutingRebuild());
    const uint64_t start = platform::MicrosecondsNow();
    ASSERT_EQ(d.Start(), 0);
    ASSERT_TRUE(WaitBlocks(d, 20));
    const uint64_t elapsed = platform::MicrosecondsNow() - start;
    d.Stop();
    const int64_t blocks = d.blocks_run.load();
    // The clock never runs ahead of the block rate (a slow machine may only fall behind).
    const double allowed = double(elapsed) / 1e6 * d.sample_rate / d.block_size + 2.0;
    EXPECT_LE(double(blocks), allowed);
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
    c->source[0] = tone.data();
    c->source_frames = int64_t(tone.size());
    c->source_rate = d.sample_rate;
    t->SetLevel(64, 0);
    t->SetPan(96); // left 31, right 64: the mono track's meter shows the louder side
    ASSERT_TRUE(d.mix.RoutingRebuild());
    ASSERT_EQ(d.Start(), 0);
    ASSERT_TRUE(WaitBlocks(d, 6));
    EXPECT_EQ(t->MeterLevel(0), 0); // meters read 0 while not streaming
    d.streaming.store(1);           // the streaming state the family's resume sets
    d.UpdateMeters(0);
    const double louder = 0.5 * GainFromRaw(64);
    EXPECT_NEAR(t->MeterLevel(0) / 2147483648.0, louder, 1e-6);
    EXPECT_NEAR(t->MeterLevel(1) / 2147483648.0, louder, 1e-6);
    EXPECT_NEAR(d.MeterLevel(kKindOutput, 1, 0) / 2147483648.0, louder, 1e-6);
    EXPECT_NEAR(d.MeterLevel(kKindOutput, 0, 0) / 2147483648.0, 0.5 * GainFromRaw(31), 1e-6);
    EXPECT_EQ(d.MeterLevel(kKindBus, 200, 0), 0);
    d.streaming.store(0);
    d.Stop();
    EXPECT_EQ(d.DeleteTrackChannel(t), 0);
    d.CloseDevice();
}

} // namespace
} // namespace mizar::audio
