// The colour cascade: record counts, damping pairs, the pass-through mode, each of the 16 colour
// presets against the product of its sections computed here in double precision from the
// formulas, the vector path against the section path, separate input and output buffers.
#include "plugins/instrumentdsp/clavinet/biquad_cascade.h"
#include "synth_render.h"
#include "testsupport/alloc_counter.h"

#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::synthtest;

namespace {

constexpr double kRate = 44100.0;
const double kPi = std::acos(-1.0);

// One section's coefficients {d, a1, a2, b0, b1, b2} in double precision.
std::array<double, 6> Coefficients(const ColorSectionPreset& p) {
    // u is the prewarped cotangent of the bilinear transform, which puts the section's frequency
    // exactly at f.
    const double T = 1.0 / kRate, f = p.frequency, Q = p.q, w0 = kPi * f * T, u = 1.0 / std::tan(w0);
    // The damping pair for this Q. From Q = 0.707 upwards x stays at 0.5, which gives t = 1, so k2
    // = 1 and k1 = 1/Q. Below that both bend: Q = 0.5 gives x = 0.25, t = (-0.5 + 0.7071) / 0.5 =
    // 0.41421 and k1 = 0.6436 / 0.5 = 1.28719.
    const double x = std::min(Q * Q, 0.5), t = (2 * x - 1 + std::sqrt(1 - 4 * x + 8 * x * x)) / (2 * x);
    const double k2 = t, k1 = std::sqrt(t) / Q;
    double d = 0, a1 = 0, a2 = 0, b0 = 0, b1 = 0, b2 = 0;
    switch (p.mode) {
    // Second-order low-pass with unity gain at 0 Hz: the numerator and the denominator both sum to
    // 4D there.
    case 0: {
        const double D = 1 / (k2 * u * u + k1 * u + 1);
        b0 = b2 = D, b1 = 2 * D, a1 = 2 * (1 - k2 * u * u) * D, a2 = (1 - k1 * u + k2 * u * u) * D;
        break;
    }
    // Second-order high-pass: the numerator is u * u * D times (1 - z^-1) squared, so 0 Hz is
    // blocked completely.
    case 2: {
        const double D = 1 / (u * u + k1 * u + k2);
        b0 = b2 = u * u * D, b1 = -2 * u * u * D, a1 = 2 * (k2 - u * u) * D, a2 = (k2 - k1 * u + u * u) * D;
        break;
    }
    // Peak or dip: the direct path d = 1 plus a band-pass of height m = A - 1, which makes A at
    // the centre. A level of 0 dB gives m = 0 and an unchanged signal. For cuts Q is scaled by A.
    case 4: {
        const double A = std::pow(10.0, p.levelDb / 20.0), m = A - 1, q2 = m < 0 ? A * Q : Q;
        const double K = kRate / (kPi * f * q2), D = u * u + K + 1, beta = K / D;
        b0 = beta * m, b2 = -beta * m, a1 = 2 * (1 - u * u) / D, a2 = 1 - 2 * beta, d = 1;
        break;
    }
    case 6:
    case 8: {
        // Dividing by 40 makes A the square root of the shelf's gain, which then reaches A * A at
        // its far end.
        const double A = std::pow(10.0, p.levelDb / 40.0), S = std::min(Q, 2.5), w = 2 * w0, c = std::cos(w);
        // The max keeps the root real for steep, strong shelves: at 20 dB and S = 2.5 the term is
        // 4.4 - 4.675, below zero.
        const double beta = std::sin(w) * std::sqrt(std::max(0.0, (A * A + 1) / S - (A - 1) * (A - 1)));
        const double sg = p.mode == 6 ? 1.0 : -1.0; // the low shelf mirrors the cosine terms
        const double a0 = (A + 1) - sg * (A - 1) * c + beta;
        // b0 carries -beta and b2 carries +beta. Exchanging the outer two numerator terms leaves
        // the magnitude on the unit circle as it is, and the magnitude is all that gets compared.
        b0 = A * ((A + 1) + sg * (A - 1) * c - beta) / a0;
        b1 = -sg * 2 * A * ((A - 1) + sg * (A + 1) * c) / a0;
        b2 = A * ((A + 1) + sg * (A - 1) * c + beta) / a0;
        a1 = sg * 2 * ((A - 1) - sg * (A + 1) * c) / a0;
        a2 = ((A + 1) - sg * (A - 1) * c - beta) / a0;
        break;
    }
    // First-order low-pass with unity gain at 0 Hz. At a quarter of the sample rate u = 1, so q =
    // 0.5 and a1 = 0.
    case 9: {
        const double q = 1 / (u + 1);
        b0 = b1 = q, a1 = 2 * q - 1;
        break;
    }
    default:
        // A preset with a mode that has no formula here fails visibly and is not compared against
        // zero coefficients.
        ADD_FAILURE() << "mode " << p.mode << " not in the presets";
    }
    // The gain scales the direct path and the numerator only, so the poles stay where they are.
    const double g = p.gain;
    return {d * g, a1, a2, b0 * g, b1 * g, b2 * g};
}

// d + (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2) in dB.
double SectionDb(const std::array<double, 6>& c, double hz) {
    const std::complex<double> z1 = std::polar(1.0, -2 * kPi * hz / kRate), z2 = z1 * z1;
    const auto h = c[0] + (c[3] + c[4] * z1 + c[5] * z2) / (1.0 + c[1] * z1 + c[2] * z2);
    return 20 * std::log10(std::abs(h));
}

// The magnitude of an impulse response at hz, in dB.
double MeasuredDb(const std::vector<float>& h, double hz) {
    std::complex<double> sum = 0;
    // One bin of a Fourier transform, evaluated at any frequency. It matches the filter's response
    // only if h is long enough for the impulse response to have died away.
    for (size_t n = 0; n < h.size(); ++n)
        sum += double(h[n]) * std::polar(1.0, -2 * kPi * hz * double(n) / kRate);
    return 20 * std::log10(std::abs(sum));
}

struct CascadeRig {
    // The engine comes before the cascade, whose constructor takes its address.
    DspAlgorithm e;
    BiquadCascade cascade;
    std::vector<float> left, right;
    CascadeRig(int32_t channels, int32_t frames = 256)
        : e(MakeEngine(float(kRate), frames, 16, 512)), cascade(5, channels, &e), left(512), right(512) {
        cascade.Prepare();
        cascade.Reset();
        cascade.SetInput(0, left.data()), cascade.SetOutput(0, left.data());
        cascade.SetInput(1, right.data()), cascade.SetOutput(1, right.data());
    }
    // The response to an input, block by block, in place.
    std::vector<float> Run(const std::vector<float>& x, std::vector<float>* y1 = nullptr,
                           int32_t block = 256) {
        std::vector<float> y;
        // Filter state carries over from block to block, and also from one Run to the next on the
        // same rig. A block may not exceed the 512 samples of the buffers.
        for (size_t at = 0; at < x.size(); at += size_t(block)) {
            const int32_t n = int32_t(std::min(x.size() - at, size_t(block)));
            e.pieceFrames = n;
            std::copy(x.begin() + long(at), x.begin() + long(at) + n, left.begin());
            // The second channel gets a scaled and offset copy, so an exchange of channels or of
            // their states would show up in the output.
            for (int32_t j = 0; j < n; ++j)
                right[size_t(j)] = 0.5f * x[at + size_t(j)] + 0.1f;
            cascade.Process();
            y.insert(y.end(), left.begin(), left.begin() + n);
            if (y1) y1->insert(y1->end(), right.begin(), right.begin() + n);
        }
        return y;
    }
};

std::vector<float> Impulse(size_t n) {
    std::vector<float> x(n, 0.0f);
    x[0] = 1.0f;
    return x;
}

} // namespace

TEST(BiquadCascade, RecordsComeInFoursAboveTheCapacity) {
    DspAlgorithm e = MakeEngine();
    // The capacity is rounded up to the next multiple of four strictly above it: 4 becomes 8, and
    // 0 still gives 4.
    for (auto [cap, records] : {std::pair{5, 8}, {4, 8}, {3, 4}, {0, 4}}) {
        BiquadCascade c(cap, 3, &e);
        c.Prepare();
        EXPECT_EQ(c.RecordCount(), records) << cap;
        // Three channels were asked for; the cascade falls back to one.
        EXPECT_EQ(c.channelCount, 1);
    }
}

TEST(BiquadCascade, DampingPairsFromQ) {
    struct Case {
        float q, k1, k2;
    } cases[] = {
        {0.3f, 1.0978f, 0.10846f}, {2.0f, 0.5f, 1.0f}, {0.5f, 1.28719f, 0.41421f}, {1.0f, 1.0f, 1.0f}};
    for (const Case& c : cases) {
        float k1, k2;
        CascadeDampingPair(c.q, k1, k2);
        EXPECT_NEAR(k1, c.k1, 1e-4) << c.q;
        EXPECT_NEAR(k2, c.k2, 1e-4) << c.q;
    }
}

TEST(BiquadCascade, PassThroughModeAndIgnoredCalls) {
    CascadeRig rig(1);
    for (int i = 1; i < 5; ++i)
        rig.cascade.SetSectionEnabled(i, 0);
    rig.cascade.SetSectionMode(0, 12);
    rig.cascade.SetSectionGain(0, 0.5f);
    // In a debug build the call dies in a child process and leaves this one unchanged. In release
    // it runs here, and the check below shows that Q has kept its value of 1.
    EXPECT_DEBUG_DEATH(rig.cascade.SetSectionQ(0, 0.0f), ""); // a caller's error: refused in release
    rig.cascade.SetSectionQ(7, 2.0f);                         // outside the capacity
    rig.cascade.SetSectionMode(-1, 3);                        // ignored
    EXPECT_EQ(rig.cascade.Section(0).q, 1.0f);
    std::vector<float> x(300);
    for (size_t j = 0; j < x.size(); ++j)
        x[j] = std::sin(0.1f * float(j));
    const auto y = rig.Run(x);
    for (size_t j = 0; j < x.size(); ++j)
        ASSERT_NEAR(y[j], 0.5f * x[j], 1e-6);
    // Inactive: the buffer is left as it is.
    DspObjectSetActive(rig.cascade, 0);
    // The buffers are shared between input and output, so a cascade that does nothing returns
    // exactly what Run copied in.
    EXPECT_EQ(rig.Run(x), x);
}

TEST(BiquadCascade, EveryColourPresetMatchesItsSectionsComputedApart) {
    const double probes[] = {50,   100,  200,  310,  440,  580,  800,   1000,
                             1400, 2000, 3100, 4000, 5600, 8000, 12000, 16000};
    for (int32_t k = 0; k < kColorPresetCount; ++k) {
        ScopedPath scoped(kDspPathGeneric);
        CascadeRig rig(1);
        ApplyColorSwitchPreset(rig.cascade, k);
        // Preset 0 switches the whole cascade off, so its impulse comes back unchanged and
        // measures 0 dB at each probe.
        EXPECT_EQ(rig.cascade.active != 0, k != 0);
        const auto h = rig.Run(Impulse(16384));
        for (double hz : probes) {
            double expected = 0.0;
            // Sections run in series, so their magnitudes multiply and their decibels add.
            for (const ColorSectionPreset& p : kColorSwitchPresets[k])
                if (p.enabled) expected += SectionDb(Coefficients(p), hz);
            EXPECT_NEAR(MeasuredDb(h, hz), expected, 0.05) << "preset " << k << " at " << hz << " Hz";
        }
    }
    // The four switch values act as binary digits, the first one highest: 8 + 0 + 2 + 1 = 11, with
    // 1.9 counted as one.
    EXPECT_EQ(ColorSwitchPresetIndex(1.0f, 0.0f, 1.9f, 1.0f), 11);
    EXPECT_EQ(ColorSwitchPresetIndex(0.0f, 0.0f, 0.0f, 0.0f), 0);
}

TEST(BiquadCascade, VectorPathEqualsSectionPath) {
    std::vector<float> x(4000);
    uint32_t seed = 7;
    for (float& v : x) {
        // A fixed pseudo-random sequence that wraps at 32 bits, so each run sees the same noise.
        // The factor below brings it to about ±0.99.
        seed = seed * 1664525u + 1013904223u;
        v = float(int32_t(seed)) * 4.6e-10f;
    }
    for (int32_t channels : {1, 2})
        for (int32_t preset : {1, 5, 9, 12, 15}) {
            std::vector<float> y[2], r[2];
            for (int pass = 0; pass < 2; ++pass) {
                ScopedPath scoped(pass == 0 ? kDspPathGeneric : kDspPathPentium4);
                CascadeRig rig(channels);
                ApplyColorSwitchPreset(rig.cascade, preset);
                // Blocks below 16 samples take the section path on any path.
                y[pass] = rig.Run(x, &r[pass], pass == 0 ? 256 : 200);
                // Continues on the same rig in blocks of 12, 12, 12 and 4. On the vector pass this
                // switches to the section path in mid-signal, so the state the vector form leaves
                // behind must be usable by the other.
                const auto tail = rig.Run(std::vector<float>(40, 0.25f), nullptr, 12);
                y[pass].insert(y[pass].end(), tail.begin(), tail.end());
            }
            double worst = 0.0, peak = 0.0;
            for (size_t j = 0; j < y[0].size(); ++j) {
                worst = std::max(worst, double(std::fabs(y[0][j] - y[1][j])));
                peak = std::max(peak, double(std::fabs(y[0][j])));
            }
            // With one channel the right buffer is never filtered, so it is compared only for two.
            if (channels == 2)
                for (size_t j = 0; j < r[0].size(); ++j)
                    worst = std::max(worst, double(std::fabs(r[0][j] - r[1][j])));
            // The limit is relative to the peak, about 94 dB below it, since presets differ in
            // level.
            EXPECT_LT(worst, 2e-5 * peak) << channels << " channels, preset " << preset;
        }
}

TEST(BiquadCascade, SeparateBuffersFirstSectionReadsTheInput) {
    for (int32_t path : {kDspPathGeneric, kDspPathPentium4}) {
        ScopedPath scoped(path);
        DspAlgorithm e = MakeEngine(float(kRate), 64, 16, 512);
        BiquadCascade c(5, 1, &e);
        c.Prepare();
        ApplyColorSwitchPreset(c, 6);
        std::vector<float> in(64, 0.0f), out(64, 7.0f);
        in[0] = 1.0f;
        c.SetInput(0, in.data()), c.SetOutput(0, out.data());
        // Counting covers the single Process call and none of the setup around it.
        mizar::test::StartCountingAllocations();
        c.Process();
        EXPECT_EQ(mizar::test::StopCountingAllocations(), 0);
        // The input must stay as it was, while the 7.0 fill shows that the output was really
        // written.
        EXPECT_EQ(in[0], 1.0f);
        EXPECT_NE(out[0], 7.0f);
        // The same through one shared buffer.
        BiquadCascade d(5, 1, &e);
        d.Prepare();
        ApplyColorSwitchPreset(d, 6);
        std::vector<float> shared(64, 0.0f);
        shared[0] = 1.0f;
        d.SetInput(0, shared.data()), d.SetOutput(0, shared.data());
        // Here the later sections and the first one work on the same buffer. The result must not
        // depend on where the first section read its input.
        d.Process();
        for (int j = 0; j < 64; ++j)
            ASSERT_NEAR(out[size_t(j)], shared[size_t(j)], 1e-6) << path;
    }
}
