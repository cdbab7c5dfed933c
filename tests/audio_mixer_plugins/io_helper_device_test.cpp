// The I/O helper in a track's chain on the ASIO family's "Wave File" device: its signal lands in
// the written file on the outputs it chose, in step with the same signal played by a track.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/asio_driver.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/plugin_registry.h"
#include "audio/mixer/plugins/helpers.h"
#include "platform/audio/audio_device.h"
#include "platform/core/clock.h"
#include "testsupport/testsupport.h"

namespace mizar::audio::hosting {
namespace {

// A distinct value per frame, so a misplaced piece shows.
std::vector<float> Ramp(size_t frames, float scale) {
    std::vector<float> s(frames);
    for (size_t i = 0; i < frames; ++i)
        s[i] = scale * float((i % 997) + 1) / 997.0f;
    return s;
}

size_t FirstSound(const std::vector<float>& v) {
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0f) return i;
    return v.size();
}

TEST(IoHelperOnTheDevice, TheHelpersSignalReachesTheChosenWaveFileOutputs) {
    test::ScopedHome home;
    test::TempDir dir;
    app::AlertTestReset();
    AsioRememberedRate() = 0;
    const std::string path = dir.file("out.wav");
    platform::WaveFileDeviceSetPath(path);
    constexpr size_t kFrames = 64 * 1024;
    const std::vector<float> left = Ramp(kFrames, 0.5f), right = Ramp(kFrames, -0.25f);
    ASSERT_NE(left[0], left[1]);
    int32_t overloads = 0;
    {
        AsioDriver d;
        d.asio.driver_name = "Wave File";
        d.asio.outputs_to_use = 4;
        ASSERT_EQ(d.OpenDevice(), 0);
        TrackChannel* t = d.CreateTrackChannel(0);
        ASSERT_NE(t, nullptr);
        MixChannel* c = d.mix.Track(0);
        c->stream = nullptr; // plays from memory instead of its disk stream
        c->source[0] = left.data();
        c->source[1] = right.data();
        c->source_frames = int64_t(kFrames);
        c->source_rate = d.sample_rate;
        t->SetLevel(90, 0);
        // The helper returns its (unchosen) inputs into the chain: the track itself is silent.
        // A second track, playing the same signal on outputs 1-2, shows where it lies in time.
        TrackChannel* reference = d.CreateTrackChannel(1);
        ASSERT_NE(reference, nullptr);
        MixChannel* r = d.mix.Track(1);
        r->stream = nullptr;
        r->source[0] = left.data();
        r->source[1] = right.data();
        r->source_frames = int64_t(kFrames);
        r->source_rate = d.sample_rate;
        reference->SetLevel(90, 0);
        d.mix.SetRoute(r, 0, 1);
        IoHelper io;
        io.engineContext = &d;
        io.SetChannelCounts(2, 2);
        io.SetParameter(2, 2); // outputs 3-4
        ASSERT_EQ(io.outputIds[0], 2);
        ASSERT_EQ(PlugBaseInsert(&io, &d, d.mix, c, 0), 0);
        ASSERT_TRUE(d.mix.RoutingRebuild());
        ASSERT_EQ(d.Start(), 0);
        d.Prepare();
        ASSERT_EQ(d.Resume(1), 0);
        const int64_t until = d.blocks_run.load() + 40;
        const uint32_t start = platform::TickCount();
        while (d.blocks_run.load() < until && !platform::TicksElapsed(start, platform::TickCount(), 30000))
            platform::SleepMilliseconds(2);
        overloads = d.mix.Overloads();
        d.Stop();
        EXPECT_EQ(PlugBaseRemove(&io, d.mix, c), 0);
        EXPECT_EQ(d.DeleteTrackChannel(t), 0);
        EXPECT_EQ(d.DeleteTrackChannel(reference), 0);
        d.CloseDevice();
    }
    EngineWorkersStop();
    PluginLibraryLinkReset(); // the engine's start loaded the library: later tests start without
    platform::WaveFileDeviceSetPath("");
    platform::WaveData w;
    std::string error;
    ASSERT_TRUE(platform::WaveFileRead(path, &w, &error)) << error;
    ASSERT_EQ(w.channels, 4);
    // An overloaded block is played as silence: a machine too busy to mix in time says nothing
    // about where the signal goes.
    if (overloads > 0) GTEST_SKIP() << overloads << " overloaded blocks";
    const size_t own = FirstSound(w.samples[0]);
    const size_t sent = FirstSound(w.samples[2]);
    ASSERT_LT(sent, w.samples[2].size()) << "nothing reached output 3";
    EXPECT_EQ(sent, own) << "the helper's signal plays with the reference";
    // From there on outputs 3-4 carry what the reference plays on 1-2, frame for frame.
    size_t matched = 0;
    for (size_t i = sent; i < w.samples[2].size() && i - sent < kFrames; ++i) {
        if (w.samples[2][i] == 0.0f && w.samples[3][i] == 0.0f) break; // the stop's silence
        ASSERT_FLOAT_EQ(w.samples[2][i], w.samples[0][i]) << i;
        ASSERT_FLOAT_EQ(w.samples[3][i], w.samples[1][i]) << i;
        ++matched;
    }
    EXPECT_GE(matched, size_t(20 * 1024));
}

// The inputs it chose come back into the chain in place of the track's own silence, in the
// same block: the "Wave File" device reads them from $MIZAR_WAVE_INPUT.
TEST(IoHelperOnTheDevice, TheChosenInputsComeBackIntoTheChain) {
    test::ScopedHome home;
    test::TempDir dir;
    app::AlertTestReset();
    AsioRememberedRate() = 0;
    const std::vector<float> input = Ramp(size_t(44100) * 2, 0.5f);
    platform::WaveData in;
    in.rate = 44100;
    in.channels = 1;
    in.samples = {input};
    const std::string in_path = dir.file("in.wav"), out_path = dir.file("out.wav");
    ASSERT_TRUE(platform::WaveFileWrite(in_path, in, 32));
    setenv("MIZAR_WAVE_INPUT", in_path.c_str(), 1);
    platform::WaveFileDeviceSetPath(out_path);
    const std::vector<float> silence(size_t(44100) * 2, 0.0f);
    int32_t overloads = 0;
    {
        AsioDriver d;
        d.asio.driver_name = "Wave File";
        d.asio.outputs_to_use = 2;
        d.asio.flags = kAsioFlagSoftwareMonitoring; // the device's own monitor stays off
        ASSERT_EQ(d.OpenDevice(), 0);
        TrackChannel* t = d.CreateTrackChannel(0);
        ASSERT_NE(t, nullptr);
        MixChannel* c = d.mix.Track(0);
        c->stream = nullptr;
        c->source[0] = silence.data();
        c->source_frames = int64_t(silence.size());
        c->source_rate = d.sample_rate;
        t->SetLevel(90, 0);
        d.mix.SetRoute(c, 0, 1);
        IoHelper io;
        io.engineContext = &d;
        io.SetChannelCounts(2, 2);
        io.SetParameter(4, 1); // inputs 1-2; the input channels themselves are routed nowhere
        ASSERT_EQ(io.inputIds[0], 0);
        ASSERT_EQ(PlugBaseInsert(&io, &d, d.mix, c, 0), 0);
        ASSERT_TRUE(d.mix.RoutingRebuild());
        ASSERT_EQ(d.Start(), 0);
        d.Prepare();
        ASSERT_EQ(d.Resume(1), 0);
        const int64_t until = d.blocks_run.load() + 30;
        const uint32_t start = platform::TickCount();
        while (d.blocks_run.load() < until && !platform::TicksElapsed(start, platform::TickCount(), 30000))
            platform::SleepMilliseconds(2);
        overloads = d.mix.Overloads();
        d.Stop();
        EXPECT_EQ(PlugBaseRemove(&io, d.mix, c), 0);
        EXPECT_EQ(d.DeleteTrackChannel(t), 0);
        d.CloseDevice();
    }
    EngineWorkersStop();
    PluginLibraryLinkReset(); // the engine's start loaded the library: later tests start without
    unsetenv("MIZAR_WAVE_INPUT");
    platform::WaveFileDeviceSetPath("");
    platform::WaveData w;
    std::string error;
    ASSERT_TRUE(platform::WaveFileRead(out_path, &w, &error)) << error;
    ASSERT_GE(w.channels, 1);
    if (overloads > 0) GTEST_SKIP() << overloads << " overloaded blocks";
    const std::vector<float>& out = w.samples[0];
    size_t sounding = 0;
    for (size_t f = 0; f < out.size() && f < input.size(); ++f) {
        if (out[f] == 0.0f) continue;
        ASSERT_FLOAT_EQ(out[f], input[f]) << f;
        ++sounding;
    }
    EXPECT_GE(sounding, size_t(20 * 1024));
}

} // namespace
} // namespace mizar::audio::hosting
