// Rate codes, the rate ratio and the calibration driven tick by tick over a stand-in position.
#include <gtest/gtest.h>

#include <cstring>

#include "app/platform/preferences_block.h"
#include "audio/engine/audio_rates.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/tempo_map.h"
#include "platform/core/byteorder.h"

namespace mizar::audio {
namespace {

// The expected codes equal the rate plus 15,660, as in 44,100 to 59,760. The sum has to fit 16
// bits, so 96,000 and 88,200 are halved first and 192,000 is quartered, with a flag in the song
// telling the decoder to multiply back.
TEST(AudioRates, CodesRoundTripWithTheSongsFlags) {
    struct Case {
        int32_t rate;
        uint16_t code;
        uint8_t flags;
    } cases[] = {
        {48000, 63660, 0},
        {96000, 63660, kRateHalf},
        {192000, 63660, kRateQuarter},
        {32000, 47660, 0},
        {22050, 37710, 0},
        {44100, 59760, 0},
        {88200, 59760, kRateHalf},
        {8000, 23660, 0},
        {17107, 32767, 0},
        {1, 15661, 0},
    };
    for (const Case& c : cases) {
        SongRateRecord song;
        song.flags = 0xff; // other bits stay, the two rate bits are set anew
        EXPECT_EQ(AudioRateCode(c.rate, &song), c.code) << c.rate;
        EXPECT_EQ(song.flags & (kRateHalf | kRateQuarter), c.flags) << c.rate;
        // Mask 0xe7 leaves out just the two rate bits, so this shows that the other six bits of
        // the song's flags survive the coding.
        EXPECT_EQ(song.flags & 0xe7, 0xe7) << c.rate;
        EXPECT_EQ(AudioRateFromCode(c.code, &song), c.rate) << c.rate; // every valid rate survives
    }
    // Without a song there is no flag to consult, so the code is taken at face value: 63,660 less
    // 15,660 is 48,000.
    EXPECT_EQ(AudioRateFromCode(63660, nullptr), 48000);
    SongRateRecord plain;
    EXPECT_EQ(AudioRateFromCode(59760, &plain), 44100); // 88,200 only with its flag
    EXPECT_FALSE(AudioRateValid(0));
    EXPECT_FALSE(AudioRateValid(192001));
    EXPECT_TRUE(AudioRateValid(192000));
    // An engine rate of 0 gives this fixed large ratio instead of a division. Otherwise the result
    // is 0xFFFFFF times measured over engine, cut to an integer: 47,520 over 48,000 is 0.99, which
    // gives 16,609,442.
    EXPECT_EQ(AudioRateRatioOf(44100, 0), 0x7FFF0000u);
    EXPECT_EQ(AudioRateRatioOf(47520, 48000), 16609442u);
    EXPECT_EQ(AudioRateRatioOf(48000, 48000), 0xFFFFFFu);
}

struct Stand {
    int64_t position = 0; // the driver's position, grown by the test
    int32_t per_tick_num = 48, per_tick_den = 1;
    int drivers = 1;
    int frame_rate = 3;
    int hook_calls = 0;
};
// The hooks are lambdas without captures, so what they report has to live in a global; SetUp puts
// it back to its defaults.
Stand g;

// Runs the calibration without a clock or a driver: the hooks report the position from g, and a
// test calls the timer hook itself, once per simulated tick. The rates and hooks are global, so
// TearDown restores the defaults for later tests.
class Calibrating : public ::testing::Test {
protected:
    void SetUp() override {
        g = Stand{};
        std::memset(app::Preferences().bytes, 0, app::PreferencesBlock::kSize);
        AudioRateHooks& h = AudioRateHooksOf();
        h = AudioRateHooks{};
        h.position = [](int32_t* s) {
            *s = int32_t(g.position);
            return true;
        };
        h.drivers = [] { return g.drivers; };
        h.midi_song_frame_rate = [] { return g.frame_rate; };
        // This plays the hook that was there before. The calibration has to chain to it while it
        // occupies the timer, and the counter shows whether it did.
        MidiTimerHook() = [] { ++g.hook_calls; };
        CalibrationReset();
        Calibration().saved_hook = nullptr;
    }
    void TearDown() override {
        AudioRateHooksOf() = AudioRateHooks{};
        MidiTimerHook() = nullptr;
        CalibrationReset();
        AudioDrivers().sample_rate = kDefaultSampleRate;
        SampleTickScaleSetRate(kDefaultSampleRate);
        AudioRates().measured = kDefaultSampleRate;
        AudioRates().ratio = kRateRatioUnit;
        std::memset(app::Preferences().bytes, 0, app::PreferencesBlock::kSize);
    }
    // The calibration words are little-endian, unlike the big-endian family mask in the same
    // block.
    static uint16_t Word(uint32_t offset) { return platform::le16(app::Preferences().bytes + offset); }
    static void SetWord(uint32_t offset, uint16_t v) {
        platform::put_le16(app::Preferences().bytes + offset, v);
    }
    // One millisecond tick: the position grows by `samples_per_1000` / 1000 on average.
    static void Ticks(int n, int64_t samples_per_1000) {
        for (int i = 0; i < n; ++i) {
            // The remainder carries over from tick to tick and from call to call, so no samples
            // are lost. At 47,520 the first two ticks from zero add 47 and 48 samples, and 1,000
            // ticks add exactly 47,520.
            static int64_t acc = 0;
            acc += samples_per_1000;
            g.position += acc / 1000;
            acc %= 1000;
            // The hook is loaded anew on each tick because a tick may replace it, as the
            // calibration does when it is finished.
            MidiTimerHook().load()();
        }
    }
};

// The word counts only with the valid mark present. Its slot is the frame-rate code times two
// bytes, so code 3 is offset 6, and 63,180 less 15,660 gives the 47,520 Hz expected below.
TEST_F(Calibrating, AStoredWordIsUsedUnlessForced) {
    SetWord(calibration::kValidMark, calibration::kValidValue);
    SetWord(calibration::kWords48000 + 2 * 3, 63180); // 47,520 Hz measured at frame-rate code 3
    CalibrationSetUp(48000, false);
    EXPECT_EQ(Calibration().state.load(), 0);
    EXPECT_EQ(AudioRates().measured.load(), 47520);
    EXPECT_EQ(AudioRateRatio(), 16609442u);
    // The tick scale follows the engine rate of 48,000 and not the measured 47,520; the deviation
    // is carried by the ratio alone.
    EXPECT_EQ(SampleTickScale(), 625 * 48000);
    EXPECT_EQ(AudioRates().frame_rate_code, 3);

    CalibrationSetUp(48000, true);
    // Forcing ignores the valid word: the ratio goes back to unit until there is a new result, and
    // the tick takes over the timer hook.
    EXPECT_EQ(Calibration().state.load(), 1);
    EXPECT_EQ(AudioRateRatio(), kRateRatioUnit);
    EXPECT_EQ(MidiTimerHook().load(), &CalibrationTick);

    // A recalibration at the engine's own rate takes the stored word again.
    MidiTimerHook() = nullptr;
    // The argument 0 keeps the current engine rate, and the stored word then ends the measurement
    // that was still running.
    AudioRecalibrate(0);
    EXPECT_EQ(Calibration().state.load(), 0);
    EXPECT_EQ(AudioRates().measured.load(), 47520);
    EXPECT_EQ(AudioRateRatio(), 16609442u);
    EXPECT_EQ(AudioEngineRate(), 48000);

    // Manual tempo correction: nothing is measured, nothing applied.
    app::Preferences().bytes[calibration::kOptions] = 0x40;
    MidiTimerHook() = nullptr;
    // The option bit wins even over a forced call with a valid word in place. The hook staying
    // null shows that no tick was installed.
    CalibrationSetUp(48000, true);
    EXPECT_EQ(Calibration().state.load(), 0);
    EXPECT_EQ(MidiTimerHook().load(), nullptr);
    EXPECT_EQ(AudioRateRatio(), kRateRatioUnit);
}

TEST_F(Calibrating, WordsFarFromTheEngineRateAreMeasuredAgain) {
    SetWord(calibration::kValidMark, calibration::kValidValue);
    struct Case {
        int32_t engine;
        uint16_t word;
        int32_t applied; // 0: measured again
    } cases[] = {
        {48000, AudioRateCode(48100, nullptr), 48100}, // above 48,000: coded at half the rate
        {48000, 1234, 0},                              // damaged
        {44100, AudioRateCode(48000, nullptr), 0},     // 8.8 % off
        {44100, AudioRateCode(44150, nullptr), 44150},
    };
    for (const Case& c : cases) {
        // A word is applied only when its decoded rate lies near the engine rate. 48,100 is stored
        // as 24,050 plus 15,660 and has to be doubled again before the comparison, while 1234 lies
        // below 15,660 and is no rate at all.
        SetWord((c.engine == 48000 ? calibration::kWords48000 : calibration::kWords44100) + 6, c.word);
        MidiTimerHook() = nullptr;
        CalibrationSetUp(c.engine, false);
        if (c.applied != 0) {
            EXPECT_EQ(Calibration().state.load(), 0) << c.word;
            EXPECT_EQ(AudioRates().measured.load(), c.applied) << c.word;
        } else {
            EXPECT_EQ(Calibration().state.load(), 1) << c.word;
            EXPECT_EQ(AudioRateRatio(), kRateRatioUnit) << c.word;
        }
    }
    // A 96 kHz engine keeps its words in the table of the other rate, with the rate's code.
    MidiTimerHook() = nullptr;
    CalibrationSetUp(96000, false);
    // Since one table serves all such rates, the code of the rate is kept beside the word, here
    // 63,660 for half of 96,000. The second setup can then accept 95,900 for the same engine rate.
    EXPECT_EQ(Word(calibration::kOtherRateCodes + 6), AudioRateCode(96000, nullptr));
    EXPECT_EQ(Calibration().word_offset, calibration::kWordsOther + 6u);
    SetWord(calibration::kWordsOther + 6, AudioRateCode(95900, nullptr));
    CalibrationSetUp(96000, false);
    EXPECT_EQ(AudioRates().measured.load(), 95900);
}

TEST_F(Calibrating, AMeasurementOfThirtyStepsStoresItsWord) {
    CalibrationSetUp(48000, false); // no word yet: measures
    ASSERT_EQ(MidiTimerHook().load(), &CalibrationTick);
    int32_t total = 0;
    Ticks(2500, 47520);
    // The first 1,000 of the 2,500 ticks do not count, which leaves 1,500 of 30 steps of 1,000.
    // The whole run therefore needs about 31,000 ticks, and the 32,000 driven here cover it.
    EXPECT_EQ(CalibrationProgress(&total), 1500);
    EXPECT_EQ(total, 30000);
    EXPECT_EQ(g.hook_calls, 2500); // the hook it replaced still runs
    Ticks(32000 - 2500, 47520);
    EXPECT_EQ(Calibration().state.load(), 0);
    EXPECT_EQ(Word(calibration::kWords48000 + 6), 63180);
    EXPECT_EQ(AudioRateRatio(), 16609442u);
    // Finishing does not remove the hook at once; the next idle tick does, and it still passes the
    // call on, which makes 32,001.
    Ticks(1, 47520); // idle: the hook puts the old one back
    EXPECT_NE(MidiTimerHook().load(), &CalibrationTick);
    EXPECT_EQ(g.hook_calls, 32001);
}

// 45,600 is 95 percent of 48,000, too far off to be believed. The measurement ends normally, but
// the word, the ratio and the measured rate keep their earlier values.
TEST_F(Calibrating, AMeasurementFivePercentOffChangesNothing) {
    SetWord(calibration::kValidMark, calibration::kValidValue);
    CalibrationSetUp(48000, true);
    Ticks(32000, 45600);
    EXPECT_EQ(Calibration().state.load(), 0);
    EXPECT_EQ(Word(calibration::kWords48000 + 6), 0);
    EXPECT_EQ(AudioRateRatio(), kRateRatioUnit);
    EXPECT_EQ(AudioRates().measured.load(), 48000);
}

// A driver count of 0 means that nothing is set up at all. A count of -1 leaves the state at -1
// instead of 1, and with the position failing, 5,000 ticks bring no progress.
TEST_F(Calibrating, WithoutDriversOrWithAFailingPositionNothingCounts) {
    g.drivers = 0;
    CalibrationSetUp(44100, false);
    EXPECT_EQ(Calibration().state.load(), 0);
    EXPECT_NE(MidiTimerHook().load(), &CalibrationTick);
    // A position that cannot be read keeps the start unset and the steps where they were.
    g.drivers = -1;
    CalibrationSetUp(44100, false);
    EXPECT_EQ(Calibration().state.load(), -1);
    AudioRateHooksOf().position = [](int32_t*) { return false; };
    Ticks(5000, 44100);
    int32_t total;
    EXPECT_EQ(CalibrationProgress(&total), 0);
    EXPECT_EQ(Calibration().start_sample, -1);
}

// The engine rate picks the table and the frame-rate code picks the slot. 44,120 goes into the
// 44,100 table as 59,780; an engine rate of 32,000 or a frame-rate code of -1 has no slot, so
// nothing is written.
TEST_F(Calibrating, StoreKeepsTheMeasuredRateByEngineRate) {
    AudioDrivers().sample_rate = 44100;
    AudioRates().measured = 44120;
    CalibrationStore();
    EXPECT_EQ(Word(calibration::kWords44100 + 6), AudioRateCode(44120, nullptr));
    AudioDrivers().sample_rate = 32000;
    CalibrationStore(); // no table for other rates
    EXPECT_EQ(Word(calibration::kWordsOther + 6), 0);
    g.frame_rate = -1;
    AudioDrivers().sample_rate = 48000;
    CalibrationStore();
    EXPECT_EQ(Word(calibration::kWords48000 + 6), 0);
}

} // namespace
} // namespace mizar::audio
