// The second-order shelves and the pass filters measured on test signals: shelf gains and clamps,
// slopes and -3 dB points of every order, the corner correction, glides and the unchanged test.
#include "kernel_harness.h"
#include "plugins/effectdsp/pass_filters.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

// Measures second-order shelves and pass filters on synthetic signals and compares three views of
// a kernel: the audio it puts out, the curve it reports, and the coefficients and glide counter it
// holds. Small helpers build a kernel with Configure followed by SetParams, take its settled level
// at DC or Nyquist, and read its curve at one frequency. Configure has to come first because it
// drops earlier settings. Tests that need a running glide set blockPosition to a non-zero value
// between two sets, since at position 0 a change lands at once.
constexpr float kRate = 44100.0f;

// The glide argument is 0 and the kernel is new, so the coefficients are already on target when
// the caller reads glide.current or runs audio.
std::unique_ptr<SecondOrderShelf> Shelf(bool high, float f, float db, float slope = 1.0f, float rate = kRate) {
    std::unique_ptr<SecondOrderShelf> k;
    if (high)
        k = std::make_unique<HighShelf2Kernel>();
    else
        k = std::make_unique<LowShelf2Kernel>();
    k->Configure(1, 1);
    k->SetParams(f, db, slope, 0, rate);
    return k;
}

std::unique_ptr<PassFilterKernel> Pass(bool high, float f, float order, float rate = kRate) {
    std::unique_ptr<PassFilterKernel> k;
    if (high)
        k = std::make_unique<HighPassKernel>();
    else
        k = std::make_unique<LowPassKernel>();
    k->Configure(1, 1);
    k->SetParams(f, order, 10, rate);
    return k;
}

// Settled gain in dB of a constant (DC) or of the alternating signal at the Nyquist frequency.
float EdgeDb(AudioProcessor& k, bool nyquist) {
    // A constant and an alternating signal of the same size both have an RMS of 0.25, so one
    // divisor serves both ends of the spectrum.
    Signal in = Constant(44100, 0.25f);
    if (nyquist)
        for (size_t i = 1; i < in.size(); i += 2)
            in[i] = -0.25f;
    return Db(Rms(RunMono(k, in), 40000) / 0.25f);
}

// The kernel's own response in dB at one frequency (a fresh cache each time).
template <class K> float CurveDb(K& k, double hz) {
    // The angle is worked out for kRate, so a kernel passed in must have been set for that rate
    // too; otherwise the curve is read at another frequency.
    const double w = 2 * M_PI * hz / kRate;
    const float table[4] = {float(std::sin(w)), float(std::cos(w)), float(std::sin(2 * w)), float(std::cos(2 * w))};
    float gain = 1.0f;
    // Without a fresh cache a second call on the same kernel could be answered with the response
    // stored for an earlier frequency.
    k.cache = EqResponseCache{};
    EXPECT_EQ(k.MagnitudeResponse(&gain, &gain, table, 1), 0);
    return Db(gain);
}

TEST(Shelves2, ZeroDecibelsCopiesTheBlockAndKeepsTheState) {
    for (bool high : {true, false}) {
        auto k = Shelf(high, 1000, 0, 1.7f);
        EXPECT_EQ(k->glide.current.b0, 1.0);
        // A marker in the filter memory: if the 0 dB block went through the filter instead of
        // being copied, this value would change.
        k->channels[0] = 0.125;
        const Signal in = Noise(3000, 4);
        EXPECT_TRUE(SameSamples(RunMono(*k, in), in));
        EXPECT_EQ(k->channels[0], 0.125);
    }
}

TEST(Shelves2, ClampsWithTheGainCode) {
    struct Case {
        bool high;
        float f, db, slope, rate;
        int32_t code;
        float f2, db2, slope2, rate2; // the in-range values that give the same coefficients
    };
    // The gain floor depends on the shelf: -30 dB for the high one, -18 dB for the low one. A
    // slope of 3 comes down to 2.5 and is reported with the gain code. The last case breaks three
    // limits at once (40 dB to 18, slope 3 to 2.5, rate 5000 to 11000) and shows that the rate
    // code wins over the gain code.
    for (const Case& c : {Case{true, 1000, -31, 1, kRate, kEqGainClamped, 1000, -30, 1, kRate},
                          Case{false, 1000, -20, 1, kRate, kEqGainClamped, 1000, -18, 1, kRate},
                          Case{true, 1000, 6, 3, kRate, kEqGainClamped, 1000, 6, 2.5f, kRate},
                          Case{false, 5, 6, 1, kRate, kEqFrequencyClamped, 20, 6, 1, kRate},
                          Case{true, 1000, 40, 3, 5000, kEqRateClamped, 1000, 18, 2.5f, 11000}}) {
        // Starting from valid settings makes the clamped call a real change, which lands at once
        // and can be compared with the reference coefficients.
        auto k = Shelf(c.high, 1000, 3);
        EXPECT_EQ(k->SetParams(c.f, c.db, c.slope, 0, c.rate), c.code) << c.db << " " << c.slope;
        auto ref = Shelf(c.high, c.f2, c.db2, c.slope2, c.rate2);
        EXPECT_EQ(k->glide.current.b0, ref->glide.current.b0);
        EXPECT_EQ(k->glide.current.a2, ref->glide.current.a2);
    }
}

TEST(Shelves2, SlopeTermStaysAtOrAboveZero) {
    // The first argument is 10^(dB/40), here about 2.818 and 0.355. For 2.818 and slope 2.5 the
    // term is (7.943 + 1) / 2.5 - 1.818^2 = 3.577 - 3.307 = 0.271.
    const double up = std::pow(10.0, 18 * 0.025), down = std::pow(10.0, -18 * 0.025);
    EXPECT_NEAR(SecondOrderShelf::SlopeTerm(up, 2.5), 0.271, 0.001);
    EXPECT_NEAR(SecondOrderShelf::SlopeTerm(down, 2.5), 0.034, 0.001);
    // Every setting within +-18 dB keeps its own value; the deepest cuts keep the damping of the
    // steepest of those instead of an undamped (or imaginary) term.
    const double deep = std::pow(10.0, -30 * 0.025);
    // At -30 dB the plain formula gives 1.032 / 2.5 - 0.822^2 = -0.263, which has no real square
    // root. Keeping the ratio of the 18 dB case, 2.818 / 0.271 = 10.4, gives about 0.178 / 10.4 =
    // 0.017 instead.
    EXPECT_GT(SecondOrderShelf::SlopeTerm(deep, 2.5), 0.0);
    EXPECT_NEAR(deep / SecondOrderShelf::SlopeTerm(deep, 2.5), up / SecondOrderShelf::SlopeTerm(up, 2.5), 1e-3);
    EXPECT_EQ(SecondOrderShelf::SlopeTerm(down, 1.0), (down * down + 1) - (down - 1) * (down - 1));
    auto k = Shelf(true, 1000, -30, 2.5f);
    const Signal out = RunMono(*k, Noise(20000, 3));
    EXPECT_TRUE(AllFinite(out));
    // A filter with next to no damping would ring far above the level of the noise, so the peak
    // bound checks the floor in the audio as well.
    EXPECT_LT(Peak(out), 1.5f);
    EXPECT_NEAR(EdgeDb(*Shelf(true, 1000, -30, 2.5f), true), -30.0f, 0.2f);
}

TEST(Shelves2, MeasuredGainsAtBothEndsMatchTheCurve) {
    struct Case {
        bool high;
        float f, db, slope;
    };
    for (const Case& c : {Case{false, 200, 12, 1}, Case{false, 300, -15, 2}, Case{true, 3000, 9, 0.5f},
                          Case{true, 2000, -24, 1}}) {
        // The shelved end is Nyquist for a high shelf and DC for a low one, so c.high itself picks
        // the test signal; its negation picks the end that must stay at 0 dB.
        const float shelved = EdgeDb(*Shelf(c.high, c.f, c.db, c.slope), c.high);
        const float other = EdgeDb(*Shelf(c.high, c.f, c.db, c.slope), !c.high);
        EXPECT_NEAR(shelved, c.db, 0.1f) << c.high << " " << c.db;
        EXPECT_NEAR(other, 0.0f, 0.1f) << c.high << " " << c.db;
        for (float hz : {100.0f, 1000.0f, 5000.0f}) {
            auto k = Shelf(c.high, c.f, c.db, c.slope);
            // The measurement receives a factory rather than a kernel, so it can start from clean
            // filter memory.
            const float measured = ResponseDb([&] { return Shelf(c.high, c.f, c.db, c.slope); }, hz, kRate);
            EXPECT_NEAR(CurveDb(*k, hz), measured, 0.1f) << hz;
        }
    }
}

TEST(Shelves2, BothChannelsShareOneGlideThatEndsOnTarget) {
    LowShelf2Kernel k;
    k.Configure(2, 2);
    k.SetParams(300, 6, 1, 1, kRate); // the first set applies at once
    EXPECT_EQ(k.glide.count, 0);
    // Any non-zero position will do; it makes the next set start a glide instead of jumping to the
    // target.
    k.blockPosition = 7;
    k.SetParams(300, -12, 1, 500, kRate);
    ASSERT_EQ(k.glide.count, 500);
    const Signal n = Noise(700, 8);
    // With blocks of 123, four blocks cover 492 of the 500 glide samples and the fifth ends it, so
    // the count has to carry over between blocks. Equal inputs give equal outputs only if both
    // channels see the same coefficient at each sample.
    const auto out = RunKernel(k, {n, n}, Blocks{{123}, 1, 7});
    EXPECT_TRUE(SameSamples(out[0], out[1]));
    EXPECT_EQ(k.glide.count, 0);
    // Exact equality: the end of the glide must land on the target itself, not on a sum of rounded
    // steps.
    EXPECT_EQ(k.glide.current.b0, k.target.b0);
    EXPECT_EQ(k.glide.current.a1, k.target.a1);
    // At block position 0 the glide flag is dropped.
    k.blockPosition = 0;
    k.SetParams(300, 3, 1, 500, kRate);
    EXPECT_EQ(k.glide.count, 0);
}

TEST(Shelves2, UnchangedTestIncludesTheRateAndConfigureForgets) {
    HighShelf2Kernel k;
    k.Configure(1, 1);
    EXPECT_EQ(k.SetParams(30000, 3, 1, 0, kRate), kEqFrequencyClamped);
    // The clamp code is reported only by the call that changes something. Repeating the same
    // out-of-range values counts as unchanged and returns 0.
    EXPECT_EQ(k.SetParams(30000, 3, 1, 0, kRate), 0);
    // Result follows the rate in use, a tenth of it here: 44100 gives 4410 and 48000 gives 4800.
    EXPECT_EQ(k.Result(), 4410);
    EXPECT_EQ(k.SetParams(30000, 3, 1, 0, 48000), kEqFrequencyClamped);
    EXPECT_EQ(k.Result(), 4800);
    k.Configure(1, 1);
    const Signal in = Noise(1000, 6);
    EXPECT_TRUE(SameSamples(RunMono(k, in), in)); // transparent until set again
    EXPECT_EQ(k.SetParams(30000, 3, 1, 0, 48000), kEqFrequencyClamped);
    EXPECT_FALSE(SameSamples(RunMono(k, in), in));
}

TEST(PassFilters, SixDecibelsPerOctaveAndSection) {
    for (int32_t n = 1; n <= 12; ++n) {
        // Far into the stop band the curve shows the asymptotic slope of n sections.
        auto hp = Pass(true, 4000, float(n)), lp = Pass(false, 20, float(n));
        // One octave costs each first-order section 20 log10(2) = 6.02 dB, so 12 sections fall by
        // about 72 dB.
        EXPECT_NEAR(CurveDb(*hp, 20) - CurveDb(*hp, 10), 6.02f * n, 0.1f) << n;
        // The tolerance grows with n because each section is still slightly short of its final
        // slope at 500 Hz, and those shortfalls add up.
        EXPECT_NEAR(CurveDb(*lp, 500) - CurveDb(*lp, 1000), 6.02f * n, 0.1f * n) << n;
        // The audio follows the curve wherever the level can be measured.
        for (bool high : {true, false}) {
            auto k = Pass(high, 1000, float(n));
            // One octave into the stop band, the corner, and two octaves into the pass band. Going
            // further into the stop band would leave too little signal to measure at high orders.
            for (float hz : {high ? 500.0f : 2000.0f, 1000.0f, high ? 4000.0f : 250.0f}) {
                const float measured = ResponseDb([&] { return Pass(high, 1000, float(n)); }, hz, kRate);
                EXPECT_NEAR(measured, CurveDb(*k, hz), 0.05f) << n << " " << high << " " << hz;
            }
            // The corrected corner keeps the -3 dB point at the set frequency.
            EXPECT_NEAR(CurveDb(*k, 1000), -3.0f, 0.75f) << n << " " << high;
        }
    }
}

TEST(PassFilters, OrderAndCornerCorrection) {
    struct Case {
        float order;
        int32_t sections, code;
    };
    // The order is cut to a whole number without a clamp code (2.7 gives 2), while values outside
    // 1 to 12 are clamped and reported. NAN fails ordinary comparisons, so the range check must
    // catch it explicitly and end at 1.
    for (const Case& c : {Case{2.7f, 2, 0}, Case{0, 1, kPassOrderClamped}, Case{13, 12, kPassOrderClamped},
                          Case{NAN, 1, kPassOrderClamped}}) {
        HighPassKernel k;
        k.Configure(1, 1);
        EXPECT_EQ(k.SetParams(1000, c.order, 10, kRate), c.code) << c.order;
        EXPECT_EQ(k.sections, c.sections) << c.order;
    }
    HighPassKernel hp;
    LowPassKernel lp;
    // Four equal sections at the set corner would add up to -12 dB there, so each is moved away
    // from it. The low-pass factor is 2.3. The high-pass divides by 1 + 1.3 * 21050 / 22050 =
    // 2.241, where 21050 is the distance from the corner to Nyquist.
    EXPECT_NEAR(hp.SectionCorner(1000, 4, kRate), 446.2, 0.05);
    EXPECT_NEAR(lp.SectionCorner(1000, 4, kRate), 2300.0, 1e-9);
    EXPECT_NEAR(hp.SectionCorner(1000, 12, kRate), 1000 / (1 + 3.1 * 21050 / 22050), 1e-9);
    EXPECT_NEAR(lp.SectionCorner(1000, 12, kRate), 4000.0, 1e-9);
    EXPECT_NEAR(lp.SectionCorner(500, 12, kRate), 2000.0, 1e-9);
}

TEST(PassFilters, GlideTimesAndSpeed) {
    // At block position 0 a change applies at once, whatever glide time it carries.
    LowPassKernel k;
    k.Configure(1, 1);
    EXPECT_EQ(k.SetParams(1000, 2, 5, kRate), 0);
    EXPECT_EQ(k.glide.count, 0);
    k.blockPosition = 3;
    // The glide time of 5 is raised to 10 ms and reported with the rate code. The count is 4.6
    // time constants, 4.6 * 441 = 2028 samples, after which e^-4.6, about 1 %, of the distance is
    // left.
    EXPECT_EQ(k.SetParams(2000, 2, 5, kRate), kEqRateClamped);
    EXPECT_EQ(k.glide.count, TruncToInt(4.6 * 0.01 * kRate));
    EXPECT_EQ(k.SetParams(2000, 2, 5, kRate), 0); // unchanged

    // n sections move the shared coefficients n times per sample.
    double logRemaining[2];
    for (int32_t which = 0; which < 2; ++which) {
        const float order = which == 0 ? 1.0f : 4.0f;
        LowPassKernel g;
        g.Configure(1, 1);
        g.SetParams(300, order, 100, kRate);
        g.blockPosition = 1;
        g.SetParams(3000, order, 100, kRate);
        // The corner correction gives each order its own start and target, so the remaining
        // distance is compared as a share of the starting one.
        const double start = g.glide.current.c - g.target.c;
        RunMono(g, Noise(100, 2), Blocks{{100}, 1, 1});
        logRemaining[which] = std::log((g.glide.current.c - g.target.c) / start);
    }
    // An exponential approach has a logarithm proportional to the number of steps, so four
    // sections leave four times the logarithm of one.
    EXPECT_NEAR(logRemaining[1] / logRemaining[0], 4.0, 0.02);
}

TEST(PassFilters, StereoPassMatchesEachChannelAlone) {
    const Signal l = Noise(6000, 1), r = Sweep(6000, 50, 12000, kRate, 0.5f);
    for (bool high : {true, false}) {
        for (float order : {1.0f, 5.0f, 12.0f}) {
            std::unique_ptr<PassFilterKernel> k[3];
            for (auto& one : k) {
                one = high ? std::unique_ptr<PassFilterKernel>(std::make_unique<HighPassKernel>())
                           : std::unique_ptr<PassFilterKernel>(std::make_unique<LowPassKernel>());
                // The pointer is assigned before the comparison, so only the first entry equals
                // k[0] and becomes the stereo kernel; the other two are mono references.
                one->Configure(one == k[0] ? 2 : 1, one == k[0] ? 2 : 1);
                one->SetParams(300, order, 10, kRate);
                one->blockPosition = 1;
                one->SetParams(3000, order, 10, kRate); // a glide that spans blocks
            }
            // The coefficients are shared and move while the sections run, so both channels must
            // be given the same sequence. If one continued where the other had stopped, it would
            // differ from its mono reference.
            const auto both = RunKernel(*k[0], {l, r}, Blocks{{700}, 1, 1});
            EXPECT_TRUE(SameSamples(both[0], RunMono(*k[1], l, Blocks{{700}, 1, 1}))) << high << order;
            EXPECT_TRUE(SameSamples(both[1], RunMono(*k[2], r, Blocks{{700}, 1, 1}))) << high << order;
        }
    }
}

TEST(PassFilters, EnabledFlagCopiesAndConfigureForgets) {
    HighPassKernel k;
    k.Configure(1, 1);
    k.SetParams(1000, 3, 10, kRate);
    k.channels[0] = 0.5f;
    // The flag works as a bypass: after ProcessorEnable the block is copied and the filter memory
    // is left alone, and ProcessorDisable brings the filtering back.
    k.ProcessorEnable();
    const Signal in = Noise(500, 3);
    EXPECT_TRUE(SameSamples(RunMono(k, in), in));
    EXPECT_EQ(k.channels[0], 0.5f);
    k.ProcessorDisable();
    EXPECT_FALSE(SameSamples(RunMono(k, in), in));
    // The same values take effect again after a second Configure; a new rate alone recomputes.
    k.Configure(1, 1);
    EXPECT_TRUE(SameSamples(RunMono(k, in), in));
    EXPECT_EQ(k.SetParams(1000, 3, 10, kRate), 0);
    // SetParams returns 0 both for unchanged values and for accepted ones, so this field is what
    // shows that the values were taken up again.
    EXPECT_TRUE(k.coefficientsSet);
    EXPECT_EQ(k.SetParams(1000, 3, 10, 48000), 0);
    EXPECT_EQ(k.Result(), 4800);
}

TEST(SteepSections, CornersNearHalfTheRateStayStable) {
    // 20 kHz at 11 kHz: corners held below the Nyquist frequency.
    for (int32_t kind = 0; kind < 4; ++kind) {
        // Kinds 0 and 1 are the high and low shelf, 2 and 3 the high-pass and low-pass, each at
        // its steepest setting.
        std::unique_ptr<AudioProcessor> k;
        if (kind < 2)
            k = Shelf(kind == 0, 20000, 18, 2.5f, 11000);
        else
            k = Pass(kind == 2, 20000, 12, 11000);
        const Signal out = RunMono(*k, Noise(22000, 12));
        EXPECT_TRUE(AllFinite(out)) << kind;
        // A loose bound meant to catch growth: the shelves' 18 dB is a factor of about 7.9, so a
        // stable kernel stays well below 40.
        EXPECT_LT(Peak(out), 40.0f) << kind;
    }
}

} // namespace
