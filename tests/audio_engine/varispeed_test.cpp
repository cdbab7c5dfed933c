// A rate offset on the "Wave File" device (its clock cannot change): the tracks play resampled,
// a semitone up at 2^(1/12), and unchanged at 1.0.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/engine/asio_driver.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/sync_check.h"
#include "platform/audio/audio_device.h"
#include "platform/core/clock.h"
#include "testsupport/testsupport.h"

namespace mizar::audio {
namespace {

// Plays a 1 kHz tone through the family at the pitch factor (2.30 fixed point); the left output.
std::vector<float> PlayTone(int32_t factor, std::vector<float>* tone_out, int32_t* rate_out) {
    // The directory lives until the function returns, because the wave file in it is read back
    // after the driver is gone.
    test::TempDir dir;
    const std::string path = dir.file("pitch.wav");
    // The output path is set before OpenDevice, so the "Wave File" device already has its target
    // when it opens.
    platform::WaveFileDeviceSetPath(path);
    {
        AsioDriver d;
        d.asio.driver_name = "Wave File";
        d.asio.outputs_to_use = 2;
        EXPECT_EQ(d.OpenDevice(), 0);
        const int32_t rate = d.sample_rate;
        *rate_out = rate;
        std::vector<float>& tone = *tone_out;
        // Two seconds of tone. The run below lasts 1.5 seconds of output, which at a semitone up
        // consumes about 1.59 seconds of source, so the track does not run out.
        tone.resize(size_t(rate) * 2);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = float(0.5 * std::sin(2.0 * M_PI * 1000.0 * double(i) / rate));
        MixChannel* t = d.mix.AddTrack(0, tone.data(), nullptr, int64_t(tone.size()), rate);
        EXPECT_NE(t, nullptr);
        GainSlotSet(t->level, kUnityFader, kUnityFader);
        EXPECT_TRUE(d.mix.RoutingRebuild());
        AudioDriverSlot* slot = AudioDriverSlotByFamily(kFamilyAsio);
        slot->driver = &d;
        slot->slot_flags = kSlotRateOffsets;
        AudioDriverChainRebuild();
        SyncCheckHooksOf().song_rate = [] {
            return AudioDriverSlotByFamily(kFamilyAsio)->driver->SampleRate();
        };
        // The result is a mask with one bit per driver family; only the ASIO family's bit may be
        // set here.
        EXPECT_EQ(AudioDriversApplyPitch(factor), int32_t(1u << kFamilyAsio));
        EXPECT_EQ(d.Start(), 0);
        d.Prepare();
        EXPECT_EQ(d.Resume(1), 0);
        const uint32_t start = platform::TickCount();
        // Blocks in 1.5 seconds, multiplied before dividing to stay in integers: at 44100 Hz and
        // 256 frames, 66150 / 256 gives 258.
        const int64_t blocks = int64_t(rate) * 3 / 2 / d.block_size;
        // The 30 second limit keeps a stalled driver from hanging the test; the caller's length
        // check then fails instead.
        while (d.blocks_run.load() < blocks && !platform::TicksElapsed(start, platform::TickCount(), 30000))
            platform::SleepMilliseconds(5);
        d.Stop();
        // The driver is a local object, so the slot must drop its pointer and the chain be rebuilt
        // before the scope ends.
        slot->driver = nullptr;
        slot->slot_flags = 0;
        AudioDriverChainRebuild();
        SyncCheckHooksOf() = SyncCheckHooks{};
        d.CloseDevice();
    }
    platform::WaveFileDeviceSetPath("");
    EngineWorkersStop();
    // Read only after CloseDevice. A file without samples yields an empty vector, which the
    // callers' ASSERT_LT rejects.
    platform::WaveData w;
    std::string error;
    EXPECT_TRUE(platform::WaveFileRead(path, &w, &error)) << error;
    return w.samples.empty() ? std::vector<float>{} : w.samples[0];
}

TEST(Varispeed, ASemitoneUpPlaysTheToneAtItsPitch) {
    test::ScopedHome home;
    std::vector<float> tone;
    int32_t rate = 0;
    // 1.0594631 in 2.30 fixed point is about 1137589835, which still fits a signed 32-bit value
    // because the factor is below 2.
    const int32_t semitone = int32_t(std::lround(std::pow(2.0, 1.0 / 12.0) * 0x40000000));
    const std::vector<float> out = PlayTone(semitone, &tone, &rate);
    size_t first = 0;
    while (first < out.size() && out[first] == 0.0f)
        ++first;
    ASSERT_LT(first + size_t(rate), out.size());
    // Rising zero crossings over a second, with their fractions.
    double first_crossing = -1, last_crossing = -1;
    int crossings = 0;
    // The window covers half a second and starts 1000 samples after the first sound; at about 1059
    // Hz it holds some 529 rising crossings.
    for (size_t i = first + 1000; i < first + 1000 + size_t(rate) / 2; ++i)
        if (out[i - 1] < 0.0f && out[i] >= 0.0f) {
            // Linear interpolation between the two samples: -0.01 followed by 0.03 crosses 0.25 of
            // a sample after i - 1.
            const double at = double(i - 1) + out[i - 1] / (out[i - 1] - out[i]);
            if (first_crossing < 0) first_crossing = at;
            last_crossing = at;
            ++crossings;
        }
    ASSERT_GT(crossings, 100);
    // N crossings enclose N - 1 periods, hence the subtraction.
    const double frequency = (crossings - 1) * double(rate) / (last_crossing - first_crossing);
    EXPECT_NEAR(frequency, 1059.46, 1.0);
}

TEST(Varispeed, AtOneTheToneIsUnchanged) {
    test::ScopedHome home;
    std::vector<float> tone;
    int32_t rate = 0;
    const std::vector<float> out = PlayTone(0x40000000, &tone, &rate);
    size_t first = 0;
    while (first < out.size() && out[first] == 0.0f)
        ++first;
    ASSERT_LT(first + size_t(rate), out.size());
    // The tone's first sample is 0: find where its second lands, then compare sample for sample.
    size_t at = 0;
    while (at < tone.size() && std::fabs(out[first] - tone[at]) > 1e-6f)
        ++at;
    ASSERT_LT(at, tone.size());
    // Half a second is compared; the ASSERT_LT on the output length above keeps first + i inside
    // the recording.
    for (size_t i = 0; i < size_t(rate) / 2; ++i)
        ASSERT_NEAR(out[first + i], tone[at + i] * float(GainFromRaw(kUnityFader)), 1e-6) << i;
}

} // namespace
} // namespace mizar::audio
