// The test oscillator: phase step, level mixing and ring modulation, clamps, the noise seeds, the
// recursive sine and one generator shared by both channels.
#include "kernel_harness.h"
#include "plugins/effectdsp/test_oscillator.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

constexpr float kRate = 44100.0f;

// Levels are percentages. By default each waveform, the noise and the input are at 0 and only the
// overall oscillator level is at 100, so a test hears just the sources it raises.
struct Levels {
    float frequency = 1000, saw = 0, sine = 0, pulse = 0, width = 50, noise = 0, input = 0, ring = 0,
          oscillator = 100, mode = 0, dc = 0, rate = kRate;
};

int32_t Set(TestOscillatorKernel& k, const Levels& v) {
    return k.TestOscillatorKernelSetParams(v.frequency, v.saw, v.sine, v.pulse, v.width, v.noise, v.input, v.ring,
                                           v.oscillator, v.mode, v.dc, v.rate);
}

// Each call builds a new kernel, so two renders start from the same state and can be compared
// sample by sample. The reset comes before the parameters because sine mode starts differently
// when it follows them.
Signal Render(const Levels& v, const Signal& in, bool reset = true) {
    TestOscillatorKernel k;
    k.TestOscillatorKernelConfigure(1, 1);
    if (reset) k.TestOscillatorKernelReset();
    Set(k, v);
    return RunMono(k, in);
}

TEST(TestOscillator, PhaseStepClampsAndResult) {
    TestOscillatorKernel k;
    k.TestOscillatorKernelConfigure(1, 1);
    EXPECT_EQ(Set(k, Levels{}), 0);
    // The phase covers 2 units per cycle: 2 * 1000 / 44100 = 0.0453515.
    EXPECT_NEAR(k.increment, 0.0453515f, 1e-7f);
    EXPECT_EQ(k.TestOscillatorKernelResult(), 0x7fffffff);
    Levels v;
    v.frequency = 0;
    EXPECT_EQ(Set(k, v), kOscillatorClamped);
    EXPECT_NEAR(k.increment, 2 * 0.01f / kRate, 1e-12f);
    v.rate = 8000;
    v.saw = 150;
    // The frequency is still 0 here, yet the expected code is kKernelClamped, not
    // kOscillatorClamped.
    EXPECT_EQ(Set(k, v), kKernelClamped);
    v = Levels{};
    v.oscillator = 0;
    v.dc = NAN;
    // A NaN offset is taken as 0 and does not count as clamped.
    EXPECT_EQ(Set(k, v), 0);
    // With the oscillator level at 0 the result word drops from 0x7fffffff to 0.
    EXPECT_EQ(k.TestOscillatorKernelResult(), 0);
    EXPECT_EQ(k.dcOffset, 0.0f);
    // A new rate alone recomputes the sine's step.
    v.rate = 48000;
    Set(k, v);
    EXPECT_NEAR(k.c, std::cos(2 * M_PI * 1000 / 48000), 1e-6);
}

TEST(TestOscillator, LevelsRingModulationAndPassThrough) {
    Levels osc;
    osc.saw = 40;
    osc.sine = 30;
    osc.pulse = 30;
    const Signal o = Render(osc, Constant(3000, 0.0f));
    Levels ring = osc;
    ring.oscillator = 0;
    ring.ring = 100;
    // The oscillator's direct path is off, so only its product with the constant input is left:
    // half of the plain render.
    const Signal modulated = Render(ring, Constant(3000, 0.5f));
    for (size_t i = 0; i < o.size(); ++i)
        ASSERT_NEAR(modulated[i], 0.5f * o[i], 1e-6f) << i;
    // The three levels add up to 100 %, so the mix cannot exceed full scale.
    EXPECT_LE(Peak(o), 1.0f);
    EXPECT_GT(Peak(o), 0.5f);

    Levels pass;
    pass.oscillator = 0;
    pass.input = 100;
    // The saw is at full level but must stay inaudible, as both the oscillator and ring levels are
    // 0.
    pass.saw = 100;
    const Signal in = Noise(1000, 3);
    const Signal out = Render(pass, in);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(out[i], in[i] + 1.0e-10f);
}

TEST(TestOscillator, PulseWidthSetsTheHighShare) {
    for (float width : {25.0f, 50.0f, 75.0f}) {
        Levels v;
        v.frequency = 100;
        v.pulse = 100;
        v.width = width;
        const Signal out = Render(v, Constant(44100, 0.0f));
        int32_t high = 0;
        for (float x : out)
            high += x > 0.0f;
        // The width sets the low part of the cycle: at 25 the output is high for 75 % of the
        // samples.
        EXPECT_NEAR(high / 44100.0, 1.0 - width * 0.01, 0.01) << width;
    }
}

TEST(TestOscillator, NoiseSeeds) {
    Levels v;
    v.noise = 100;
    v.frequency = 5000;
    TestOscillatorKernel k;
    k.TestOscillatorKernelConfigure(1, 1);
    Set(k, v);
    const Signal silence = Constant(2000, 0.0f);
    // No reset has run yet, so this noise comes from the constructor's seed. A reset loads a
    // different one, the same each time.
    const Signal fresh = RunMono(k, silence);
    k.TestOscillatorKernelReset();
    const Signal first = RunMono(k, silence);
    k.TestOscillatorKernelReset();
    const Signal second = RunMono(k, silence);
    EXPECT_TRUE(SameSamples(first, second));
    EXPECT_FALSE(SameSamples(first, fresh));
    EXPECT_GT(Rms(first), 0.3f);
}

TEST(TestOscillator, SineMode) {
    Levels v;
    v.mode = 1;
    // Reset before the set: the exact sine from its first step.
    const Signal sine = Render(v, Constant(4410, 0.0f));
    // These are sin(n * 2 pi * 1000 / 44100) for n = 1, 2, 3: the first output is already one step
    // past zero.
    const float expected[3] = {0.14199f, 0.28111f, 0.41453f};
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(sine[size_t(i)], expected[i], 2e-5f) << i;
    EXPECT_NEAR(Peak(sine), 1.0f, 1e-3f);

    // Reset after the set: it starts at 1 + c and is brought back to amplitude 1.
    TestOscillatorKernel k;
    k.TestOscillatorKernelConfigure(1, 1);
    Set(k, v);
    k.TestOscillatorKernelReset();
    const Signal out = RunMono(k, Constant(4410, 0.0f));
    // c is cos(0.1425) = 0.98987, so the first sample is near 1.99. The level checks below skip
    // 200 samples to let the amplitude settle.
    EXPECT_NEAR(out[0], 1.0f + k.c, 1e-6f);
    EXPECT_NEAR(Peak(out, 200), 1.0f, 0.01f);
    EXPECT_NEAR(Rms(out, 200), std::sqrt(0.5f), 0.02f);
}

TEST(TestOscillator, BothChannelsHearOneGenerator) {
    Levels v;
    v.saw = 50;
    v.noise = 50;
    TestOscillatorKernel stereo, mono;
    stereo.TestOscillatorKernelConfigure(2, 2);
    mono.TestOscillatorKernelConfigure(1, 1);
    Set(stereo, v);
    Set(mono, v);
    const Signal z = Constant(3000, 0.0f);
    const auto out = RunKernel(stereo, {z, z}, Blocks{{100}});
    EXPECT_TRUE(SameSamples(out[0], out[1]));
    // Drawing noise once per channel would use up the sequence twice as fast in stereo and break
    // the match with mono.
    EXPECT_TRUE(SameSamples(out[0], RunMono(mono, z)));
}

} // namespace
