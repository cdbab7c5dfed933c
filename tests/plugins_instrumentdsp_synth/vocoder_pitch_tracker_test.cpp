// The vocoder's pitch tracker on tones made by sox: settling, following a sweep, quantizing to a
// scale, rejecting close peaks, gliding, and a block clock that wraps.
#include "plugins/instrumentdsp/vocoder/pitch_tracker.h"
#include "synth_render.h"
#include "testsupport/testsupport.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::synthtest;

namespace {

constexpr float kRate = 44100.0f;
constexpr int32_t kBlock = 64;

// One channel of 32-bit floats from sox's synth effect, e.g. {"1", "sine", "100"}.
std::vector<float> SoxTone(const std::vector<std::string>& synth) {
    mizar::test::TempDir dir;
    const std::string path = dir.file("tone.raw");
    std::vector<std::string> args{"sox", "-n", "-r", "44100", "-c", "1",    "-e", "floating-point",
                                  "-b",  "32", "-t", "raw",   path, "synth"};
    args.insert(args.end(), synth.begin(), synth.end());
    args.insert(args.end(), {"vol", "0.5"});
    if (mizar::test::RunChild(args).status != 0) return {};
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    std::vector<float> x(size_t(f.tellg()) / sizeof(float));
    f.seekg(0);
    f.read(reinterpret_cast<char*>(x.data()), std::streamsize(x.size() * sizeof(float)));
    return x;
}

struct TrackerRig {
    TrackerRig() : e(MakeEngine(kRate, kBlock)), tracker(&e) {
        tracker.SetInput(0, in.data());
        tracker.SetOutput(0, out.data());
        tracker.Prepare();
    }

    // Tracks x block by block; answers the output, one value per input sample.
    std::vector<float> Track(const std::vector<float>& x) {
        std::vector<float> y;
        for (size_t s = 0; s + kBlock <= x.size(); s += kBlock) {
            std::copy(x.begin() + long(s), x.begin() + long(s + kBlock), in.begin());
            tracker.Process();
            e.piecePosition = int32_t(uint32_t(e.piecePosition) + uint32_t(kBlock));
            y.insert(y.end(), out.begin(), out.end());
        }
        return y;
    }

    DspAlgorithm e;
    VocoderPitchTracker tracker;
    std::vector<float> in = std::vector<float>(kBlock), out = std::vector<float>(kBlock);
};

double Hz(float cycles_per_sample) {
    return double(cycles_per_sample) * kRate;
}

// The largest distance in cents of y[from .. to) from hz.
double WorstCents(const std::vector<float>& y, size_t from, size_t to, double hz) {
    double worst = 0.0;
    for (size_t i = from; i < to && i < y.size(); ++i)
        worst = std::max(worst, std::fabs(Cents(Hz(y[i]), hz)));
    return worst;
}

} // namespace

TEST(VocoderPitchTracker, ASoxToneSettlesAndASweepIsFollowed) {
    std::vector<float> x = SoxTone({"1", "sine", "100"});
    ASSERT_EQ(x.size(), 44100u);
    const std::vector<float> sweep = SoxTone({"1", "sine", "100/200"}), high = SoxTone({"1", "sine", "200"});
    x.insert(x.end(), sweep.begin(), sweep.end());
    x.insert(x.end(), high.begin(), high.end());
    TrackerRig rig;
    const std::vector<float> y = rig.Track(x);
    // Within a few periods of the start, and from there on within a few cents.
    EXPECT_LT(WorstCents(y, 2205, 44100, 100.0), 3.0);
    EXPECT_NEAR(y[40000], 100.0f / 44100.0f, 2e-7f);
    // Along the sweep the estimate follows 100 x 2^t within the lag of a period or two.
    for (double t : {0.25, 0.5, 0.75}) {
        const size_t i = size_t((1.0 + t) * kRate);
        EXPECT_LT(std::fabs(Cents(Hz(y[i]), 100.0 * std::pow(2.0, t))), 25.0) << t;
    }
    EXPECT_LT(WorstCents(y, size_t(2.1 * kRate), y.size(), 200.0), 3.0);
}

TEST(VocoderPitchTracker, QuantizingPullsTowardsTheNearestEnabledNote) {
    struct Case {
        double input, strength, expected;
    };
    // C, E and G at A = 440: 340 Hz goes to E (329.63), 450 Hz to C (523.25; G at 392 is farther).
    const Case cases[] = {
        {340.0, 1.0, 329.63}, {340.0, 0.5, 334.81}, {450.0, 1.0, 523.25}, {450.0, 0.0, 450.0}};
    for (const Case& c : cases) {
        TrackerRig rig;
        rig.tracker.VocoderPitchTrackerSetMaxFrequency(1000.0f);
        rig.tracker.VocoderPitchTrackerSetReferencePitch(440.0f);
        for (int pc : {0, 4, 7})
            rig.tracker.VocoderPitchTrackerSetNoteEnabled(pc, true);
        rig.tracker.VocoderPitchTrackerSetQuantizeStrength(float(c.strength));
        const std::vector<float> y = rig.Track(SoxTone({"0.5", "sine", std::to_string(c.input)}));
        EXPECT_NEAR(Hz(y.back()), c.expected, 0.1) << c.input << " at " << c.strength;
    }
    // Until a table is set, quantizing has nothing to pull towards.
    TrackerRig bare;
    bare.tracker.VocoderPitchTrackerSetQuantizeStrength(1.0f);
    for (int pc = 0; pc < 12; ++pc)
        bare.tracker.VocoderPitchTrackerSetNoteEnabled(pc, true);
    EXPECT_NEAR(Hz(bare.Track(SoxTone({"0.5", "sine", "340"})).back()), 340.0, 0.1);
}

TEST(VocoderPitchTracker, AClosePeakIsRejectedButBecomesTheNextReference) {
    TrackerRig rig;
    ASSERT_TRUE(rig.tracker.VocoderPitchTrackerSetMaxFrequency(100.0f)); // periods under 441 refused
    std::vector<float> x(4096, 0.0f);
    // Each click outgrows the threshold the one before left behind.
    x[1000] = 0.25f;
    x[1600] = 0.5f; // 600 on: accepted
    x[1900] = 1.0f; // 300 on: too close
    x[2400] = 2.0f; // 500 after the rejected one, 800 after the accepted one
    const std::vector<float> y = rig.Track(x);
    EXPECT_NEAR(1.0 / double(y[1800]), 600.0, 0.5);
    EXPECT_NEAR(1.0 / double(y[2300]), 600.0, 0.5); // unchanged by the rejected click
    EXPECT_NEAR(1.0 / double(y[3000]), 500.0, 0.5);
    // Glide 0: the output is the estimate itself.
    EXPECT_NEAR(y.back(), rig.tracker.estimate, 1e-9f);
}

TEST(VocoderPitchTracker, SilenceGlidesToTheLastEstimateAndResetReturnsToZero) {
    const std::vector<float> tone = SoxTone({"0.5", "sine", "100"});
    TrackerRig rig;
    rig.tracker.VocoderPitchTrackerSetGlide(30.0f);
    const std::vector<float> rise = rig.Track(tone);
    EXPECT_NEAR(Hz(rig.tracker.estimate), 100.0, 0.05);
    EXPECT_LT(rise[1500], 0.9f * rig.tracker.estimate); // 30 ms to one tenth of the distance
    rig.Track(std::vector<float>(4410, 0.0f));          // the low-pass rings out
    const float last = rig.tracker.estimate;
    const int64_t peak = rig.tracker.lastPeakTime;
    const std::vector<float> quiet = rig.Track(std::vector<float>(22050, 0.0f));
    EXPECT_EQ(rig.tracker.lastPeakTime, peak); // silence arms no peak
    EXPECT_EQ(rig.tracker.estimate, last);
    EXPECT_NEAR(quiet.back(), last, 1e-7f);
    rig.tracker.Reset();
    EXPECT_NEAR(rig.Track(std::vector<float>(4410, 0.0f)).back(), 0.0f, 1e-8f);
}

TEST(VocoderPitchTracker, ANonPositiveMaximumIsRefused) {
    TrackerRig rig;
    const float before = rig.tracker.maxFrequency, recovery = rig.tracker.recoveryCoefficient;
    for (float hz : {0.0f, -100.0f, NAN}) {
        EXPECT_FALSE(rig.tracker.VocoderPitchTrackerSetMaxFrequency(hz));
        EXPECT_EQ(rig.tracker.maxFrequency, before);
        EXPECT_EQ(rig.tracker.recoveryCoefficient, recovery);
    }
    EXPECT_TRUE(rig.tracker.VocoderPitchTrackerSetMaxFrequency(200.0f));
    EXPECT_FLOAT_EQ(rig.tracker.maxFrequency, 200.0f / kRate);
}

TEST(VocoderPitchTracker, TheBlockClockWrapsWithoutABadPeriod) {
    TrackerRig rig;
    rig.e.piecePosition = INT32_MAX - 20000; // wraps about half a second in
    const std::vector<float> y = rig.Track(SoxTone({"1", "sine", "100"}));
    EXPECT_LT(WorstCents(y, 4410, y.size(), 100.0), 3.0);
}
