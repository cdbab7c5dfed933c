// The pitch shifter: shift ratios measured by spectral peak, filter placement, the unshifted delay,
// the inverse stereo link, the period-locked window and its limit on long periods.
#include "kernel_harness.h"
#include "plugins/effectdsp/pitch_shifter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

// Runs the pitch shifter kernel on generated signals and checks both its output and its public
// fields. A Shift holds one parameter set, Configured hands it to a kernel, and a signal is then
// run through, so a kernel must be configured before it is run or inspected. PeakHz turns output
// into a pitch; its callers start at sample 16384 of 32768 to leave out the start-up.
constexpr float kRate = 44100.0f;

// The frequency of the strongest component of s[from, from + n), Hann-windowed, to about 0.1 Hz.
double PeakHz(const Signal& s, int32_t from, int32_t n, float rate) {
    std::vector<double> x(static_cast<size_t>(n), 0.0);
    for (int32_t i = 0; i < n; ++i)
        x[size_t(i)] = (0.5 - 0.5 * std::cos(2.0 * M_PI * i / n)) * s[size_t(from + i)];
    // Squared magnitude of the correlation with one complex sinusoid at hz. It is not normalised,
    // so values compare only between calls on the same x.
    auto power = [&](double hz) {
        // A rotating phasor keeps trigonometry out of the inner loop.
        const double w = 2.0 * M_PI * hz / rate, cr = std::cos(w), ci = std::sin(w);
        double re = 0, im = 0, pr = 1, pi = 0;
        for (int32_t i = 0; i < n; ++i) {
            re += x[size_t(i)] * pr;
            im += x[size_t(i)] * pi;
            // t keeps the new real part aside, because the next line still needs the old pr.
            const double t = pr * cr - pi * ci;
            pi = pr * ci + pi * cr;
            pr = t;
        }
        return re * re + im * im;
    };
    double best = 0, bestHz = 0;
    // Half-bin steps, about 2.7 Hz for n = 8192, are much narrower than the Hann main lobe of four
    // bins, so the scan cannot step over a lone peak between 40 and 4000 Hz.
    for (double hz = 40; hz < 4000; hz += rate / n / 2) {
        const double p = power(hz);
        if (p > best) best = p, bestHz = hz;
    }
    for (double step = rate / n / 4; step > 0.05; step /= 2) {
        const double up = power(bestHz + step), down = power(bestHz - step);
        if (up > best) best = up, bestHz += step;
        else if (down > best) best = down, bestHz -= step;
    }
    return bestHz;
}

struct Shift {
    float mix = 100, semitones = 0, cents = 0, delay = 30, crossfade = 50, mode = 0, link = 0;
};

PitchShifterKernel& Configured(PitchShifterKernel& k, const Shift& p, int32_t channels = 1) {
    EXPECT_EQ(k.PitchShifterKernelConfigure(channels, channels, kRate), 0);
    k.PitchShifterKernelSetParams(p.mix, p.semitones, p.cents, p.delay, p.crossfade, p.mode, p.link, kRate);
    return k;
}

TEST(PitchShifter, ShiftRatiosAndFilterPlacement) {
    // The ratio is 2^(semitones / 12), so 7 semitones take 440 Hz to about 659 Hz. An upward shift
    // is expected to use the filter before the shifter, a downward one the filter after it.
    struct Case {
        float semitones;
        double ratio;
        bool pre;
    } cases[] = {{7, 1.4983, true}, {-12, 0.5, false}, {3, 1.1892, true}};
    for (const Case& c : cases) {
        for (float mode : {0.0f, 1.0f}) {
            PitchShifterKernel k;
            Shift p;
            p.semitones = c.semitones;
            p.mode = mode;
            Configured(k, p);
            EXPECT_NEAR(k.delta + 1.0, c.ratio, 1e-4);
            EXPECT_EQ(k.preFilter != 0, c.pre);
            EXPECT_EQ(k.postFilter != 0, !c.pre);
            const Signal out = RunMono(k, Sine(32768, 440, kRate, 0.5f));
            EXPECT_NEAR(PeakHz(out, 16384, 8192, kRate) / 440.0, c.ratio, 0.01) << c.semitones << " " << mode;
        }
    }
}

TEST(PitchShifter, NoShiftIsAPureDelayOfTheWriteLead) {
    PitchShifterKernel wet, plain;
    Shift p;
    Configured(wet, p);
    p.mix = 0;
    Configured(plain, p);
    const Signal in = Noise(20000, 4, 0.5f);
    const Signal a = RunMono(wet, in), b = RunMono(plain, in);
    const int32_t lead = int32_t(wet.writeLead);
    // 1323 + 661.5 + 10 = 1994.5, cut to 1994 samples: 30 ms of delay, 50 percent of that again
    // for the crossfade, and a margin of 10.
    EXPECT_EQ(lead, int32_t(30 * 44.1f + 30 * 50 * 44100 * 0.0000100000007f + 10));
    // The reference is the output at mix 0, not the input, and the match is exact: a delay by
    // whole samples needs no interpolation.
    for (int32_t n = 0; n + lead < int32_t(a.size()); ++n)
        ASSERT_EQ(a[size_t(n + lead)], b[size_t(n)]) << n;
    EXPECT_EQ(wet.channels[0].active, 0);
    EXPECT_EQ(wet.channels[0].fade, 0.0f);
}

TEST(PitchShifter, InverseLinkShiftsTheChannelsApart) {
    PitchShifterKernel k;
    Shift p;
    p.semitones = 5;
    p.link = 1;
    Configured(k, p, 2);
    const Signal in = Sine(32768, 440, kRate, 0.5f);
    const auto out = RunKernel(k, {in, in});
    const double r = std::pow(2.0, 5.0 / 12.0);
    EXPECT_NEAR(PeakHz(out[0], 16384, 8192, kRate), 440 * r, 4.0);
    EXPECT_NEAR(PeakHz(out[1], 16384, 8192, kRate), 440 / r, 3.0);
}

TEST(PitchShifter, WindowLocksToThePeriodAndSilenceKeepsTheNominal) {
    PitchShifterKernel k;
    Shift p;
    p.semitones = 2;
    p.mode = 1;
    Configured(k, p);
    RunMono(k, Sine(22050, kRate / 200.0f, kRate, 0.5f));
    EXPECT_NEAR(k.PitchShifterKernelWindow(0), 200.0f, 1.0f);

    for (float mode : {0.0f, 1.0f}) {
        PitchShifterKernel quiet;
        p.mode = mode;
        Configured(quiet, p);
        RunMono(quiet, Constant(22050, 0.0f));
        EXPECT_EQ(quiet.PitchShifterKernelWindow(0), quiet.nominalWindow);
        EXPECT_EQ(quiet.channels[0].sign, 1.0f);
    }
}

TEST(PitchShifter, LongPeriodsOnDownwardShiftsStayInsideTheLine) {
    PitchShifterKernel k;
    Shift p;
    p.semitones = -12;
    p.mode = 1;
    p.delay = 80;
    p.crossfade = 100;
    Configured(k, p);
    const Signal out = RunMono(k, Sine(60000, 2.0f, kRate, 0.9f));
    EXPECT_TRUE(AllFinite(out));
    // The 2 Hz input has a period of 22050 samples, far beyond the 80 ms setting of 3528. Window
    // and write lead together must still fit the delay line.
    EXPECT_LE(k.PitchShifterKernelWindow(0) + k.writeLead, float(k.lineLength));
    EXPECT_LT(Peak(out), 2.0f);
}

} // namespace
