// The calibration run behind the progress window, its steps driven by hand: the window shows the
// progress while the steps pass, a press asks whether to abort, a stalled timer ends the run.
#include "audio/mixer/windows/calibration_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "audio/engine/audio_rates.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/tempo_map.h"
#include "audio/mixer/windows/progress_window.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"

namespace mizar::audio {
namespace {

using namespace windows;

// The simulated world behind the hooks: `position` is the audio clock in samples, `acc` the
// fraction of a sample carried between timer ticks in thousandths, and `now` the time in
// milliseconds.
struct Stand {
    int64_t position = 0;
    int64_t acc = 0;
    int ticks_per_wait = 1000;
    bool press = false;
    uint32_t now = 0;
    std::vector<int32_t> shown; // progress seen while the window was open
};
// Global because the hooks are lambdas without captures; SetUp gives each test a fresh one.
Stand g;

class CalibrationWindow : public ::testing::Test {
protected:
    void SetUp() override {
        static char arg0[] = "audio_mixer_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(gui::GuiStartup(1, argv));
        g = Stand{};
        app::AlertTestReset();
        // Zeroed preferences hold no calibration word, so the first run has to measure.
        std::memset(app::Preferences().bytes, 0, app::PreferencesBlock::kSize);
        AudioRateHooks& h = AudioRateHooksOf();
        h = AudioRateHooks{};
        h.position = [](int32_t* s) {
            *s = int32_t(g.position);
            return true;
        };
        h.drivers = [] { return 1; };
        h.midi_song_frame_rate = [] { return 3; };
        MidiTimerHook() = nullptr;
        CalibrationReset();
        Calibration().saved_hook = nullptr;
        CalibrationWindowHooksOf().now_ms = [] { return g.now; };
        // Each wait is a second of the MIDI timer against a clock of 47,520 samples a second.
        CalibrationWindowHooksOf().wait = [] {
            int32_t total = 0;
            // One entry for each wait with the window open, so the list's size also counts those
            // waits.
            if (AudioProgressWindowIsOpen()) g.shown.push_back(CalibrationProgress(&total));
            const char* dir = std::getenv("MIZAR_SCREENSHOT_DIR");
            if (dir && g.shown.size() == 12) AudioProgressWindowToPng(std::string(dir) + "/calibration.png");
            for (int i = 0; i < g.ticks_per_wait; ++i) {
                // A tick is 47.52 samples: the first moves the position by 47 and carries 520, the
                // second by 48 and carries 40. After 1,000 ticks it has moved exactly 47,520, with
                // no rounding drift.
                g.acc += 47520;
                g.position += g.acc / 1000;
                g.acc %= 1000;
                // The hook is read again at every tick, since the run can set or clear it in
                // between.
                if (MidiTimerHookFn f = MidiTimerHook().load()) f();
            }
            // Time passes even when no tick came; otherwise a stalled timer could never be
            // noticed.
            g.now += 1000;
            return g.press;
        };
    }
    // The hooks, rates and preferences are global, and a completed run changes them, so they go
    // back to their defaults for the tests that follow.
    void TearDown() override {
        CalibrationWindowHooksOf() = CalibrationWindowHooks{};
        AudioRateHooksOf() = AudioRateHooks{};
        MidiTimerHook() = nullptr;
        CalibrationReset();
        AudioDrivers().sample_rate = kDefaultSampleRate;
        SampleTickScaleSetRate(kDefaultSampleRate);
        AudioRates().measured = kDefaultSampleRate;
        AudioRates().ratio = kRateRatioUnit;
        std::memset(app::Preferences().bytes, 0, app::PreferencesBlock::kSize);
        app::AlertTestEnd();
    }
    static uint16_t Word48k() {
        return platform::le16(app::Preferences().bytes + calibration::kWords48000 + 6);
    }
};

TEST_F(CalibrationWindow, TheWindowShowsTheStepsUntilTheWordIsStored) {
    EXPECT_TRUE(AudioCalibrateWithProgress(48000, false));
    EXPECT_FALSE(AudioProgressWindowIsOpen());
    EXPECT_EQ(Word48k(), 63180);
    // The measured clock is 47,520 / 48,000 = 0.99 of the nominal one, and 16,609,442 is about
    // 0.99 times 2^24.
    EXPECT_EQ(AudioRateRatio(), 16609442u);
    ASSERT_GE(g.shown.size(), 30u);
    EXPECT_EQ(g.shown.front(), 0);
    for (size_t i = 1; i < g.shown.size(); ++i)
        EXPECT_GE(g.shown[i], g.shown[i - 1]);
    // The word is there now: the next run uses it without a window.
    g.shown.clear();
    EXPECT_FALSE(AudioCalibrateWithProgress(48000, false));
    EXPECT_TRUE(g.shown.empty());
}

TEST_F(CalibrationWindow, APressAsksAndAbortStoresNothing) {
    g.press = true;
    // The press is reported at every wait, so the question comes twice: the first answer lets the
    // run go on, the second ends it, which makes two progress entries.
    app::AlertTestAnswers({1, 2}); // Continue, then Abort
    EXPECT_FALSE(AudioCalibrateWithProgress(48000, false));
    EXPECT_EQ(g.shown.size(), 2u);
    EXPECT_EQ(Calibration().state.load(), 0);
    EXPECT_EQ(Word48k(), 0);
    EXPECT_FALSE(AudioProgressWindowIsOpen());
}

TEST_F(CalibrationWindow, AStalledTimerEndsTheRun) {
    g.ticks_per_wait = 0;
    EXPECT_FALSE(AudioCalibrateWithProgress(48000, false));
    // The clock moves in steps of 1,000 ms, so the stall may be noticed up to two waits after the
    // limit.
    EXPECT_LE(g.now, kCalibrationStallMs + 2000);
    EXPECT_EQ(Word48k(), 0);
    EXPECT_EQ(Calibration().state.load(), 0);
}

} // namespace
} // namespace mizar::audio
