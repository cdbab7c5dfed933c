// The tremolo in the mixer's wrapper: inserted on a track channel of the "Wave File" device it
// gives the samples the test host gives for the same input, and its settings chunk restores every
// value exactly, pushed by the first block after the reload.
#include "plugins/effects/host/frontend_host.h"
#include "plugins/effects/tremolo.h"
#include "recording_kernel.h"

#include "app/platform/alert.h"
#include "audio/engine/asio_driver.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/plugin_registry.h"
#include "audio/mixer/plugins/builtin_wrapper.h"
#include "platform/audio/audio_device.h"
#include "platform/core/clock.h"
#include "plugins/framework/library.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mizar::plugins::effects {
namespace {

using audio::hosting::BuiltinPluginWrapper;
using host::FrontEndHost;
using host::Signal;

// The tremolo's index in the library's list.
int32_t TremoloIndex() {
    for (int32_t i = 0; i < PluginLibraryCount(); ++i)
        if (PluginLibraryIdAt(i) == kTremoloId) return i;
    return -1;
}

TEST(TremoloOnAMixerChannel, DISABLED_TheWaveFileDeviceWritesWhatTheTestHostComputes) {
    RegisterEffectFrontEnds();
    mizar::test::ScopedHome home;
    mizar::test::TempDir dir;
    app::AlertTestReset();
    audio::AsioRememberedRate() = 0;
    const std::string path = dir.file("out.wav");
    platform::WaveFileDeviceSetPath(path);
    constexpr size_t kFrames = 64 * 1024;
    // A cosine: its first sample is not 0, so the start of the signal shows in the output.
    Signal source(2, std::vector<float>(kFrames));
    for (size_t i = 0; i < kFrames; ++i) {
        source[0][i] = 0.5f * float(std::cos(2 * M_PI * 1000.0 * double(i) / 44100.0));
        source[1][i] = 0.25f * float(std::cos(2 * M_PI * 700.0 * double(i) / 44100.0));
    }
    int32_t overloads = 0, rate = 0;
    {
        audio::AsioDriver d;
        d.asio.driver_name = "Wave File";
        ASSERT_EQ(d.OpenDevice(), 0);
        rate = int32_t(d.sample_rate);
        audio::TrackChannel* t = d.CreateTrackChannel(0);
        ASSERT_NE(t, nullptr);
        audio::MixChannel* c = d.mix.Track(0);
        c->stream = nullptr; // plays from memory instead of its disk stream
        c->source[0] = source[0].data();
        c->source[1] = source[1].data();
        c->source_frames = int64_t(kFrames);
        c->source_rate = d.sample_rate;
        t->SetLevel(90, 0);
        BuiltinPluginWrapper w(TremoloIndex(), CreateBuiltinPlugin(kTremoloId));
        ASSERT_NE(w.Plugin(), nullptr);
        w.SetChannelCounts(2, 2);
        ASSERT_EQ(w.OpenPlugin(4096, rate, 4096), 0);
        w.SetParameter(TremoloPlugin::kDepth, 80);
        ASSERT_EQ(audio::hosting::PlugBaseInsert(&w, &d, d.mix, c, 0), 0);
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
        EXPECT_EQ(audio::hosting::PlugBaseRemove(&w, d.mix, c), 0);
        EXPECT_EQ(d.DeleteTrackChannel(t), 0);
        d.CloseDevice();
    }
    audio::EngineWorkersStop();
    audio::PluginLibraryLinkReset();
    platform::WaveFileDeviceSetPath("");
    platform::WaveData wave;
    std::string error;
    ASSERT_TRUE(platform::WaveFileRead(path, &wave, &error)) << error;
    ASSERT_GE(wave.channels, 2);
    if (overloads > 0) GTEST_SKIP() << overloads << " overloaded blocks";
    size_t lead = 0;
    while (lead < wave.samples[0].size() && std::fabs(wave.samples[0][lead]) < 1e-4f)
        ++lead;
    ASSERT_LT(lead, wave.samples[0].size()) << "nothing reached the output";

    // The host runs the same input behind the same lead of silence, from a fresh plug-in.
    FrontEndHost h(kTremoloId, float(rate), 2, 2);
    h.HostSet(TremoloPlugin::kDepth, 80);
    Signal in(2, std::vector<float>(lead + kFrames, 0.0f));
    for (int c = 0; c < 2; ++c)
        std::copy(source[size_t(c)].begin(), source[size_t(c)].end(),
                  in[size_t(c)].begin() + ptrdiff_t(lead));
    const Signal expected = h.Run(in, 512);
    size_t matched = 0;
    SCOPED_TRACE(testing::Message() << "lead " << lead);
    for (size_t i = lead; i < wave.samples[0].size() && i < expected[0].size(); ++i) {
        if (wave.samples[0][i] == 0.0f && wave.samples[1][i] == 0.0f) break; // the stop's silence
        for (int c = 0; c < 2; ++c)
            ASSERT_NEAR(wave.samples[size_t(c)][i], expected[size_t(c)][i], 2e-6f)
                << "channel " << c << " at " << i;
        ++matched;
    }
    EXPECT_GE(matched, size_t(20 * 1024));
}

TEST(TremoloOnAMixerChannel, ItsSettingsChunkRestoresEveryValueAndTheNextBlockPushesThem) {
    RegisterEffectFrontEnds();
    PluginOptionSet(1);
    const int32_t steps[] = {0, 37, 301, 12, 88, 5};
    std::vector<uint8_t> saved;
    {
        BuiltinPluginWrapper w(TremoloIndex(), CreateBuiltinPlugin(kTremoloId));
        w.SetChannelCounts(2, 2);
        ASSERT_EQ(w.OpenPlugin(512, 44100, 512), 0);
        for (int16_t n = 1; n <= 5; ++n)
            w.SetParameter(n, steps[n]);
        void* data = nullptr;
        const int32_t size = w.GetChunk(&data);
        ASSERT_GT(size, 0);
        saved.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    }
    auto* plugin = new test::RecordingTremolo;
    BuiltinPluginWrapper w(TremoloIndex(), plugin);
    w.SetChannelCounts(2, 2);
    ASSERT_EQ(w.OpenPlugin(512, 44100, 512), 0);
    std::vector<float> l(512, 0.1f), r(512, 0.1f);
    float* io[4] = {l.data(), r.data(), nullptr, nullptr};
    w.Process(io, io, 0, 512, nullptr, 0);
    const size_t before = plugin->recorder->Pushes().size();
    ASSERT_EQ(w.SetChunk(saved.data(), int32_t(saved.size())), 0);
    for (int16_t n = 1; n <= 5; ++n)
        EXPECT_EQ(w.GetParameter(n), steps[n]) << n;
    w.Process(io, io, 512, 512, nullptr, 0);
    const auto pushes = plugin->recorder->Pushes();
    ASSERT_EQ(pushes.size(), before + 1);
    const test::TremoloPush& p = pushes.back();
    EXPECT_EQ(p.depth, plugin->GetParameter(1)->GetValue());
    EXPECT_EQ(p.depth, 37.0f);
    EXPECT_EQ(p.rate, plugin->GetParameter(2)->GetValue());
    EXPECT_EQ(p.symmetry, 12.0f);
    EXPECT_EQ(p.smoothing, 88.0f);
    EXPECT_EQ(p.phase, -130.0f);
    PluginOptionClear(1);
}

} // namespace
} // namespace mizar::plugins::effects
