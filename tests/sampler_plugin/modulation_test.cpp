/*
 * Renders short notes through the sampler plugin and measures the level, pitch or tone content of
 * the output to check slot routings, sample start and zone cross-fades. A measurement restarts
 * playback, places its events relative to position_ and usually ends with controller 123, all
 * notes off, so that the note does not ring into the next one. The cross-fade fixture builds on
 * the modulation fixture and adds an instrument with two zones of different pitch. The last test
 * calls the LFO functions directly and renders nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render_fixture.h"

namespace {

using namespace sampler_test;

class SamplerModulationTest : public SamplerRenderTest {
protected:
    void Slot(int32_t k, int32_t offset, int32_t value) {
        ASSERT_EQ(plugin_->SetParameterValue(SamplerSlotIndex(k) + offset, value), 0);
    }
    // Slot 3 routes `source` to `destination` with `amount`.
    void Route(int32_t destination, int32_t source, int32_t amount) {
        Slot(3, kSlotDestination, destination);
        Slot(3, kSlotSource, source);
        Slot(3, kSlotAmount, amount);
    }
    // The rendered level of key 60 at velocity 127 after `before`, both channels.
    std::pair<double, double> Level(std::vector<Event> before) {
        // Event times count from position_, so it is read after Restart. A time of 0 in `before`
        // lands one frame ahead of the note-on, so the controller or pressure value already stands
        // when the note starts.
        Restart();
        std::vector<float> right;
        for (Event& e : before)
            e.time += position_;
        before.push_back({position_ + 1, 0x90, 60, 127});
        const auto left = Render(before, 12, &right);
        Render({{position_, 0xB0, 123, 0}}, 1);
        return {Rms(left, 2048, 10240), Rms(right, 2048, 10240)};
    }
};

TEST_F(SamplerModulationTest, ModWheelBringsInTheVibrato) {
    plugin_->SetParameterValue(kParLfo1Rate, 71); // 1 Hz
    // Slot 2 by default: LFO 1 to Pitch, its amount growing with the wheel to Amount 2 Via.
    const int32_t depth = plugin_->derived().routings.routing[19].amount;
    // With a depth above 20, the smallest swing that passes at full wheel is 17 cents (0.85 * 20),
    // well clear of the 2 cents allowed at wheel 0.
    ASSERT_GT(depth, 20);
    auto swing = [&](int wheel) {
        Restart();
        const auto out = Render({{position_, 0xB0, 1, uint8_t(wheel)}, {position_ + 1, 0x90, 60, 127}}, 60);
        Render({{position_, 0xB0, 123, 0}}, 1);
        double lo = 1e9, hi = -1e9;
        // A window of 960 frames is a small part of the 1 Hz cycle, so the pitch hardly moves
        // inside it and the extremes are not averaged away.
        for (size_t w = 4800; w + 960 <= out.size(); w += 480) {
            const double c = Cents(Frequency(out, w, w + 960));
            lo = std::min(lo, c);
            hi = std::max(hi, c);
        }
        // Half the span and the midpoint. At a depth of 100, a swing from -100 to 100 gives 100
        // and 0; a one-sided swing from 0 to 100 would give 50 and 50 and fail both checks.
        return std::pair{(hi - lo) / 2, (hi + lo) / 2};
    };
    EXPECT_LT(swing(0).first, 2.0) << "no wheel, no vibrato";
    const auto [amplitude, centre] = swing(127);
    EXPECT_NEAR(amplitude, depth, 0.15 * depth) << "the LFO swings both ways by the slot's amount";
    EXPECT_NEAR(centre, 0.0, 0.15 * depth);
}

TEST_F(SamplerModulationTest, SlotsReachVolumePanAndRelativeVolume) {
    // The reference is taken before slot 3 is routed, and the dB figures in the table are changes
    // from it: -5.95 is a gain of about 64/127, -41.94 about 0.008.
    const auto [base_left, base_right] = Level({});
    struct Case {
        const char* what;
        int32_t destination, source, amount;
        std::vector<Event> before;
        double left_db, right_db;
    } cases[] = {
        {"channel pressure 127 to Volume 50 %", 10, -7, 500, {{0, 0xD0, 127, 0}}, -5.95, -5.95},
        {"poly pressure 127 to Volume 50 %", 10, -7, 500, {{0, 0xA0, 60, 127}}, -5.95, -5.95},
        {"no pressure leaves the level", 10, -7, 500, {}, 0.0, 0.0},
        {"LFO 2 at DC to Volume 100 %", 10, -11, 1000, {}, -41.94, -41.94},
        {"Maximum to Relative Volume -12 dB", 12, -16, -250, {}, -12.0, -12.0},
        {"auto adjust: controller 7 at 0 is -12 dB", 13, 7, 250, {}, -12.0, -12.0},
        {"auto adjust: controller 7 at 127 is 0 dB", 13, 7, 250, {{0, 0xB0, 7, 127}}, 0.0, 0.0},
        {"Maximum to Pan right", 11, -16, 1000, {}, -35.92, 0.0},
        {"bypassed slot", 10, -16, 1000, {}, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        // Slot 3 would otherwise keep what the case before had set.
        plugin_->ResetParameters(false);
        Route(c.destination, c.source, c.amount);
        // The bypass hangs on the exact text of the case, so renaming the case drops it. The full
        // amount makes a route that is still active show as a large drop.
        if (std::string(c.what) == "bypassed slot") Slot(3, kSlotBypass, 1);
        const auto [l, r] = Level(c.before);
        EXPECT_NEAR(Db(l, base_left), c.left_db, 0.1) << c.what;
        EXPECT_NEAR(Db(r, base_right), c.right_db, 0.1) << c.what;
    }
}

TEST_F(SamplerModulationTest, SampleStartSkipsIntoTheSample) {
    // A ramp: each frame's value tells where playing began.
    constexpr int kFrames = 96000;
    std::vector<float> ramp(kFrames);
    for (int i = 0; i < kFrames; ++i)
        ramp[size_t(i)] = float(i) / kFrames;
    SamplerInstrument* in = NewInstrument();
    AddZone(in, AddSample(in, ramp));
    Use(in);
    auto play = [&]() {
        Restart();
        const auto out = Render({{position_, 0x90, 60, 127}}, 2);
        Render({{position_, 0xB0, 123, 0}}, 1);
        return out;
    };
    const auto plain = play();
    // One frame of the ramp changes the output by this much, with the plugin's gain included.
    // Dividing a level difference by it gives a distance in frames.
    const double slope = plain[1001] - plain[1000];
    ASSERT_GT(slope, 0.0);
    // Amount 50 % is the cube curve (63/127)^3 of the frames, at 127/128 of Maximum.
    Route(4, -16, 500);
    const auto moved = play();
    // About 0.12207 * 0.99219 * 96000 = 11627 frames.
    const double expected = std::pow(63.0 / 127.0, 3) * 127.0 / 128.0 * kFrames;
    EXPECT_NEAR((moved[1000] - plain[1000]) / slope, expected, 3.0);
    // Full amount keeps the last 64 frames.
    Route(4, -16, 1000);
    const auto last = play();
    // A skip of 95232 frames (0.992 * 96000) leaves 768, so frame 1000 would lie past the end;
    // frame 10 is compared instead.
    EXPECT_NEAR((last[10] - plain[10]) / slope, 0.992 * kFrames, 0.002 * kFrames);
}

// Two zones: A (261.6 Hz) on velocities 0..63, B (392 Hz) on 64..127.
class SamplerCrossFadeTest : public SamplerModulationTest {
protected:
    void SetUp() override {
        SamplerModulationTest::SetUp();
        SamplerInstrument* in = NewInstrument();
        // Both zones sound on key 60 but hold different tones, so Parts can read each zone's share
        // from its frequency.
        SamplerZone* a = AddZone(in, AddSample(in, Sine(kKey60, kRate * 2)));
        SamplerZone* b = AddZone(in, AddSample(in, Sine(392.0, kRate * 2)));
        for (auto [z, lo, hi] : {std::tuple{a, 0, 63}, {b, 64, 127}}) {
            z->set_u8(zone::kFlags, zone::kVelocityRange);
            z->set_u8(zone::kVelLow, uint8_t(lo));
            z->set_u8(zone::kVelHigh, uint8_t(hi));
        }
        Use(in);
    }
    std::pair<double, double> Parts(const std::vector<float>& out, size_t from) {
        return {Amplitude(out, from, from + 9600, kKey60), Amplitude(out, from, from + 9600, 392.0)};
    }
};

TEST_F(SamplerCrossFadeTest, VelocityFadesBetweenNeighbouringZones) {
    // Type 1 gives (width - distance) / (width + 1), with the distance counted from the zone's
    // range. Velocity 64 is 1 above A, hence 19/21; 50 is 14 below B, hence 6/21; 90 is 27 above
    // A, past the width, hence 0. Type 0 takes 19/21 along a 48 dB scale: 43.43 - 48 = -4.57 dB, a
    // gain of 0.59. Type 2 bends it to 456/476, about 0.96.
    struct Case {
        int width, type, velocity;
        double a, b; // gains
    } cases[] = {
        {0, 1, 64, 0.0, 1.0},
        {20, 1, 64, 19.0 / 21, 1.0},
        {20, 0, 64, std::pow(10.0, (48.0 * 19 / 21 - 48) / 20), 1.0},
        {20, 2, 64, 24.0 * 19 / (210 + 14 * 19), 1.0},
        {20, 1, 90, 0.0, 1.0},
        {20, 1, 50, 1.0, 6.0 / 21},
    };
    for (const Case& c : cases) {
        plugin_->SetParameterValue(kParVelXFade, c.width);
        plugin_->SetParameterValue(kParXFadeType, c.type);
        Restart();
        const auto out = Render({{position_, 0x90, 60, uint8_t(c.velocity)}}, 16);
        Render({{position_, 0xB0, 123, 0}}, 1);
        // Where both zones sound, only their ratio is checked, since a gain common to both cancels
        // out.
        const auto [a, b] = Parts(out, 4800);
        const std::string what =
            std::to_string(c.width) + " " + std::to_string(c.type) + " " + std::to_string(c.velocity);
        // A rectangular window leaks the other tone at about -50 dB.
        if (c.a == 0.0)
            EXPECT_LT(a, 1e-2 * b) << what;
        else if (c.b == 0.0)
            EXPECT_LT(b, 1e-2 * a) << what;
        else
            EXPECT_NEAR(a / b, c.a / c.b, 0.01 * c.a / c.b) << what;
    }
}

TEST_F(SamplerCrossFadeTest, ControllerSelectFadesDuringTheNote) {
    plugin_->SetParameterValue(kParVelXFade, 20);
    plugin_->SetParameterValue(kParXFadeType, 1);
    Slot(1, kSlotSource, 1); // sample select by the wheel: every zone starts, the fade follows it
    Slot(2, kSlotBypass, 1); // and no vibrato from the wheel
    Restart();
    const auto out = Render(
        {{position_, 0xB0, 1, 30}, {position_ + 1, 0x90, 60, 127}, {position_ + 20000, 0xB0, 1, 64}}, 40);
    // This window ends at frame 14400, before the wheel moves at 20000; the second one starts at
    // 24000. Velocity 127 lies in B's range, so hearing A here shows that the wheel selects the
    // zone.
    const auto [a1, b1] = Parts(out, 4800);
    EXPECT_GT(a1, 0.1);
    EXPECT_LT(b1, 1e-2 * a1) << "wheel 30 lies below B's widened range";
    const auto [a2, b2] = Parts(out, 24000);
    EXPECT_NEAR(a2 / b2, 19.0 / 21, 0.01) << "wheel 64: B fully, A faded";
}

TEST(SamplerLfo, WaveformsSpanTheirRanges) {
    struct Case {
        int waveform;
        int lo, hi;
    } cases[] = {{0, -1000, 1000}, {1, -1000, 0}, {2, 0, 1000},
                 {3, 0, 1000},     {4, -1000, 0}, {5, -1000, 1000}};
    for (const Case& c : cases) {
        SamplerLfo lfo;
        uint32_t seed = 1;
        int lo = 1 << 30, hi = -(1 << 30);
        for (int i = 0; i < 400; ++i) {
            const int v = SamplerLfoStep(lfo, 1000, c.waveform, 10, seed);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        EXPECT_GE(lo, c.lo) << c.waveform;
        EXPECT_LE(hi, c.hi) << c.waveform;
        // Waveform 5 is held to its bounds only; the others must also cover more than 900, so an
        // output stuck at one level fails.
        if (c.waveform != 5) {
            EXPECT_GT(hi - lo, 900) << c.waveform;
        }
    }
    // DC: every routing sees 127; a triangle at its peak 127, at its trough 0.
    EXPECT_EQ(SamplerLfoRoutingValue(0, 0), 127);
    EXPECT_EQ(SamplerLfoRoutingValue(1000, 1000), 127);
    EXPECT_EQ(SamplerLfoRoutingValue(-1000, 1000), 0);
    // Rate modulation: -50 doubles the period, +100 halves it, +200 quarters it.
    EXPECT_EQ(SamplerLfoModulatedPeriod(1000, -50), 2000);
    EXPECT_EQ(SamplerLfoModulatedPeriod(1000, 100), 500);
    EXPECT_EQ(SamplerLfoModulatedPeriod(1000, 200), 250);
    // Time: 2^t, piecewise linear below 0.
    EXPECT_DOUBLE_EQ(SamplerTimeFactor(-1.0), 0.5);
    // -1.5 lies halfway between 2^-1 = 0.5 and 2^-2 = 0.25, hence 0.375. Likewise 0.5 lies halfway
    // between 1 and 2 and gives 1.5, not 1.414.
    EXPECT_DOUBLE_EQ(SamplerTimeFactor(-1.5), 0.375);
    EXPECT_DOUBLE_EQ(SamplerTimeFactor(0.5), 1.5);
}

} // namespace
