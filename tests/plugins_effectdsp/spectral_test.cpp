// The spectral frame scheme (delay, frame timing, code paths, layout refusal) and its two kernels:
// the gate's band, threshold and tracking, the denoiser's soft gain, spread-free floors, time
// smoothing and clamps.
#include "kernel_harness.h"
#include "plugins/effectdsp/spectral.h"
#include "plugins/framework/dsp_path.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

constexpr float kRate = 44100.0f;

// The centre frequency of bin k in a 1024-point frame, about 43 Hz a bin. A sine at exactly this
// frequency makes the gain of a single bin readable from the output level.
float BinHz(int32_t k) { return float(k) * kRate / 1024.0f; }

// The settled output level against the input's, as a ratio.
float Gain(AudioProcessor& k, const Signal& in) {
    // Both levels are taken from sample 4096 on, past the 1024-sample delay and the first frames.
    const Signal out = RunMono(k, in);
    return Rms(out, 4096) / Rms(in, 4096);
}

// Counts the frames and leaves the gains to the base class, so the timing seen is that of the real
// denoiser.
class CountingDenoiser : public DenoiserKernel {
public:
    int32_t frames = 0;

protected:
    void FrameGains(int32_t channel, float* x, float peak) noexcept override {
        ++frames;
        DenoiserKernel::FrameGains(channel, x, peak);
    }
};

TEST(SpectralFrames, UnitGainsDelayByOneFrame) {
    const Signal in = Noise(6000, 8, 0.5f);
    DenoiserKernel d;
    ASSERT_EQ(d.DenoiserKernelConfigure(1, 1), 0);
    EXPECT_EQ(d.DenoiserKernelSetParams(-40, -20, 0, 0, 0, 0, kRate), 0);
    EXPECT_EQ(d.DenoiserKernelResult(), 2048);
    SpectralGateKernel before, g;
    ASSERT_EQ(before.SpectralGateKernelConfigure(1, 1), 0);
    ASSERT_EQ(g.SpectralGateKernelConfigure(1, 1), 0);
    g.SpectralGateKernelSetParams(-20, 0, 0, 0, 1, 10, 0, 5, 0, 0, 0, 0, kRate);
    // The denoiser adds a fixed 1 dB, a factor of 10^0.05 or about 1.122, even when all its gains
    // are one. `before` has had no SetParams and must pass the signal with the same delay.
    struct Case {
        AudioProcessor* kernel;
        float gain;
    } cases[] = {{&d, std::pow(10.0f, 0.05f)}, {&before, 1.0f}, {&g, 1.0f}};
    for (const Case& c : cases) {
        const Signal out = RunMono(*c.kernel, in);
        EXPECT_EQ(Peak(out, 0, 512), 0.0f);
        for (int32_t n = 1024; n < 6000; ++n)
            ASSERT_NEAR(out[size_t(n)], in[size_t(n - 1024)] * c.gain, 2e-5f) << n;
    }
}

TEST(SpectralFrames, BufferBCompletesHalfAFrameIn) {
    CountingDenoiser d;
    ASSERT_EQ(d.DenoiserKernelConfigure(1, 1), 0);
    d.DenoiserKernelSetParams(-40, -20, 0, 0, 0, 1, kRate);
    const Signal in = Noise(300, 1);
    RunMono(d, in);
    // 300 + 211 = 511 samples, one short of half a frame. The next single sample completes the
    // first frame, and 512 more complete the second.
    RunMono(d, Noise(211, 2));
    EXPECT_EQ(d.frames, 0);
    RunMono(d, Noise(1, 3));
    EXPECT_EQ(d.frames, 1); // the 212th sample of a 724-sample second block
    RunMono(d, Noise(512, 4));
    EXPECT_EQ(d.frames, 2);
}

TEST(SpectralFrames, ScalarAndVectorPathsAgree) {
    const Signal in = Noise(8192, 12, 0.5f);
    Signal reference;
    for (int32_t path : {kDspPathGeneric, kDspPathPentium3, kDspPathPentium4, kDspPathAthlonXP}) {
        // The path is forced before the kernels are created, so that their whole life runs on it.
        DspPathForceForTesting(path);
        DenoiserKernel d;
        d.DenoiserKernelConfigure(1, 1);
        d.DenoiserKernelSetParams(-30, -30, 0.5f, 50, 50, 2, kRate);
        SpectralGateKernel g;
        g.SpectralGateKernelConfigure(1, 1);
        g.SpectralGateKernelSetParams(-25, 1, -30, 0, 1, 5, 30, 4, 20, -6, -12, 3, kRate);
        Signal out = RunMono(d, in);
        const Signal gated = RunMono(g, in);
        out.insert(out.end(), gated.begin(), gated.end());
        // Restored before the comparison, because a failing ASSERT leaves the test at once and
        // would keep the forced path for later tests.
        DspPathRestoreForTesting();
        // The generic path comes first in the list and becomes the reference for the other three.
        if (reference.empty()) {
            reference = out;
            continue;
        }
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], reference[i], 1e-5f) << path << " " << i;
    }
}

TEST(SpectralFrames, RefusedLayoutsProcessNothing) {
    DenoiserKernel d;
    SpectralGateKernel g;
    EXPECT_EQ(d.DenoiserKernelConfigure(2, 1), -1002);
    EXPECT_EQ(g.SpectralGateKernelConfigure(2, 1), -1002);
    EXPECT_EQ(d.DenoiserKernelConfigure(2, 2), 0);
    Signal in(256, 0.5f), out(256, 7.0f);
    ChannelBufferRecord i, o;
    i.samples = in.data();
    i.frames = 256;
    o.samples = out.data();
    o.frames = 256;
    // The gate's only Configure was refused. Processing still answers 0 but leaves the prefilled 7
    // in the output.
    EXPECT_EQ(g.ProcessorProcess(&i, &o), 0);
    EXPECT_EQ(out[0], 7.0f);
}

TEST(SpectralGate, ThresholdAndTrackingPickTheBinGain) {
    // Bin 10 lies in the band 7..12; super -6 dB, sub -20 dB.
    const float centre = 10.5f / 10.24f, width = 3.0f / 10.24f;
    const float super = std::pow(10.0f, -6 * 0.05f), sub = 0.1f;
    struct Case {
        // Without tracking the amplitude decides. With tracking the result turns between -7 and -5
        // dB for both 0.5 and 0.02, so the threshold follows the level of the signal.
        float threshold, tracking, amplitude, expected;
    } cases[] = {{-20, 0, 0.25f, super}, {-20, 0, 0.15f, sub}, {-7, 1, 0.5f, super}, {-5, 1, 0.5f, sub},
                 {-7, 1, 0.02f, super}, {-5, 1, 0.02f, sub}};
    for (const Case& c : cases) {
        SpectralGateKernel g;
        g.SpectralGateKernelConfigure(1, 1);
        g.SpectralGateKernelSetParams(c.threshold, c.tracking, -20, -6, 0.01f, centre, 0, width, 0, 0, 0, 0, kRate);
        EXPECT_NEAR(Gain(g, Sine(12288, BinHz(10), kRate, c.amplitude)), c.expected, 0.01f)
            << c.threshold << " " << c.tracking << " " << c.amplitude;
        int32_t lo, hi;
        g.SpectralGateKernelBand(lo, hi);
        EXPECT_EQ(lo, 7);
        EXPECT_EQ(hi, 13);
    }
}

TEST(SpectralGate, BandEdgesAndClamps) {
    SpectralGateKernel g;
    g.SpectralGateKernelConfigure(1, 1);
    // 1000 Hz is bin 23.22 and 200 Hz is 4.64 bins, so the edges 18.58 and 27.86 are cut down to
    // 18 and 27.
    g.SpectralGateKernelSetParams(-20, 0, -20, 0, 0.01f, 1000 * 100 / kRate, 0, 200 * 100 / kRate, 0, 0, 0, 0,
                                  kRate);
    RunMono(g, Noise(2048, 1));
    int32_t lo, hi;
    g.SpectralGateKernelBand(lo, hi);
    EXPECT_EQ(lo, 18);
    EXPECT_EQ(hi, 27);

    // Centre at 100 %: the top bins keep the high level.
    g.SpectralGateKernelSetParams(-100, 0, 0, 0, 0.01f, 100, 0, 10, 0, 0, -10, 0, kRate);
    EXPECT_NEAR(Gain(g, Sine(12288, BinHz(511), kRate, 0.3f)), std::pow(10.0f, -0.5f), 0.01f);
    g.SpectralGateKernelBand(lo, hi);
    EXPECT_EQ(hi, 511);

    EXPECT_EQ(g.SpectralGateKernelSetParams(5, 7, 0, 0, 3, 10, 0, 5, 0, 0, 0, 30, kRate), kKernelClamped);
    EXPECT_EQ(g.envelopeTracking, 1);
    EXPECT_EQ(g.SpectralGateKernelSetParams(-120, 7, 0, 0, 0, 10, 0, 5, 0, 0, 0, 0, kRate), kKernelClamped);
    // Tracking 7 is taken as on without being reported: with the other values in range the answer
    // is 0. The clamp codes above therefore come from the other parameters.
    EXPECT_EQ(g.SpectralGateKernelSetParams(-20, 7, 0, 0, 1, 10, 0, 5, 0, 0, 0, 0, kRate), 0);
    EXPECT_EQ(g.SpectralGateKernelResult(), 2048);
}

TEST(Denoiser, SoftGainsWithoutSmoothing) {
    const float loud = std::pow(10.0f, 0.05f);
    struct Case {
        float amplitude, expected;
    } cases[] = {{0.05f, 1.0f}, {0.01f, 0.25f}};
    for (const Case& c : cases) {
        DenoiserKernel d;
        d.DenoiserKernelConfigure(1, 1);
        d.DenoiserKernelSetParams(-40, -20, 0, 0, 0, 1, kRate);
        // -40 dB is an amplitude of 0.01, and (0.01 * 1024) squared is 104.8576: thresholds are
        // held as power on the scale of the 1024-point frame.
        EXPECT_NEAR(d.thresholds[100], 104.8576f, 1e-3f);
        // Dividing by `loud` takes out the fixed 1 dB, leaving the gain of the sine's bin.
        EXPECT_NEAR(Gain(d, Sine(12288, BinHz(20), kRate, c.amplitude)) / loud, c.expected, 0.01f);
        EXPECT_NEAR(d.smoothed[0][20], c.expected, 1e-3f);
        // Bin 100 holds next to no signal and rests at the floor, -20 dB or 0.1.
        EXPECT_NEAR(d.smoothed[0][100], 0.1f, 1e-6f);
        EXPECT_NEAR(d.smoothed[0][21], 0.1f, 1e-6f); // no spread at 0 Hz of smoothing
    }
}

TEST(Denoiser, FallsSmoothlyAndRisesAtOnce) {
    DenoiserKernel d;
    d.DenoiserKernelConfigure(1, 1);
    d.DenoiserKernelSetParams(-40, -20, 0, 0, 100, 1, kRate);
    const float beta = d.beta;
    EXPECT_NEAR(beta, 0.41378f, 1e-4f);
    RunMono(d, Sine(8192, BinHz(20), kRate, 0.05f));
    EXPECT_EQ(d.smoothed[0][20], 1.0f);
    // Two frames of the quiet sine fill both buffers; from then on each frame shrinks the distance.
    Signal quiet = Sine(1024 + 8192, BinHz(20), kRate, 0.0005f);
    RunMono(d, Signal(quiet.begin(), quiet.begin() + 1024));
    float previous = d.smoothed[0][20];
    for (int32_t f = 0; f < 5; ++f) {
        // One run of 512 samples completes one frame, as all earlier runs were multiples of 512
        // too. The slices come from one sine, so its phase does not jump between them.
        RunMono(d, Signal(quiet.begin() + 1024 + 512 * f, quiet.begin() + 1024 + 512 * (f + 1)));
        // The distance to the floor of 0.1 shrinks by the factor 1 - beta, about 0.586, in each
        // frame: a gain of 1.0 would go to 0.1 + 0.9 * 0.586 = 0.628.
        EXPECT_NEAR(d.smoothed[0][20] - 0.1f, (previous - 0.1f) * (1.0f - beta), 1e-4f) << f;
        previous = d.smoothed[0][20];
    }
    // A smoothed rise would only approach 1 within these two frames; the exact 1.0 shows that
    // rises skip the smoothing.
    RunMono(d, Sine(1024, BinHz(20), kRate, 0.05f));
    EXPECT_EQ(d.smoothed[0][20], 1.0f);
}

TEST(Denoiser, WildSettingsAreClamped) {
    DenoiserKernel d;
    d.DenoiserKernelConfigure(1, 1);
    // A reduction of +5 dB is held at 0 dB, a gain of 1, and the slope of 2000 at 1000. The noise
    // run below checks that so steep a slope still gives finite output.
    EXPECT_EQ(d.DenoiserKernelSetParams(-40, 5, -2, 0, 0, 2000, 8000), kKernelClamped);
    EXPECT_EQ(d.reduceGain, 1.0f);
    EXPECT_EQ(d.slope, 1000.0f);
    EXPECT_EQ(d.DenoiserKernelResult(), 2048);
    const Signal out = RunMono(d, Noise(4096, 3));
    EXPECT_TRUE(AllFinite(out));
}

} // namespace
