// The clip distortion and the exciter: levels of the clipper and its symmetry, the dry path, the
// shelf, clamping, each form against a model with its own sub-sample offsets, harmonics by DFT,
// the exciter's shapers, switches and response, and its two forms alike.
#include "kernel_harness.h"
#include "plugins/effectdsp/clip_distortion.h"
#include "plugins/effectdsp/exciter.h"
#include "plugins/framework/dsp_path.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

constexpr float kRate = 44100.0f;

class Path {
public:
    explicit Path(int32_t p) { DspPathForceForTesting(p); }
    ~Path() { DspPathRestoreForTesting(); }
};

// Magnitude of harmonic h of a sine of `cycles` whole cycles over the signal (a plain DFT bin).
double Harmonic(const Signal& s, int32_t cycles, int32_t h) {
    double re = 0, im = 0;
    const double n = double(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const double a = 2.0 * M_PI * double(h) * double(cycles) * double(i) / n;
        re += s[i] * std::cos(a);
        im += s[i] * std::sin(a);
    }
    return 2.0 * std::sqrt(re * re + im * im) / n;
}

struct Clip {
    float drive = 0, tone = 20, symmetry = 0, mix = 100, clipFilter = 20000, sumFilter = 20000, toneGain = 0,
          toneFrequency = 1000, inputGain = 0, outputGain = 0;
};

std::unique_ptr<ClipDistortionKernel> MakeClip(const Clip& c, int32_t channels = 1) {
    auto k = std::make_unique<ClipDistortionKernel>();
    EXPECT_EQ(k->ClipDistortionKernelConfigure(channels, channels), 0);
    k->ClipDistortionKernelSetParams(c.drive, c.tone, c.symmetry, c.mix, c.clipFilter, c.sumFilter,
                                     c.toneGain, c.toneFrequency, c.inputGain, c.outputGain, kRate);
    return k;
}

// The chain as written out, in float, with the sub-sample offsets given.
Signal ClipModel(const ClipDistortionKernel& k, const Signal& in, const float offsets[8]) {
    float s[7] = {};
    Signal out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const float u = k.inputGain * in[i] + 1e-10f;
        const float w = u - k.toneA * s[0];
        const float h = u - (k.toneB * (w + s[0]) + 1e-10f);
        s[0] = w;
        const float d = h - s[6];
        s[6] = h;
        float a = 0;
        for (int j = 0; j < 8; ++j) {
            const float z =
                k.oversampleB0 * (h + d * offsets[j]) - k.oversampleK1 * s[4] - k.oversampleK2 * s[5];
            const float o = z + 2 * s[4] + s[5];
            s[5] = s[4];
            s[4] = z;
            const float y =
                o > 0 ? o / (k.driveFloor + k.positiveSlope * o) : o / (k.driveFloor - k.negativeSlope * o);
            s[1] += (y - s[1]) * k.clipFilter;
            a += s[1] / 8;
        }
        s[2] += (u * k.dryGain + a * k.wetGain - s[2]) * k.sumFilter;
        const float q = k.shelfGain * s[2] - k.shelfFeedback * s[3];
        out[i] = s[2] + q - s[3];
        s[3] = q;
    }
    return out;
}

TEST(ClipDistortion, FullScaleSineAtTheClippersAsymptote) {
    for (int32_t path : {kDspPathGeneric, kDspPathPentium4}) {
        Path p(path);
        const Signal out = RunMono(*MakeClip(Clip{}), Sine(8820, 441, kRate));
        EXPECT_GT(Peak(out, 4410), 0.07f) << path;
        EXPECT_LT(Peak(out, 4410), 0.1f) << path;
    }
}

TEST(ClipDistortion, SymmetryLimitsOneHalfWave) {
    Clip c;
    c.symmetry = 100;
    auto k = MakeClip(c);
    EXPECT_NEAR(k->positiveSlope, 20.1f, 1e-4f);
    EXPECT_NEAR(k->negativeSlope, 0.1f, 1e-4f);
    EXPECT_NEAR(k->wetGain, 0.0996f, 1e-4f);
    const Signal out = RunMono(*k, Sine(8820, 441, kRate));
    float top = 0, bottom = 0;
    for (size_t i = 4410; i < out.size(); ++i) {
        top = std::fmax(top, out[i]);
        bottom = std::fmin(bottom, out[i]);
    }
    // Before the wet gain: about 1 / 20.1 on top, about 1 / 1.1 below.
    EXPECT_NEAR(top / k->wetGain, 0.05f, 0.01f);
    EXPECT_GT(-bottom / k->wetGain, 0.7f);
}

TEST(ClipDistortion, MixZeroPassesTheDryPathWithoutClipping) {
    Clip c;
    c.mix = 0;
    c.sumFilter = 5000;
    auto k = MakeClip(c);
    const Signal in = Sine(4410, 300, kRate, 1.0f);
    const Signal out = RunMono(*k, in);
    float s = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        s += ((in[i] + 1e-10f) * k->dryGain - s) * k->sumFilter;
        ASSERT_EQ(out[i], s) << i; // the flat shelf adds nothing
    }
    EXPECT_GT(Peak(out), 0.9f);
}

TEST(ClipDistortion, SetClampsShelfAndRate) {
    ClipDistortionKernel k;
    EXPECT_EQ(k.ClipDistortionKernelSetParams(0, 20, 0, 100, 20000, 20000, -12, 2000, 0, 0, kRate), 0);
    EXPECT_NEAR(k.shelfFrequency, 502.4f, 0.5f);
    EXPECT_EQ(k.ClipDistortionKernelSetParams(120, 20, 0, 100, 20000, 20000, 0, 2000, 60, 0, kRate),
              kKernelClamped);
    EXPECT_FLOAT_EQ(k.driveFloor, 1e-5f);
    EXPECT_FLOAT_EQ(k.inputGain, 1000.0f); // the input gain is not clamped
    ClipDistortionKernel low, at;
    EXPECT_EQ(low.ClipDistortionKernelSetParams(0, 5000, 0, 100, 20000, 20000, 0, 2000, 0, 0, 8000),
              kKernelClamped);
    at.ClipDistortionKernelSetParams(0, 5000, 0, 100, 20000, 20000, 0, 2000, 0, 0, 11000);
    EXPECT_EQ(low.toneB, at.toneB);
    // Corners near the top of the range at a low rate stay finite and stable.
    EXPECT_TRUE(std::isfinite(at.toneB) && std::fabs(at.toneA) < 1.0f);
}

// The per-channel form, and the vector form both in polyphase form (where the processor has AVX2)
// and in its four-lane form, each against the chain written out with its own offsets, over blocks
// of several sizes, alone and beside another channel; at a mild and at a heavy drive.
TEST(ClipDistortion, EachFormFollowsItsOwnSubSampleOffsets) {
    for (float drive : {12.0f, 40.0f}) {
        Clip c;
        c.drive = drive;
        c.symmetry = 30;
        c.mix = 70;
        c.clipFilter = 6000;
        c.sumFilter = 9000;
        c.toneGain = 6;
        const Signal in = Noise(6000, 12, 0.7f);
        const float channelOffsets[8] = {0, 0.125f, 0.375f, 0.75f, 1.25f, 1.875f, 2.625f, 3.5f};
        const float vectorOffsets[8] = {0.125f, 0.375f, 0.75f, 1.25f, 1.875f, 2.625f, 3.5f, 4.5f};
        Signal generic;
        {
            Path p(kDspPathGeneric);
            generic = RunMono(*MakeClip(c), in);
        }
        auto k = MakeClip(c);
        const Signal a = ClipModel(*k, in, channelOffsets), b = ClipModel(*k, in, vectorOffsets);
        float da = 0, apart = 0;
        for (size_t i = 0; i < in.size(); ++i) {
            da = std::fmax(da, std::fabs(generic[i] - a[i]));
            apart = std::fmax(apart, std::fabs(generic[i] - b[i]));
        }
        EXPECT_LT(da, 1e-6f) << drive;
        EXPECT_GT(apart, 1e-4f) << drive; // the offsets differ audibly
        for (bool polyphase : {true, false}) {
            Path p(kDspPathPentium4);
            auto mk = MakeClip(c), sk = MakeClip(c, 2);
            mk->polyphase = sk->polyphase = polyphase;
            const Signal mono = RunMono(*mk, in, Blocks{{512, 37, 1000}});
            const std::vector<Signal> stereo = RunKernel(*sk, {Noise(6000, 3, 0.5f), in});
            float db = 0, dm = 0;
            for (size_t i = 0; i < in.size(); ++i) {
                db = std::fmax(db, std::fabs(mono[i] - b[i]));
                dm = std::fmax(dm, std::fabs(stereo[1][i] - b[i]));
            }
            // The polyphase form rounds differently from the chain: at 40 dB the clipper's slope at
            // zero (a hundred) magnifies the chain's own rounding.
            const float tolerance = drive > 20 ? 4e-6f : 1e-6f;
            EXPECT_LT(db, tolerance) << drive << " " << polyphase;
            EXPECT_LT(dm, tolerance) << drive << " "
                                     << polyphase; // a channel does not depend on its neighbour
        }
    }
}

// ---- Exciter ----

std::unique_ptr<ExciterKernel> MakeExciter(float frequency, float color, float harmonics, float input) {
    auto k = std::make_unique<ExciterKernel>();
    EXPECT_EQ(k->ExciterKernelConfigure(1, 1), 0);
    k->ExciterKernelSetParams(frequency, color, harmonics, input, kRate);
    return k;
}

TEST(Exciter, InputSwitchAndZeroHarmonics) {
    const Signal in = Noise(4000, 7, 0.8f);
    EXPECT_LT(Peak(RunMono(*MakeExciter(3000, 0, 0, 0), in)), 1e-8f);
    const Signal on = RunMono(*MakeExciter(3000, 0, 0, 1), in);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(on[i], in[i], 1e-8f);
}

TEST(Exciter, HarmonicsOnlyAboveTheFrequency) {
    const int32_t n = 44100, cycles = 100; // 100 Hz and multiples land on whole bins
    const Signal low = RunMono(*MakeExciter(3000, 0, 200, 0), Sine(n, 100, kRate));
    EXPECT_LT(Harmonic(low, cycles, 2), 1e-3);
    const Signal dc = RunMono(*MakeExciter(3000, 0, 200, 0), Constant(n, 0.5f));
    EXPECT_LT(Peak(dc, n / 2), 1e-4f);
    // A 2 kHz sine above a 1 kHz frequency: the quadratic gives even harmonics, the cubic odd.
    // (Small enough that the quadratic's ceiling at 1 does not clip.)
    const Signal even = RunMono(*MakeExciter(1000, 0, 200, 0), Sine(n, 2000, kRate, 0.3f));
    const Signal odd = RunMono(*MakeExciter(1000, 0.5f, 200, 0), Sine(n, 2000, kRate, 0.3f));
    EXPECT_GT(Harmonic(even, 2000, 2), 10 * Harmonic(even, 2000, 3));
    EXPECT_GT(Harmonic(odd, 2000, 3), 10 * Harmonic(odd, 2000, 2));
    EXPECT_GT(Harmonic(odd, 2000, 3), 1e-3);
    EXPECT_GT(Harmonic(even, 2000, 2), 100 * Harmonic(low, cycles, 2));
}

TEST(Exciter, ClampsAndResponse) {
    ExciterKernel k;
    EXPECT_EQ(k.ExciterKernelSetParams(1000, 0, 1500, 1, kRate), kKernelClamped);
    EXPECT_FLOAT_EQ(k.drive, 10.0f * 4.0f * k.oversampleB0);
    EXPECT_EQ(k.ExciterKernelSetParams(1000, 0.5f, 100, 1, kRate), 0);
    EXPECT_EQ(k.color, -0.5f);
    EXPECT_TRUE(std::isinf(k.ExciterKernelResponseDb(0, 1)));
    EXPECT_NEAR(k.ExciterKernelResponseDb(0, -1), 0.0f, 1e-4f); // nothing of the low-pass at Nyquist
    const double w = 2 * M_PI * 1000 / kRate;
    EXPECT_NEAR(k.ExciterKernelResponseDb(float(std::sin(w)), float(std::cos(w))),
                20 * std::log10(1 - M_SQRT1_2), 0.05);
}

// The per-channel form against the vector form, in polyphase form (where the processor has AVX2)
// and in its two-lane form, over blocks of several sizes, with each shaper.
TEST(Exciter, FormsAgree) {
    const Signal l = Noise(8000, 1, 0.9f), r = Sweep(8000, 100, 15000, kRate, 0.8f);
    for (float color : {0.0f, 1.0f}) {
        std::vector<Signal> outs[3];
        int32_t at = 0;
        for (int32_t form = 0; form < 3; ++form) {
            Path p(form == 0 ? kDspPathGeneric : kDspPathPentium4);
            ExciterKernel k;
            k.ExciterKernelConfigure(2, 2);
            k.ExciterKernelSetParams(2000, color, 300, 1, kRate);
            k.polyphase = form == 1;
            outs[at++] = RunKernel(k, {l, r}, Blocks{{512, 29, 1000}});
        }
        for (int32_t form = 1; form < 3; ++form)
            for (size_t c = 0; c < 2; ++c)
                for (size_t i = 0; i < l.size(); ++i)
                    ASSERT_NEAR(outs[0][c][i], outs[form][c][i],
                                1e-4f * std::fmax(1.0f, std::fabs(outs[0][c][i])))
                        << form << " " << c << " " << i;
    }
}

} // namespace
