// The tremolo in the mixer's wrapper: inserted on a track channel of the "Wave File" device it
// gives the samples the test host gives for the same input, and its settings chunk restores every
// value exactly, pushed by the first block after the reload. A filter on a channel follows the
// device's new rate.
#include "plugins/effects/distortions.h"
#include "plugins/effects/envelope_reverb.h"
#include "plugins/effects/fat_eq.h"
#include "plugins/effects/filters.h"
#include "plugins/effects/host/frontend_host.h"
#include "plugins/effects/large_reverbs.h"
#include "plugins/effects/pitch_shifter.h"
#include "plugins/effects/small_reverb_panel.h"
#include "plugins/effects/spectral_effects.h"
#include "plugins/effects/stereo_exciter.h"
#include "plugins/effects/sub_bass.h"
#include "plugins/effects/tremolo.h"
#include "plugins/effects/utilities.h"
#include "recording_kernel.h"
#include "recording_modulation.h"
#include "tone_response.h"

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

// The index of a plug-in id in the library's list.
int32_t LibraryIndex(int32_t id) {
    for (int32_t i = 0; i < PluginLibraryCount(); ++i)
        if (PluginLibraryIdAt(i) == id) return i;
    return -1;
}
int32_t TremoloIndex() {
    return LibraryIndex(kTremoloId);
}

// Two tracks play the same signal: one through the tremolo on outputs 1-2, one dry on 3-4. The dry
// pair is what reached the tremolo, so the host runs it and must give outputs 1-2.
TEST(TremoloOnAMixerChannel, TheWaveFileDeviceWritesWhatTheTestHostComputes) {
    RegisterEffectFrontEnds();
    mizar::test::ScopedHome home;
    mizar::test::TempDir dir;
    app::AlertTestReset();
    audio::AsioRememberedRate() = 0;
    const std::string path = dir.file("out.wav");
    platform::WaveFileDeviceSetPath(path);
    constexpr size_t kFrames = 64 * 1024;
    Signal source(2, std::vector<float>(kFrames));
    for (size_t i = 0; i < kFrames; ++i) {
        source[0][i] = 0.5f * float(std::cos(2 * M_PI * 1000.0 * double(i) / 44100.0));
        source[1][i] = 0.25f * float(std::cos(2 * M_PI * 700.0 * double(i) / 44100.0));
    }
    int32_t overloads = 0, rate = 0;
    {
        audio::AsioDriver d;
        d.asio.driver_name = "Wave File";
        d.asio.outputs_to_use = 4;
        ASSERT_EQ(d.OpenDevice(), 0);
        rate = int32_t(d.sample_rate);
        audio::TrackChannel* tracks[2] = {d.CreateTrackChannel(0), d.CreateTrackChannel(1)};
        for (int k = 0; k < 2; ++k) {
            ASSERT_NE(tracks[k], nullptr);
            audio::MixChannel* c = d.mix.Track(k);
            c->stream = nullptr; // plays from memory instead of its disk stream
            c->source[0] = source[0].data();
            c->source[1] = source[1].data();
            c->source_frames = int64_t(kFrames);
            c->source_rate = d.sample_rate;
            tracks[k]->SetLevel(90, 0);
            d.mix.SetRoute(c, 2 * k, 2 * k + 1);
        }
        BuiltinPluginWrapper w(TremoloIndex(), CreateBuiltinPlugin(kTremoloId));
        ASSERT_NE(w.Plugin(), nullptr);
        w.SetChannelCounts(2, 2);
        ASSERT_EQ(w.OpenPlugin(4096, rate, 4096), 0);
        w.SetParameter(TremoloPlugin::kDepth, 80);
        ASSERT_EQ(audio::hosting::PlugBaseInsert(&w, &d, d.mix, d.mix.Track(0), 0), 0);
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
        EXPECT_EQ(audio::hosting::PlugBaseRemove(&w, d.mix, d.mix.Track(0)), 0);
        for (audio::TrackChannel* t : tracks)
            EXPECT_EQ(d.DeleteTrackChannel(t), 0);
        d.CloseDevice();
    }
    audio::EngineWorkersStop();
    audio::PluginLibraryLinkReset();
    platform::WaveFileDeviceSetPath("");
    platform::WaveData wave;
    std::string error;
    ASSERT_TRUE(platform::WaveFileRead(path, &wave, &error)) << error;
    ASSERT_EQ(wave.channels, 4);
    if (overloads > 0) GTEST_SKIP() << overloads << " overloaded blocks";
    const Signal dry = {wave.samples[2], wave.samples[3]};
    size_t first = 0;
    while (first < dry[0].size() && dry[0][first] == 0.0f)
        ++first;
    ASSERT_LT(first, dry[0].size()) << "nothing reached the output";

    // The plug-in may have run a few silent blocks the file does not hold (or missed a few it
    // does) before the signal came: the host runs as many more or fewer samples of silence first.
    auto run = [&](int64_t shift) {
        FrontEndHost h(kTremoloId, float(rate), 2, 2);
        h.HostSet(TremoloPlugin::kDepth, 80);
        Signal in(2);
        for (size_t c = 0; c < 2; ++c) {
            if (shift >= 0) {
                in[c].assign(size_t(shift), 0.0f);
                in[c].insert(in[c].end(), dry[c].begin(), dry[c].end());
            } else {
                in[c].assign(dry[c].begin() - shift, dry[c].end());
            }
        }
        Signal out = h.Run(in, 512);
        for (auto& c : out) // back on the file's time axis
            if (shift >= 0)
                c.erase(c.begin(), c.begin() + shift);
            else
                c.insert(c.begin(), size_t(-shift), 0.0f);
        return out;
    };
    auto close = [&](const Signal& e, size_t from, size_t count) {
        for (size_t i = from; i < from + count && i < e[0].size(); ++i)
            for (size_t c = 0; c < 2; ++c)
                if (std::fabs(wave.samples[c][i] - e[c][i]) > 2e-6f) return false;
        return true;
    };
    int64_t shift = 0;
    Signal expected = run(0);
    for (int64_t k = 0; !close(expected, first, 4096) && k <= 32768; k += 32) {
        for (int64_t s : {k, -k})
            if (s >= -int64_t(first)) {
                expected = run(s);
                shift = s;
                if (close(expected, first, 4096)) break;
            }
    }
    SCOPED_TRACE(testing::Message() << "the plug-in ran " << shift << " samples more than the file holds");
    size_t matched = 0;
    for (size_t i = first; i < dry[0].size(); ++i) {
        if (dry[0][i] == 0.0f && dry[1][i] == 0.0f) break; // the stop's silence
        for (size_t c = 0; c < 2; ++c)
            ASSERT_NEAR(wave.samples[c][i], expected[c][i], 2e-6f)
                << "channel " << c << " at " << i << " from " << first;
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

// The settings chunk keeps every value of the delay and modulation effects, the switches whose
// entries stand for 1 and -1 and the note values among them.
TEST(DelayModulationOnAMixerChannel, TheirSettingsChunksRestoreEveryStep) {
    RegisterEffectFrontEnds();
    PluginOptionSet(1);
    for (int32_t id : {kStereoDelayId, kTapeDelayId, kChorusId, kFlangerId, kSmallReverbId,
                       kModulationDelayId, kPhaserId, kEnsembleId, kAutoFilterId}) {
        SCOPED_TRACE(id);
        std::vector<uint8_t> saved;
        std::vector<int32_t> steps;
        {
            BuiltinPluginWrapper w(LibraryIndex(id), CreateBuiltinPlugin(id));
            w.SetChannelCounts(2, 2);
            ASSERT_EQ(w.OpenPlugin(512, 44100, 512), 0);
            ASSERT_GT(w.parameterCount, 3);
            // Every parameter one step off its default where it has one (the top step where not).
            for (int16_t n = 1; n < w.parameterCount; ++n) {
                const int32_t now = w.GetParameter(n);
                w.SetParameter(n, now > 0 ? now - 1 : now + 1);
            }
            for (int16_t n = 1; n < w.parameterCount; ++n)
                steps.push_back(w.GetParameter(n));
            void* data = nullptr;
            const int32_t size = w.GetChunk(&data);
            ASSERT_GT(size, 0);
            saved.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        }
        BuiltinPluginWrapper w(LibraryIndex(id), CreateBuiltinPlugin(id));
        w.SetChannelCounts(2, 2);
        ASSERT_EQ(w.OpenPlugin(512, 44100, 512), 0);
        ASSERT_EQ(w.SetChunk(saved.data(), int32_t(saved.size())), 0);
        for (int16_t n = 1; n < w.parameterCount; ++n)
            EXPECT_EQ(w.GetParameter(n), steps[size_t(n - 1)]) << n;
    }
    PluginOptionClear(1);
}

// The distortions' and large reverbs' chunks keep every value, and the restored values reach the
// kernels with the next block: the phase distortion's latency follows its restored depth.
TEST(DistortionReverbOnAMixerChannel, TheirSettingsChunksRestoreEveryStepAndReachTheKernels) {
    RegisterEffectFrontEnds();
    PluginOptionSet(1);
    for (int32_t id : {kOverdriveId, kDistortionId, kLargeReverbId, kLargeReverbPlusId, kBitcrusherId,
                       kPhaseDistortionId, kClipDistortionId}) {
        SCOPED_TRACE(id);
        std::vector<uint8_t> saved;
        std::vector<float> values;
        {
            BuiltinPluginWrapper w(LibraryIndex(id), CreateBuiltinPlugin(id));
            w.SetChannelCounts(2, 2);
            ASSERT_EQ(w.OpenPlugin(512, 44100, 512), 0);
            for (int16_t n = 1; n < w.parameterCount; ++n) {
                const int32_t now = w.GetParameter(n);
                w.SetParameter(n, now > 0 ? now - 1 : now + 1);
                values.push_back(FrontEndValue(*w.Plugin(), n));
            }
            void* data = nullptr;
            const int32_t size = w.GetChunk(&data);
            ASSERT_GT(size, 0);
            saved.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        }
        BuiltinPlugin* plugin = CreateBuiltinPlugin(id);
        BuiltinPluginWrapper w(LibraryIndex(id), plugin);
        w.SetChannelCounts(2, 2);
        ASSERT_EQ(w.OpenPlugin(512, 44100, 512), 0);
        ASSERT_EQ(w.SetChunk(saved.data(), int32_t(saved.size())), 0);
        // Values, not steps: two neighbouring frequency steps can round to one value (390, 400,
        // 400, 410 Hz), which the chunk then restores as the upper step.
        for (int16_t n = 1; n < w.parameterCount; ++n)
            EXPECT_EQ(FrontEndValue(*plugin, n), values[size_t(n - 1)]) << n;
        std::vector<float> l(512, 0.1f), r(512, 0.1f);
        float* io[4] = {l.data(), r.data(), nullptr, nullptr};
        w.Process(io, io, 0, 512, nullptr, 0);
        for (float v : l)
            ASSERT_TRUE(std::isfinite(v));
        if (id == kOverdriveId) {
            EXPECT_NEAR(static_cast<OverdrivePlugin*>(plugin)->Kernel()->drive,
                        std::pow(10.0f, FrontEndValue(*plugin, DriveStagePlugin::kDrive) / 20.0f), 1e-4f);
        }
        if (id == kPhaseDistortionId) {
            EXPECT_EQ(
                plugin->Latency(),
                int32_t(8192.0f * FrontEndValue(*plugin, PhaseDistortionPlugin::kMaxModulation) * 0.005f));
        }
    }
    PluginOptionClear(1);
}

// The pitch, reverb, stereo and spectral effects' chunks keep every value, and the restored values
// reach the kernels with the next block: the envelope reverb's latency, the small reverb's modulation.
TEST(PitchSpectralOnAMixerChannel, TheirSettingsChunksRestoreEveryValueAndReachTheKernels) {
    RegisterEffectFrontEnds();
    PluginOptionSet(1);
    for (int32_t id : {kPitchShifterId, kEnvelopeReverbId, kSmallReverbPanelId, kStereoSpreadId, kExciterId,
                       kDenoiserId, kSpectralGateId, kSubBassId}) {
        SCOPED_TRACE(id);
        std::vector<uint8_t> saved;
        std::vector<float> values;
        {
            BuiltinPluginWrapper w(LibraryIndex(id), CreateBuiltinPlugin(id));
            w.SetChannelCounts(2, 2);
            ASSERT_EQ(w.OpenPlugin(512, 44100, 512), 0);
            for (int16_t n = 1; n < w.parameterCount; ++n) {
                const int32_t now = w.GetParameter(n);
                w.SetParameter(n, now > 0 ? now - 1 : now + 1);
            }
            for (int16_t n = 1; n < w.parameterCount; ++n)
                values.push_back(FrontEndValue(*w.Plugin(), n));
            void* data = nullptr;
            const int32_t size = w.GetChunk(&data);
            ASSERT_GT(size, 0);
            saved.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        }
        BuiltinPlugin* plugin = CreateBuiltinPlugin(id);
        BuiltinPluginWrapper w(LibraryIndex(id), plugin);
        w.SetChannelCounts(2, 2);
        ASSERT_EQ(w.OpenPlugin(512, 44100, 512), 0);
        ASSERT_EQ(w.SetChunk(saved.data(), int32_t(saved.size())), 0);
        for (int16_t n = 1; n < w.parameterCount; ++n)
            EXPECT_EQ(FrontEndValue(*plugin, n), values[size_t(n - 1)]) << n;
        std::vector<float> l(512, 0.1f), r(512, 0.1f);
        float* io[4] = {l.data(), r.data(), nullptr, nullptr};
        w.Process(io, io, 0, 512, nullptr, 0);
        for (float v : l)
            ASSERT_TRUE(std::isfinite(v));
        if (id == kEnvelopeReverbId) {
            EXPECT_EQ(
                plugin->Latency(),
                int32_t(44100.0 * FrontEndValue(*plugin, EnvelopeReverbPlugin::kOriginalDelay) * 0.001));
        }
        if (id == kSmallReverbPanelId) {
            const auto* k = static_cast<SmallReverbPanelPlugin*>(plugin)->Kernel();
            EXPECT_FLOAT_EQ(k->modulationDepth,
                            200.0f * FrontEndValue(*plugin, SmallReverbPanelPlugin::kModulationInt));
            EXPECT_FLOAT_EQ(k->lfoIncrement,
                            2.0f / 44100.0f *
                                FrontEndValue(*plugin, SmallReverbPanelPlugin::kModulationRate));
        }
    }
    PluginOptionClear(1);
}

// The channel hands the plug-in the song's tempo word; the stereo delay's kernel and read-out
// tempo follow it from the next block.
TEST(StereoDelayOnAMixerChannel, TheChannelsTempoReachesTheKernel) {
    RegisterEffectFrontEnds();
    auto* plugin = new test::RecordingStereoDelay;
    BuiltinPluginWrapper w(LibraryIndex(kStereoDelayId), plugin);
    w.SetChannelCounts(2, 2);
    ASSERT_EQ(w.OpenPlugin(512, 44100, 512), 0);
    std::vector<float> l(512, 0.1f), r(512, 0.1f);
    float* io[4] = {l.data(), r.data(), nullptr, nullptr};
    w.RoutingChanged(96500);
    w.Process(io, io, 0, 512, nullptr, 0);
    EXPECT_EQ(plugin->recorder->log.blockTempos.back(), 96.5f);
    plugin->UpdateGraph();
    EXPECT_EQ(plugin->TempoInEffect(), 96.5f);
}

// An effect whose output stage glides to each new level: just put on a channel, its first block
// plays at the level it holds, not rising from silence over the opening of the first play.
TEST(LevelStagesOnAMixerChannel, AFreshInstancesFirstBlockPlaysAtItsLevel) {
    RegisterEffectFrontEnds();
    for (int32_t id : {kFatEqId, kVolumeId}) {
        BuiltinPluginWrapper w(LibraryIndex(id), CreateBuiltinPlugin(id));
        ASSERT_NE(w.Plugin(), nullptr) << id;
        w.SetChannelCounts(2, 2);
        ASSERT_EQ(w.OpenPlugin(512, 44100, 512), 0) << id;
        // The engine flushes a channel's plug-ins before its first play.
        w.Flush();
        std::vector<float> l(512, 0.25f), r(512, -0.25f);
        float* io[4] = {l.data(), r.data(), nullptr, nullptr};
        w.Process(io, io, 0, 512, nullptr, 0);
        for (size_t i : {size_t(0), size_t(16), size_t(100), size_t(511)}) {
            EXPECT_NEAR(l[i], 0.25f, 1e-3f) << "plug-in " << id << ", frame " << i;
            EXPECT_NEAR(r[i], -0.25f, 1e-3f) << "plug-in " << id << ", frame " << i;
        }
    }
}

// The high pass (400 Hz, order 3) on a track channel of the "Wave File" device, opened at the
// device's rate; the device then runs at 96 kHz: the filter's corner stays at 400 Hz. Left at
// the rate it was opened with, its corner would sit near 870 Hz and 400 Hz lose some 10 dB.
TEST(FilterOnAMixerChannel, ItKeepsItsCornerWhenTheDeviceChangesItsRate) {
    RegisterEffectFrontEnds();
    mizar::test::ScopedHome home;
    app::AlertTestReset();
    audio::AsioRememberedRate() = 0;
    constexpr int32_t kNewRate = 96000;
    BuiltinPluginWrapper w(LibraryIndex(kHighPassId), CreateBuiltinPlugin(kHighPassId));
    ASSERT_NE(w.Plugin(), nullptr);
    {
        audio::AsioDriver d;
        d.asio.driver_name = "Wave File";
        d.asio.outputs_to_use = 2;
        ASSERT_EQ(d.OpenDevice(), 0);
        ASSERT_NE(d.sample_rate, kNewRate);
        audio::TrackChannel* track = d.CreateTrackChannel(0);
        ASSERT_NE(track, nullptr);
        w.SetChannelCounts(1, 1);
        ASSERT_EQ(w.OpenPlugin(512, d.sample_rate, 512), 0);
        ASSERT_EQ(audio::hosting::PlugBaseInsert(&w, &d, d.mix, d.mix.Track(0), 0), 0);
        EXPECT_EQ(d.SetSampleRate(kNewRate), 0);
        EXPECT_EQ(d.mix.rate(), kNewRate);
        EXPECT_EQ(w.Plugin()->sample_rate, float(kNewRate));
        EXPECT_EQ(audio::hosting::PlugBaseRemove(&w, d.mix, d.mix.Track(0)), 0);
        EXPECT_EQ(d.DeleteTrackChannel(track), 0);
        d.CloseDevice();
    }
    audio::EngineWorkersStop();

    const std::vector<double> hz = {100, 400, 4000};
    Signal out = test::ToneSteps(hz, kNewRate, 1);
    const Signal in = out;
    for (size_t at = 0; at < out[0].size(); at += 512) {
        float* io[4] = {out[0].data() + at, nullptr, nullptr, nullptr};
        w.Process(io, io, int32_t(at), int32_t(std::min<size_t>(512, out[0].size() - at)), nullptr, 0);
    }
    const std::vector<double> db = test::SegmentGainsDb(in, out, hz.size());
    EXPECT_LT(db[0], -10.0) << "100 Hz";
    EXPECT_NEAR(db[1], -3.0, 0.3) << "the corner";
    EXPECT_NEAR(db[2], 0.0, 0.1) << "4 kHz passes";
    audio::PluginLibraryLinkReset();
}

} // namespace
} // namespace mizar::plugins::effects
