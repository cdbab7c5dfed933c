// The synchronisation check against a song clock and driver positions the test steers: the
// song runs on the check's millisecond clock, the drivers count samples at a rate of the test's.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/audio_rates.h"
#include "audio/engine/chain_services.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/sync_check.h"
#include "audio/engine/tempo_map.h"

namespace mizar::audio {
namespace {

// Runs the synchronisation check in simulated time, with no audio device or real clock. The
// fixture replaces the check's hooks with functions on one shared World, and drivers derive their
// positions from the same time, so a drift comes from setting a real rate other than 44,100. Run
// steps that time in 10 ms and calls the check at each step; nudges from the check feed back into
// the song clock it reads next. Tests then look at the alerts, the measured rate and the slot
// offsets.
constexpr int64_t kUnitsPerSecond = 491520; // 120 beats per minute

struct World {
    int64_t now = 0;    // ms
    int64_t nudges = 0; // position units
    int32_t real_rate = 44100;
    int32_t offset_b = 1000; // family B's position ahead of the leading family
    bool stopped = false;
    uint8_t sync_flags = 0;
};
// The hooks are lambdas that capture nothing, so they reach the simulated state through this
// object.
World w;

int32_t EnginePosition() {
    // At a real rate of 44,900 one second gives 44,900 samples, 800 more than the nominal rate.
    // The product is formed in 64 bits and narrowed only after the division.
    return int32_t(w.now * w.real_rate / 1000);
}

// Reports the shared position plus its own shift and records each rate offset it is given, so
// tests can check both the values and their order.
struct SteeredDriver : AudioDriver {
    int32_t extra = 0;
    int32_t varispeed = 0;
    std::vector<int32_t> offsets;
    int32_t Position() override { return EnginePosition() + extra; }
    int32_t IsStreaming() override { return 1; }
    int32_t IsPlaying() override { return 1; }
    int32_t SetRateOffset(int32_t o) override {
        offsets.push_back(o);
        return 0;
    }
    int32_t Query(int16_t s) override { return s == 21 ? varispeed : s == 19 ? 1 : 0; }
};

class SyncCheckTest : public ::testing::Test {
protected:
    // Also called by hand between the cases of one test, so it has to reset the world, the check's
    // state, the hooks and the alerts completely.
    void SetUp() override {
        w = World{};
        SyncCheck() = SyncCheckState{};
        SyncCheckHooks& h = SyncCheckHooksOf();
        h = SyncCheckHooks{};
        h.engine_song_current = [] { return true; };
        h.playing = [] { return !w.stopped; };
        h.advance_song_clock = [] {
            // Computed from the absolute time, so rounding does not add up: 10 ms gives 4915 units
            // (4915.2 cut) and 1000 ms gives the full 491,520.
            return int32_t(kBar1Position + w.now * kUnitsPerSecond / 1000 + w.nudges);
        };
        h.nudge = [](int32_t d) { w.nudges += d; };
        h.time_base_step = [] { return int32_t(256); };
        h.ms_clock = [] { return uint64_t(w.now); };
        h.transport_stop = [] { w.stopped = true; };
        h.song_rate = [] { return int32_t(44100); };
        h.sync_flags = [] { return w.sync_flags; };
        SampleTickScaleSetRate(44100);
        AudioDrivers().sample_rate = 44100;
        // The slot holds a pointer to a fixture member. TearDown must clear it before the fixture
        // is destroyed, and the chain is rebuilt after each such change.
        AudioDriverSlotByFamily(kFamilyAsio)->driver = &lead;
        AudioDriverChainRebuild();
        app::AlertTestReset();
    }
    void TearDown() override {
        SyncCheckHooksOf() = SyncCheckHooks{};
        for (int f : {kFamilyAsio, kFamilyDs2416}) {
            AudioDriverSlotByFamily(f)->driver = nullptr;
            AudioDriverSlotByFamily(f)->sync_offset = 0;
            AudioDriverSlotByFamily(f)->slot_flags = 0;
            AudioChain().sync_modes[f] = 0;
        }
        AudioDriverChainRebuild();
        AudioRates().measured = kDefaultSampleRate;
        AudioRates().ratio = kRateRatioUnit;
        AudioDrivers().sample_rate = kDefaultSampleRate;
        app::AlertTestReset();
    }
    // Runs the check every 10 ms for `ms` milliseconds, or until an alert is shown.
    void Run(int64_t ms) {
        for (const int64_t end = w.now + ms; w.now < end; w.now += 10) {
            AudioSyncCheck();
            // Returns without advancing the time, so the world stays at the moment the alert
            // appeared.
            if (!app::AlertTestLog().empty()) return;
        }
    }
    SteeredDriver lead, second;
};

TEST_F(SyncCheckTest, SteadyAudioKeepsTheSongUntouched) {
    Run(5000);
    EXPECT_EQ(w.nudges, 0);
    EXPECT_EQ(SyncCheck().status, 0);
    EXPECT_TRUE(app::AlertTestLog().empty());
    EXPECT_EQ(AudioRates().measured.load(), kDefaultSampleRate);
}

TEST_F(SyncCheckTest, APersistentDriftIsMeasuredAndOffered) {
    struct Case {
        int32_t real;
        bool accept_offered;
    } cases[] = {{44900, true}, {48500, false}};
    for (const Case& c : cases) {
        // Each case gets a fresh world, in addition to the fixture's own SetUp and TearDown around
        // the whole test.
        SetUp();
        w.real_rate = c.real;
        // The answer is queued first because the alert comes up inside the check. Answer 2 stands
        // for the button at index 1, "Accept".
        app::AlertTestAnswers({2});
        Run(120000);
        ASSERT_EQ(app::AlertTestLog().size(), 1u) << c.real;
        const app::ParsedAlert& a = app::AlertTestLog()[0];
        EXPECT_EQ(a.lines.at(2), "Sample Rate " + std::to_string(c.real) + " recognized.") << c.real;
        EXPECT_EQ(a.buttons.size(), c.accept_offered ? 2u : 1u) << c.real;
        if (c.accept_offered) {
            EXPECT_EQ(a.buttons.at(1), "Accept");
            EXPECT_TRUE(w.stopped);
            EXPECT_EQ(AudioRates().measured.load(), c.real);
            EXPECT_EQ(SyncCheck().alert_budget, 4);
        } else {
            EXPECT_EQ(a.lines.at(3), "Check conflict between Mizar Obsidian and external device.");
            EXPECT_FALSE(w.stopped);
            EXPECT_EQ(AudioRates().measured.load(), kDefaultSampleRate);
        }
        // The audio runs faster than nominal in both cases, so the corrections have to move the
        // song clock forward.
        EXPECT_GT(w.nudges, 0) << "the song clock was nudged towards the audio";
        TearDown();
    }
}

TEST_F(SyncCheckTest, WithTheAlertsUsedUpARateIsAppliedQuietly) {
    w.real_rate = 44900;
    // Without alerts left, the rate is taken over with no question and the transport keeps
    // running, unlike the accepted offer above, which stops it.
    SyncCheck().alert_budget = 0;
    Run(120000);
    EXPECT_TRUE(app::AlertTestLog().empty());
    EXPECT_FALSE(w.stopped);
    EXPECT_EQ(AudioRates().measured.load(), 44900);
    EXPECT_EQ(SyncCheck().current_rate, 44900);
}

TEST_F(SyncCheckTest, OtherFamiliesKeepOffsetsUnlessFreeRunning) {
    second.extra = w.offset_b;
    AudioDriverSlotByFamily(kFamilyDs2416)->driver = &second;
    AudioDriverChainRebuild();
    // In mode 3 the slot's offset settles on the second driver's lead of 1000 samples, give or
    // take 2. Changing to mode 4 brings it back to 0.
    AudioChain().sync_modes[kFamilyDs2416] = 3;
    Run(6000);
    EXPECT_NEAR(AudioDriverSlotByFamily(kFamilyDs2416)->sync_offset, 1000, 2);
    AudioChain().sync_modes[kFamilyDs2416] = 4;
    Run(2000);
    EXPECT_EQ(AudioDriverSlotByFamily(kFamilyDs2416)->sync_offset, 0);
}

TEST_F(SyncCheckTest, AReferenceLaterThanTheClockResetsInsteadOfMeasuring) {
    w.real_rate = 48500;
    // Just before the drift passes the measuring threshold.
    while (!(SyncCheck().sign_run >= 19 && std::abs(SyncCheck().last_difference) > 256 * 256 - 5000) &&
           w.now < 60000) {
        AudioSyncCheck();
        w.now += 10;
    }
    ASSERT_LT(w.now, 60000);
    ASSERT_TRUE(app::AlertTestLog().empty());
    // The reference lies 1000 ms ahead and only 300 ms are run, so the elapsed time stays negative
    // throughout.
    SyncCheck().reference_time = w.now + 1000; // taken before the clock went back
    Run(300);
    EXPECT_TRUE(app::AlertTestLog().empty()) << "no rate from a negative time";
    EXPECT_EQ(SyncCheck().status, -1);
    EXPECT_EQ(SyncCheck().sign_run, 0);
}

TEST_F(SyncCheckTest, RatesFollowTheSongAndPitchGoesThroughRateOffsets) {
    AudioDriverSlot* s = AudioDriverSlotByFamily(kFamilyAsio);
    s->slot_flags = kSlotRateOffsets;
    w.sync_flags = 0x08;
    s->wanted_rate = 50000; // more than 10 % off the song's 44,100
    AudioRatesFollow();
    EXPECT_EQ(s->wanted_rate, 44100);
    EXPECT_EQ(lead.offsets, std::vector<int32_t>{0});
    // 400 off 44,100 is about 0.9 %, within the limit, so the wanted rate stands and the
    // difference reaches the driver as an offset.
    s->wanted_rate = 44500;
    AudioRatesFollow();
    EXPECT_EQ(lead.offsets.back(), 400);
    lead.offsets.clear();
    // A semitone up: the offset the rate of 2^(1/12) x 44,100 needs.
    const int32_t semitone = int32_t(std::lround(std::pow(2.0, 1.0 / 12.0) * 0x40000000));
    // The result is a bit mask of the families that followed, one bit per family number.
    EXPECT_EQ(AudioDriversApplyPitch(semitone), int32_t(1u << kFamilyAsio));
    EXPECT_EQ(lead.offsets.back(), 2622);
    EXPECT_EQ(AudioDriversApplyPitch(AudioDriversPitchFactor()), int32_t(1u << kFamilyAsio));
    EXPECT_EQ(lead.offsets.back(), 0);
    s->slot_flags = 0;
    EXPECT_EQ(AudioDriversApplyPitch(semitone), 0) << "no family can follow";
    // One percent of 44,100 is 441, and the limit itself still counts as within.
    EXPECT_TRUE(AudioRateWithin(44100, 44100 + 441, 1));
    EXPECT_FALSE(AudioRateWithin(44100, 44100 + 442, 1));
    EXPECT_EQ(AudioSyncMasterFamily(), kFamilyAsio);
}

} // namespace
} // namespace mizar::audio
