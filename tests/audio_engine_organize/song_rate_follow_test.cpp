// A loaded song's rate code: the ASIO family's driver, the conversions and the calibration follow
// it where the device offers the rate; a song that names none, or a rate the device lacks,
// changes nothing. A rate the user chooses takes the same path, and a rate the device lacks is
// refused with an alert.
#include <gtest/gtest.h>

#include "app/platform/alert.h"
#include "audio/engine/asio_driver.h"
#include "audio/engine/audio_rates.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/playback/organize.h"
#include "audio/engine/tempo_map.h"
#include "testsupport/testsupport.h"

namespace mizar::audio {
namespace {

SongRateRecord g_song;

TEST(SongRateFollow, TheDriversTakeTheRateALoadedSongNames) {
    test::ScopedHome home;
    AsioRememberedRate() = 0;
    AudioDriverSlotsReset();
    AsioDriver d;
    d.asio.driver_name = "Wave File";
    d.asio.outputs_to_use = 2;
    ASSERT_EQ(d.OpenDevice(), 0);
    AudioDriverSlotSetDriver(kFamilyAsio, &d);
    AudioRateHooksOf().current_song = [] { return &g_song; };
    const int32_t start = d.SampleRate();
    AudioDrivers().sample_rate = start;

    g_song = {};
    EXPECT_EQ(AudioEngineFollowSongRate(), 0) << "no rate code: the engine's rate stays";
    EXPECT_EQ(d.SampleRate(), start);

    const int32_t other = start == 48000 ? 44100 : 48000;
    g_song.engine_code = AudioRateCode(other, &g_song);
    EXPECT_EQ(AudioEngineFollowSongRate(), other);
    EXPECT_EQ(d.SampleRate(), other);
    EXPECT_EQ(AudioEngineRate(), other);
    EXPECT_EQ(AudioRates().measured.load(), other);
    // Song time in samples follows: a beat at 120 BPM is half a second at the new rate.
    EXPECT_EQ(SongSamplesBetween(kBar1Position, kBar1Position + 960 * 256), other / 2);
    EXPECT_EQ(AudioEngineFollowSongRate(), 0) << "already at the song's rate";

    g_song.engine_code = AudioRateCode(12345, &g_song);
    EXPECT_EQ(AudioEngineFollowSongRate(), 0) << "a rate the device does not offer";
    EXPECT_EQ(d.SampleRate(), other);

    AudioRateHooksOf() = AudioRateHooks{};
    AudioDriverSlotSetDriver(kFamilyAsio, nullptr);
    d.CloseDevice();
    AudioDriverSlotsReset();
    AudioDrivers().sample_rate = kDefaultSampleRate;
    SampleTickScaleSetRate(kDefaultSampleRate);
    EngineWorkersStop();
}

TEST(SongRateFollow, AChosenRateIsTakenOrRefusedByName) {
    test::ScopedHome home;
    app::AlertTestReset();
    AsioRememberedRate() = 0;
    AudioDriverSlotsReset();
    AsioDriver d;
    d.asio.driver_name = "Wave File";
    d.asio.outputs_to_use = 2;
    ASSERT_EQ(d.OpenDevice(), 0);
    AudioDriverSlotSetDriver(kFamilyAsio, &d);
    AudioDrivers().sample_rate = d.SampleRate();
    const int32_t other = d.SampleRate() == 96000 ? 44100 : 96000;

    EXPECT_EQ(AudioEngineChooseRate(other), other);
    EXPECT_EQ(d.SampleRate(), other);
    EXPECT_EQ(AudioEngineRate(), other);
    EXPECT_EQ(d.mix.rate(), other) << "the open mix plays at it";
    EXPECT_EQ(AudioRates().measured.load(), other);
    EXPECT_TRUE(app::AlertTestLog().empty());

    EXPECT_EQ(AudioEngineChooseRate(12345), 0);
    EXPECT_EQ(d.SampleRate(), other) << "nothing changes";
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    const std::vector<std::string>& lines = app::AlertTestLog()[0].lines;
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::string(AudioDriverFamilyName(kFamilyAsio)) + ":");
    EXPECT_EQ(lines[1], "Sample Rate 12345");
    EXPECT_EQ(lines[2], "not allowed.");

    AudioDriverSlotSetDriver(kFamilyAsio, nullptr);
    d.CloseDevice();
    AudioDriverSlotsReset();
    AudioDrivers().sample_rate = kDefaultSampleRate;
    SampleTickScaleSetRate(kDefaultSampleRate);
    EngineWorkersStop();
    app::AlertTestEnd();
}

} // namespace
} // namespace mizar::audio
