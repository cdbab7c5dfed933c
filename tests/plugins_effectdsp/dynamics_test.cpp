// The limiters, the gate, the enveloper and the de-esser through their own interfaces: delays,
// ceilings, linking, the fitted cubic, the gate's states and key path, the enveloper's onsets and
// tails, the de-esser's dip and monitors, and the mended faults (missing lines, delays longer than
// the lines, Configure rates out of range).
#include "kernel_harness.h"
#include "plugins/effectdsp/de_esser.h"
#include "plugins/effectdsp/gate.h"
#include "plugins/effectdsp/limiters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

// The sample counts in the expectations follow from this rate, so changing it means working them
// out again: 5 ms is 220.5 samples, cut to a delay of 220, and 100 ms is 4410.
constexpr float kRate = 44100.0f;

// The signal is taken by value, so scaling works on a copy and the caller's samples stay as they
// were.
Signal Scaled(Signal s, float k) {
    for (float& v : s)
        v *= k;
    return s;
}

// ---- Limiter ----

TEST(Limiter, LookAheadZeroIsInstantWithOneSampleDelay) {
    LimiterKernel k;
    ASSERT_EQ(k.LimiterKernelConfigure(1, 1, kRate), 0);
    EXPECT_EQ(k.LimiterKernelSetParams(0, 0, 0, 0, 0, kRate), 0);
    EXPECT_EQ(k.attackCoefficient, 1.0f);
    const Signal out = RunMono(k, Impulse(64, 0.5f, 10));
    // Even with no look-ahead the audio leaves one sample late, so an impulse at 10 peaks at 11.
    EXPECT_EQ(PeakIndex(out), 11);
    EXPECT_NEAR(out[11], 0.5f, 1e-6f);
}

TEST(Limiter, ClickWithLookAheadNeverPassesTheCeiling) {
    LimiterKernel k;
    ASSERT_EQ(k.LimiterKernelConfigure(1, 1, kRate), 0);
    k.LimiterKernelSetParams(20, 5, 0, 100, 0, kRate); // a full-scale click driven 20 dB over
    EXPECT_EQ(k.delay, 220);
    Signal in(4000, 0.0f);
    for (int32_t i = 1000; i < 1004; ++i)
        in[size_t(i)] = 1.0f;
    // The click enters at 1000 and the delay is 220, so its first sample leaves at 1220, which is
    // the index checked below.
    const Signal out = RunMono(k, in);
    EXPECT_LE(Peak(out), k.ceiling);
    // The gain is already down when the delayed click leaves: it comes out near the ceiling, not
    // clipped from ten times over (the gain is within a few percent of 1/10).
    EXPECT_NEAR(out[1220], k.ceiling, 1e-3f);
    // The run ends almost 3000 samples after the click, about 68 ms into a 100 ms release, so the
    // gain must still be well short of recovered.
    const float g = k.channels[0].gain;
    EXPECT_LT(g, 0.2f);
}

TEST(Limiter, StereoPeakOnTheLeftReducesBothChannels) {
    LimiterKernel k;
    ASSERT_EQ(k.LimiterKernelConfigure(2, 2, kRate), 0);
    k.LimiterKernelSetParams(12, 1, 0, 20, -6, kRate);
    Signal l(20000, 0.0f);
    for (int32_t i = 8000; i < 12000; ++i)
        l[size_t(i)] = 1.0f;
    // Driven by 12 dB the right channel only reaches about 0.4, below full scale, so it would
    // never be limited on its own. Any reduction seen there comes from the left.
    const Signal r = Constant(20000, 0.1f);
    const auto out = RunKernel(k, {l, r});
    // The drive is about 3.98 and the output factor about 0.501. The right channel is therefore
    // expected at about 0.2 before the peak and about 0.05 during it.
    const float drive = std::pow(10.0f, 0.6f), o = std::pow(10.0f, -0.3f);
    EXPECT_NEAR(out[1][7000], 0.1f * drive * o, 1e-3f); // unlimited before the peak
    // During the left peak the right channel carries the left's gain of 1 / drive.
    EXPECT_NEAR(out[1][11000], 0.1f * o, 2e-3f);
    EXPECT_NEAR(out[0][11000], o, 2e-3f);
}

TEST(Limiter, GainBelowItsRangeActsAsMinusTenAndIsReported) {
    LimiterKernel k;
    // Parameters are set here without a Configure first, so this call must work on a kernel that
    // has no lines yet.
    EXPECT_EQ(k.LimiterKernelSetParams(-20, 5, 0, 100, 0, kRate), kKernelClamped);
    EXPECT_FLOAT_EQ(k.drive, std::pow(10.0f, -0.5f));
    EXPECT_EQ(k.LimiterKernelSetParams(0, 5, 1, 100, 6, kRate), 0);
    EXPECT_EQ(k.ceiling, 0.999f);
    EXPECT_EQ(k.LimiterKernelResult(), 44100); // ten release times
}

// ---- Adaptive limiter ----

TEST(AdaptiveLimiter, GainUpZeroOnlyClampsAfterTheLookAhead) {
    AdaptiveLimiterKernel k;
    ASSERT_EQ(k.AdaptiveLimiterKernelConfigure(1, 1, kRate), 0);
    EXPECT_EQ(k.AdaptiveLimiterKernelSetParams(0, 0, 0, kRate), 0);
    EXPECT_EQ(k.AdaptiveLimiterKernelResult(), 4410);
    const Signal in = Noise(12000, 5, 2.0f);
    const Signal out = RunMono(k, in, Blocks{{700}});
    // With no gain added the kernel is a pure delay of 4410 samples plus a clamp, so equality is
    // exact. The expected value needs the same 1.0e-10 offset, added before the clamp, or small
    // samples would differ in their last bits. The last 4410 inputs never come out and are left
    // out of the comparison.
    for (size_t i = 0; i + 4410 < in.size(); ++i) {
        const float x = std::fmax(-1.0f, std::fmin(1.0f, in[i] + 1.0e-10f));
        ASSERT_EQ(out[i + 4410], x) << i;
    }
}

// The run detection and playback one branch at a time, on a line of its own, against which the
// kernel's branch-free bookkeeping must agree bit for bit.
Signal AdaptiveReference(const AdaptiveLimiterKernel& k, const Signal& in) {
    // Wrapping with a mask needs a line length that is a power of two. It also brings a negative
    // read position back into range: with 8192 cells, write position 100 and delay 4410, -4310
    // becomes 3882.
    const int32_t length = k.lineLength, mask = length - 1, delay = k.delay;
    const size_t cells = size_t(length);
    // The four lines share one index. A cell of bl is also the marker: zero means nothing happens
    // there, kRunEnd means a run stops, and any other value is the coefficient of a curve that
    // starts there, with al and pl holding the rest.
    std::vector<float> samples(cells), bl(cells), al(cells), pl(cells);
    const float u = k.knee, end = AdaptiveLimiterKernel::kRunEnd;
    float p = 0, pp = 0, pb = 0, pa = 0;
    int32_t w = 0, start = 0, runLength = 0;
    bool inRun = false, playing = false;
    Signal out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        float z = k.inputGain * in[i] + 1.0e-10f;
        // The clamp to full scale comes before the level factor, so a peak can exceed 1 only by
        // the gain added here, never by an overloud input.
        z = (z > 1.0f ? 1.0f : (z < -1.0f ? -1.0f : z)) * k.levelFactor;
        samples[size_t(w)] = z;
        // Runs are tracked on the magnitude, so a signal that jumps from above the knee to below
        // its negative without a sample in between stays in one run.
        const float a = std::fabs(z);
        if (!inRun) {
            if (a > u) {
                inRun = true;
                p = a;
                start = w;
                runLength = 0;
            }
        } else {
            if (a > p) p = a;
            // The count is the distance from the first sample above the knee to the current one.
            // When the run ends it is the distance to the first sample back at or under the knee.
            ++runLength;
            if (a <= u) {
                inRun = false;
                // A run whose peak stays at about full scale needs no curve. A run longer than the
                // delay has already begun to leave, so its start can no longer be marked. At
                // exactly the delay the start cell is the one read further down in this same pass,
                // which is why the marks are written before the read.
                if (p > 1.0001f && runLength <= delay) {
                    float ca, cb;
                    AdaptiveLimiterKernel::FitCurve(u, p, ca, cb);
                    // A fitted coefficient equal to zero or to the end mark would be misread as a
                    // marker, so a tiny value that hardly alters the curve takes its place.
                    bl[size_t(start)] = cb != 0.0f && cb != end ? cb : 1.0e-30f;
                    al[size_t(start)] = ca;
                    pl[size_t(start)] = p;
                    bl[size_t(w)] = end;
                }
            }
        }
        const size_t r = size_t((w - delay) & mask);
        float d = samples[r];
        bool shape = false;
        if (!playing) {
            if (bl[r] == end) {
                bl[r] = 0.0f;
            } else if (bl[r] != 0.0f) {
                playing = true;
                pb = bl[r];
                pa = al[r];
                pp = pl[r];
                // The coefficients are latched and the cells cleared, otherwise the same curve
                // would start again when the line wraps round to this position.
                bl[r] = al[r] = pl[r] = 0.0f;
                shape = true;
            }
        } else if (bl[r] == end) {
            // The sample at the end mark is already at or under the knee, so it leaves unshaped.
            bl[r] = 0.0f;
            playing = false;
        } else {
            shape = true;
        }
        auto curve = [&](float y) {
            // The distance is measured from the run's peak, so a sample at the peak maps to
            // exactly 1.
            const float e = y - pp;
            return 1.0f + pb * e * e + pa * e * e * e;
        };
        // Only samples beyond the knee are bent, and negative ones go through the mirrored curve
        // because the run was measured on magnitudes.
        if (shape) {
            if (d > u)
                d = curve(d);
            else if (d < -u)
                d = -curve(-d);
        }
        float y = d * k.outputFactor;
        // This last clamp catches runs that got no curve, such as those longer than the delay.
        y = y > k.ceilingLevel ? k.ceilingLevel : (y < -k.ceilingLevel ? -k.ceilingLevel : y);
        out[i] = y;
        w = (w + 1) & mask;
    }
    return out;
}

TEST(AdaptiveLimiter, BranchFreeRunsMatchTheBranchingFormBitForBit) {
    // Quiet noise crosses the knee at random without curves; loud noise and a loud sine get
    // shaped runs (peaks past full scale) of every length.
    Signal tone = Sine(40000, 70, kRate, 1.0f);
    const Signal noise = Noise(40000, 8, 1.0f);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] += 0.05f * noise[i];
    struct {
        const Signal* in;
        // In the first case -6 dB in and 6 dB up cancel, so noise within full scale never peaks
        // past 1.0001 and no curve is fitted. The other two add 18 and 12 dB in all.
        float input, gainUp, ceiling;
    } cases[] = {{&noise, -6, 6, -0.5f}, {&noise, 6, 12, 0}, {&tone, 3, 9, -1}};
    for (const auto& c : cases) {
        AdaptiveLimiterKernel k;
        ASSERT_EQ(k.AdaptiveLimiterKernelConfigure(1, 1, kRate), 0);
        k.AdaptiveLimiterKernelSetParams(c.input, c.gainUp, c.ceiling, kRate);
        const Signal want = AdaptiveReference(k, *c.in);
        // The uneven block sizes make runs and their marks straddle block boundaries, so state
        // carried from one block to the next is compared as well.
        EXPECT_TRUE(SameSamples(RunMono(k, *c.in, Blocks{{512, 9, 1500}}), want)) << c.input << " dB";
    }
}

TEST(AdaptiveLimiter, CurveMeetsTheKneeAndLandsFlatOnFullScale) {
    const float u = std::pow(10.0f, -0.3f), p = 1.6f;
    float a, b;
    AdaptiveLimiterKernel::FitCurve(u, p, a, b);
    // Four conditions fix the cubic: value u and slope 1 at the knee, value 1 and slope 0 at the
    // peak. For u = 0.501 and p = 1.6 they give b of about -0.329 and a of about 0.076, so an
    // input of 1.0 becomes about 0.865.
    auto f = [&](double y) { return 1.0 + b * (y - p) * (y - p) + a * (y - p) * (y - p) * (y - p); };
    const double h = 1e-3;
    EXPECT_NEAR(f(u), u, 1e-5);
    EXPECT_NEAR((f(u + h) - f(u - h)) / (2 * h), 1.0, 1e-3);
    EXPECT_NEAR(f(p), 1.0, 1e-6);
    EXPECT_NEAR((f(p + h) - f(p - h)) / (2 * h), 0.0, 1e-3);

    AdaptiveLimiterKernel k;
    ASSERT_EQ(k.AdaptiveLimiterKernelConfigure(1, 1, kRate), 0);
    k.AdaptiveLimiterKernelSetParams(0, 6, 0, kRate);
    // Half-waves that peak at 1.6 once the 6 dB are added.
    const Signal in = Sine(20000, 50, kRate, 1.6f / k.levelFactor);
    const Signal out = RunMono(k, in);
    EXPECT_NEAR(Peak(out, 4410), 1.0f * k.outputFactor, 1e-3f);
    float jump = 0;
    for (size_t i = 4411; i < out.size(); ++i)
        jump = std::fmax(jump, std::fabs(out[i] - out[i - 1]));
    // A sine is steepest at its zero crossing, here about 0.0114 a sample. The curve leaves the
    // knee at slope 1 and flattens towards the peak, so a larger jump would mean a step where
    // shaping switches.
    const float steepest = 1.6f * float(2 * M_PI * 50 / kRate);
    EXPECT_LT(jump, steepest * 1.01f); // no step where shaping starts or stops
    EXPECT_GT(k.AdaptiveLimiterKernelOutputPeak(0), 0.9f);
    EXPECT_EQ(k.channels[0].outputRunning.load(), 0.0f); // a read restarts the running peak
    // Asking for channel 1 of a kernel configured with one channel gives 0.
    EXPECT_EQ(k.AdaptiveLimiterKernelInputPeak(1), 0.0f);
}

TEST(AdaptiveLimiter, HalfWavesTheCurvesCannotReachStillEndAtTheCeiling) {
    // A square wave swings between polarities above the knee, and a long positive stretch outlasts
    // the look-ahead: neither is one shaped run, yet neither may pass the ceiling.
    for (bool square : {true, false}) {
        AdaptiveLimiterKernel k;
        ASSERT_EQ(k.AdaptiveLimiterKernelConfigure(1, 1, kRate), 0);
        k.AdaptiveLimiterKernelSetParams(0, 12, -1, kRate);
        Signal in(20000);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = square ? ((i / 50) % 2 ? -0.9f : 0.9f) : 0.9f;
        const Signal out = RunMono(k, in);
        EXPECT_LE(Peak(out, 4410), std::pow(10.0f, -1.0f / 20.0f) * 1.0001f) << square;
        EXPECT_GT(Peak(out, 4410), 0.85f) << square;
    }
}

TEST(AdaptiveLimiter, EachArgumentReportsItsOwnCode) {
    AdaptiveLimiterKernel k;
    EXPECT_EQ(k.AdaptiveLimiterKernelSetParams(-100.5f, 6, -1, kRate), 1001);
    // The gain is held at -100 dB, a factor of 1.0e-5, rather than the -100.5 dB asked for.
    EXPECT_FLOAT_EQ(k.inputGain, 1.0e-5f);
    EXPECT_EQ(k.AdaptiveLimiterKernelSetParams(0, 13, -1, kRate), 1002);
    EXPECT_EQ(k.AdaptiveLimiterKernelSetParams(0, 6, -3, kRate), 1003);
    EXPECT_EQ(k.AdaptiveLimiterKernelSetParams(200, 6, 0, 5), 1003);
    EXPECT_EQ(k.AdaptiveLimiterKernelSetParams(0, 12, 0, kRate), 0);
    EXPECT_LT(k.outputFactor, 1.0f); // room for the cubic's overshoot at the largest peaks
}

// ---- Mended faults shared by the look-ahead kernels ----

TEST(LookAheadKernels, MissingLinesLeaveTheKernelUnconfigured) {
    // The limit makes the line allocations fail and stays in force until it is set back to -1. The
    // checks in between use EXPECT so that a failure still reaches that reset; otherwise later
    // Configure calls would fail too.
    KernelLineLimitForTesting(1024);
    AdaptiveLimiterKernel a;
    EnveloperKernel e;
    EXPECT_EQ(a.AdaptiveLimiterKernelConfigure(2, 2, kRate), kKernelNoMemory);
    EXPECT_EQ(e.EnveloperKernelConfigure(2, 2, kRate), kKernelNoMemory);
    KernelLineLimitForTesting(-1);
    EXPECT_EQ(a.channels, nullptr);
    EXPECT_EQ(e.channels, nullptr);
    EXPECT_EQ(a.outputChannels, 0);
    const Signal in = Noise(256, 3);
    float out[256] = {};
    ChannelBufferRecord r[5], o[2];
    r[0].samples = const_cast<float*>(in.data());
    r[0].frames = 256;
    o[0].samples = out;
    // An unconfigured kernel reports 0 frames handled, where a working one reports the full 256.
    EXPECT_EQ(KernelProcessBlockAt(a, r, o, 1), 0);
    EXPECT_EQ(KernelProcessBlockAt(e, r, o, 1), 0);
    // A later Configure that gets its memory works normally.
    EXPECT_EQ(a.AdaptiveLimiterKernelConfigure(1, 1, kRate), 0);
    EXPECT_EQ(KernelProcessBlockAt(a, r, o, 1), 256);
}

TEST(LookAheadKernels, DelaysStayInsideLinesSizedByConfigure) {
    // Configure at a rate of 0 (taken as the lowest rate), then the longest delays at the highest.
    for (float configureRate : {0.0f, 11000.0f, -5.0f, NAN}) {
        LimiterKernel lim;
        AdaptiveLimiterKernel ada;
        GateKernel gate;
        EnveloperKernel env;
        ASSERT_EQ(lim.LimiterKernelConfigure(2, 2, configureRate), 0);
        ASSERT_EQ(ada.AdaptiveLimiterKernelConfigure(2, 2, configureRate), 0);
        ASSERT_EQ(gate.GateKernelConfigure(2, 2, configureRate), 0);
        ASSERT_EQ(env.EnveloperKernelConfigure(2, 2, configureRate), 0);
        lim.LimiterKernelSetParams(0, 50, 0, 100, 0, 200000);
        ada.AdaptiveLimiterKernelSetParams(0, 6, 0, 200000);
        gate.GateKernelSetParams(-30, -6, -60, 1, 10, 10, 20000, 20, 20, 0, 200000);
        env.EnveloperKernelSetParams(10, 100, 50, -50, -60, 100, 0, 200000);
        // The delay must be strictly less than the line. In a circular line a delay equal to the
        // length lands on the cell being written, which is no delay at all.
        EXPECT_LT(lim.delay, lim.lineLength);
        EXPECT_LT(ada.delay, ada.lineLength);
        EXPECT_LT(gate.delay, gate.lineLength);
        EXPECT_LT(env.delay, env.lineLength);
        const Signal n = Noise(30000, 8, 0.9f);
        for (AudioProcessor* k : std::vector<AudioProcessor*>{&lim, &ada, &gate, &env}) {
            const auto out = RunKernel(*k, {n, n});
            EXPECT_TRUE(AllFinite(out[0]) && AllFinite(out[1]));
        }
        // The write counters wrap at the line instead of counting on.
        EXPECT_LT(gate.channels[0].write, gate.lineLength);
        EXPECT_LT(env.channels[0].read, env.lineLength);
    }
}

// ---- Gate ----

struct GateSetting {
    float threshold = -40, hysteresis = 0, reduction = -120, attack = 0, hold = 0, release = 0,
          highCut = 20000, lowCut = 20, lookAhead = 0, monitor = 0;
};

int32_t Set(GateKernel& k, const GateSetting& s) {
    return k.GateKernelSetParams(s.threshold, s.hysteresis, s.reduction, s.attack, s.hold, s.release,
                                 s.highCut, s.lowCut, s.lookAhead, s.monitor, kRate);
}

// The gate's gain over time on a steady 0.5 input keyed by `key` through the side chain.
Signal KeyedGain(const GateSetting& s, const Signal& key) {
    GateKernel k;
    k.GateKernelConfigure(1, 1, kRate);
    k.sideChain = 2;
    Set(k, s);
    const Signal in = Constant(int32_t(key.size()), 0.5f);
    // The input is a steady 0.5, so doubling the output gives the gain itself.
    return Scaled(RunKernel(k, {in}, Blocks{{256}}, {key})[0], 2.0f);
}

TEST(Gate, OpensOnTheKeyAndClosesBelowThresholdPlusHysteresisAfterTheHold) {
    Signal key(4000, 0.0f);
    for (int32_t i = 0; i < 10; ++i)
        key[size_t(i)] = 0.0316f; // -30 dB against a -40 dB threshold
    // The envelope falls by 0.002 a sample: below -40 dB after about 575 samples, below -50 dB
    // after about 1150; a 50 ms hold keeps the gate open to sample 2206.
    struct Case {
        float hysteresis, hold;
        int32_t openAt, closedAt;
    } cases[] = {{0, 0, 540, 620}, {-10, 0, 1100, 1200}, {0, 50, 2150, 2260}, {-10, 50, 2150, 2260}};
    // The hold runs alongside the envelope's fall rather than after it. 50 ms is 2205 samples,
    // longer than either fall, so both hold cases share one window whatever the hysteresis; added
    // together they would close near 2780 or later.
    for (const Case& c : cases) {
        GateSetting s;
        s.hysteresis = c.hysteresis;
        s.hold = c.hold;
        const Signal g = KeyedGain(s, key);
        EXPECT_NEAR(g[5], 1.0f, 1e-6f);
        EXPECT_NEAR(g[size_t(c.openAt)], 1.0f, 1e-6f) << c.hysteresis << " " << c.hold;
        EXPECT_LT(g[size_t(c.closedAt)], 1e-5f) << c.hysteresis << " " << c.hold;
    }
}

TEST(Gate, PositiveReductionDucksWhileTheKeyIsAbove) {
    GateSetting s;
    s.reduction = 20;
    Signal key = Constant(8000, 0.1f);
    for (size_t i = 4000; i < key.size(); ++i)
        key[i] = 0.0f;
    // The key of 0.1 is -20 dB, above the threshold, and 20 dB of ducking leaves a gain of 0.1.
    // After the key stops the envelope needs about 1150 samples to fall under -40 dB, so by 7900
    // the gain is back at 1.
    const Signal g = KeyedGain(s, key);
    EXPECT_NEAR(g[3000], 0.1f, 1e-5f);
    EXPECT_NEAR(g[7900], 1.0f, 1e-5f);
}

TEST(Gate, KeyFiltersAndMonitor) {
    GateKernel k;
    k.GateKernelConfigure(1, 1, kRate);
    GateSetting s;
    s.monitor = 1;
    Set(k, s);
    EXPECT_FALSE(k.highCutOn || k.lowCutOn);
    const Signal in = Noise(2000, 4, 0.5f);
    const Signal out = RunMono(k, in);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(out[i], in[i] + 1.0e-10f); // the unfiltered key, whatever the gain
    // Moving one cut 1 Hz in from the end of its range must switch on that filter and leave the
    // other off.
    for (auto [high, low] : {std::pair{19999.0f, 20.0f}, std::pair{20000.0f, 21.0f}}) {
        s.highCut = high;
        s.lowCut = low;
        Set(k, s);
        EXPECT_EQ(k.highCutOn, high != 20000.0f);
        EXPECT_EQ(k.lowCutOn, low != 20.0f);
    }
    auto through = [&](float high, float low, float hz) {
        GateKernel g;
        g.GateKernelConfigure(1, 1, kRate);
        GateSetting m;
        m.monitor = 1;
        m.highCut = high;
        m.lowCut = low;
        Set(g, m);
        const Signal sine = Sine(8820, hz, kRate, 0.5f);
        // Only the second half is measured, after the filter has settled. A one-pole filter would
        // give about -14 dB at five times or one fifth of its cut, so the -20 dB limits below
        // demand a steeper one.
        return Db(Rms(RunMono(g, sine), 4410) / Rms(sine, 4410));
    };
    EXPECT_NEAR(through(1000, 20, 1000), -3.0f, 0.3f);
    EXPECT_LT(through(1000, 20, 5000), -20.0f);
    EXPECT_NEAR(through(20000, 1000, 1000), -3.0f, 0.3f);
    EXPECT_LT(through(20000, 1000, 200), -20.0f);
    // A key cut at the top of the range at a low rate stays stable.
    GateKernel low;
    low.GateKernelConfigure(1, 1, 11025);
    // Half of 11025 Hz is about 5512 Hz, so both cuts lie above what the rate can represent.
    low.GateKernelSetParams(-40, 0, -60, 0, 0, 0, 19000, 9000, 0, 1, 11025);
    EXPECT_TRUE(AllFinite(RunMono(low, Noise(20000, 6))));
}

TEST(Gate, StereoKeysOnTheMidAtHalfAmplitude) {
    GateKernel k;
    k.GateKernelConfigure(2, 2, kRate);
    GateSetting s;
    s.monitor = 1;
    Set(k, s);
    // A 441 Hz tone has exactly 100 samples a period, so one lands on each crest and the peak
    // reads true. The key is (0.5 + 0) / 2 = 0.25, and the monitor plays it on both outputs.
    const auto out = RunKernel(k, {Sine(4410, 441, kRate, 0.5f), Constant(4410, 0.0f)});
    EXPECT_NEAR(Peak(out[0]), 0.25f, 1e-4f);
    EXPECT_NEAR(Peak(out[1]), 0.25f, 1e-4f);
}

TEST(Gate, BlockAtSongPositionZeroStartsClosed) {
    GateKernel k;
    k.GateKernelConfigure(1, 1, kRate);
    GateSetting s;
    s.attack = 10;
    Set(k, s);
    Signal in = Constant(4000, 0.5f), out(4000);
    // Runs one slice of the input at a given song position; the kernel keeps its state between
    // calls, so only the position decides whether the gate restarts.
    auto block = [&](int32_t at, int32_t n, int32_t position) {
        ChannelBufferRecord r[5], o[2];
        r[0].samples = in.data() + at;
        r[0].frames = n;
        o[0].samples = out.data() + at;
        KernelProcessBlockAt(k, r, o, position);
    };
    block(0, 2000, 1);
    EXPECT_NEAR(out[1999], 0.5f, 1e-4f); // open
    block(2000, 2000, 0);
    EXPECT_LT(out[2000], 0.01f); // closed gain again, then the attack
    EXPECT_NEAR(out[3999], 0.5f, 1e-3f);
}

TEST(Gate, LookAheadDelaysTheAudioButNotTheKey) {
    GateSetting s;
    s.lookAhead = 5;
    GateKernel k;
    k.GateKernelConfigure(1, 1, kRate);
    k.sideChain = 2;
    Set(k, s);
    // The reported length is twice the look-ahead of 220 samples, while the audio itself is
    // delayed by 220 only.
    EXPECT_EQ(k.GateKernelResult(), 440);
    // The steady key holds the gate open throughout, so the impulse's shift from 100 to 320 is the
    // delay alone.
    const Signal out = RunKernel(k, {Impulse(1000, 0.5f, 100)}, {}, {Constant(1000, 0.5f)})[0];
    EXPECT_EQ(PeakIndex(out), 320);
    GateKernel m;
    m.GateKernelConfigure(1, 1, kRate);
    s.monitor = 1;
    Set(m, s);
    EXPECT_EQ(PeakIndex(RunMono(m, Impulse(1000, 0.5f, 100))), 100);
}

// ---- Enveloper ----

// Output over input of a sine tone that starts at sample 2000, at `at`.
float EnvelopedRatio(float attack_gain, int32_t at) {
    EnveloperKernel k;
    k.EnveloperKernelConfigure(1, 1, kRate);
    k.EnveloperKernelSetParams(20, 200, attack_gain, 0, -100, 0, 0, kRate);
    Signal in = Sine(44100, 1000, kRate, 0.5f);
    for (size_t i = 0; i < 2000; ++i)
        in[i] = 0.0f;
    const Signal out = RunMono(k, in);
    // Both peaks are taken over the same 100 samples, more than two periods of the 1 kHz tone, so
    // each window holds full crests. This works only because the look-ahead is 0; a delay would
    // misalign the windows.
    return Peak(out, at, at + 100) / Peak(in, at, at + 100);
}

TEST(Enveloper, AttackGainShapesOnsetsAndLeavesTails) {
    // Sample 2050 is about 1 ms after the onset, while 40000 is more than 0.8 s into the steady
    // tone, long after the 20 and 200 ms times have run out.
    EXPECT_GT(EnvelopedRatio(100, 2050), 1.5f);
    EXPECT_LT(EnvelopedRatio(-100, 2050), 0.6f);
    EXPECT_NEAR(EnvelopedRatio(100, 40000), 1.0f, 0.05f);
    EXPECT_NEAR(EnvelopedRatio(-100, 40000), 1.0f, 0.05f);
}

TEST(Enveloper, BelowTheThresholdThePassIsExact) {
    EnveloperKernel k;
    k.EnveloperKernelConfigure(2, 2, kRate);
    EXPECT_EQ(k.EnveloperKernelSetParams(20, 200, 100, -100, -20, 0, 0, kRate), 0);
    EXPECT_EQ(k.delay, 0);
    EXPECT_EQ(k.gainCoefficient, 1.0f);
    const Signal in = Sine(8000, 300, kRate, 0.01f);
    const auto out = RunKernel(k, {in, in});
    // The offset in this kernel is 1.0e-6, not the 1.0e-10 the other kernels add, and the exact
    // comparison depends on it.
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(out[0][i], in[i] + 1.0e-6f) << i; // no delay, gain exactly 1
    EnveloperKernel d;
    d.EnveloperKernelConfigure(1, 1, kRate);
    d.EnveloperKernelSetParams(20, 200, 100, -100, -20, 5, 0, kRate);
    EXPECT_EQ(d.EnveloperKernelResult(), 440);
    EXPECT_EQ(PeakIndex(RunMono(d, Impulse(1000, 0.01f, 10))), 230);
}

// ---- De-esser ----

float DeEssed(float suppression, float sensitivity, float sup_hz, float det_hz, float monitor, float hz,
              DeEsserKernel* keep = nullptr) {
    DeEsserKernel local;
    // Passing a kernel in lets the caller inspect its state after the run; without one a local
    // kernel is used and discarded.
    DeEsserKernel& k = keep ? *keep : local;
    k.DeEsserKernelConfigure(1, 1);
    k.DeEsserKernelSetParams(suppression, sensitivity, sup_hz, det_hz, 5, monitor, kRate);
    const Signal in = Sine(22050, hz, kRate, 0.3f);
    // The first quarter of a second is skipped so that the filters and the smoothing have settled
    // before the levels are compared.
    return Rms(RunMono(k, in), 11025) / Rms(in, 11025);
}

TEST(DeEsser, SuppressionZeroPassesTheInput) {
    DeEsserKernel k;
    k.DeEsserKernelConfigure(1, 1);
    k.DeEsserKernelSetParams(0, 100, 6000, 6000, 0, 0, kRate);
    const Signal in = Noise(5000, 9);
    const Signal out = RunMono(k, in);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(out[i], in[i] + 1.0e-10f);
}

TEST(DeEsser, SteadySibilanceLeavesAtTheSuppression) {
    DeEsserKernel k;
    EXPECT_NEAR(DeEssed(-20, 50, 6000, 6000, 0, 6000, &k), 0.1f, 0.02f);
    EXPECT_EQ(k.DeEsserKernelIsActive(), 1);
    EXPECT_NEAR(DeEssed(-20, 50, 6000, 6000, 0, 300), 1.0f, 0.05f); // not sibilant: untouched
    // Monitors: 2 forces the dip on anything near the band, 1 plays the detector band over S.
    EXPECT_NEAR(DeEssed(-20, 0, 6000, 1200, 2, 6000), 0.1f, 0.02f);
    EXPECT_NEAR(DeEssed(-20, 50, 6000, 6000, 1, 6000), 1.0f, 0.02f);
    EXPECT_LT(DeEssed(-20, 50, 6000, 6000, 1, 500), 0.2f);
    EXPECT_NEAR(DeEssed(-20, 50, 6000, 6000, 3, 6000), 0.1f, 0.02f);
    EXPECT_LT(DeEssed(-20, 50, 6000, 6000, 3, 300), 0.05f); // silent while inactive
}

TEST(DeEsser, SmoothingZeroJumps) {
    DeEsserKernel k;
    k.DeEsserKernelConfigure(1, 1);
    k.DeEsserKernelSetParams(-20, 50, 6000, 6000, 0, 0, kRate);
    Signal in = Sine(3000, 6000, kRate, 0.3f);
    for (size_t i = 0; i < in.size(); i += 5) {
        // The signal length must be a multiple of five, or the last piece would reach past its
        // end. Feeding short pieces to one kernel lets the amount be read between them, and with
        // no smoothing it may only be 0 or 1.
        Signal piece(in.begin() + long(i), in.begin() + long(i + 5));
        RunMono(k, piece);
        const float a = k.channels[0].amount;
        ASSERT_TRUE(a == 0.0f || a == 1.0f) << a;
    }
}

TEST(DeEsser, ResponseIsZeroDbAtTheDetectorAndTheSuppressionAtItsBand) {
    DeEsserKernel k;
    k.DeEsserKernelSetParams(-12, 50, 4000, 7000, 5, 0, kRate);
    auto at = [&](int32_t which, double hz) {
        const double w = 2 * M_PI * hz / kRate;
        // The caller supplies the sines and cosines of the angle and of twice the angle, and the
        // result is in decibels. At 7000 Hz the angle is about 0.997 radians. No Configure is
        // needed, since the parameters alone fix the response.
        return k.DeEsserKernelResponse(which, float(std::sin(w)), float(std::sin(2 * w)), float(std::cos(w)),
                                       float(std::cos(2 * w)));
    };
    EXPECT_NEAR(at(0, 7000), 0.0f, 0.01f);
    EXPECT_LT(at(0, 2000), -6.0f);
    EXPECT_NEAR(at(1, 4000), -12.0f, 0.05f);
    EXPECT_NEAR(at(1, 100), 0.0f, 0.1f);
}

} // namespace
