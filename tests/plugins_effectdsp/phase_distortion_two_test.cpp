// The phase distortion and the second distortion: taps and delays, the comb, the monitor and
// phase reverse, clamps, the saturation curve, the models' drive laws, normalisation, the tone's
// emphasis pair, the dry share and bypass, and the mended faults (Configure rate 0, long blocks,
// no units before Prepare, smoothing for the real rate).
#include "kernel_harness.h"
#include "plugins/effectdsp/distortion_two.h"
#include "plugins/effectdsp/phase_distortion.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

// Checks a modulated-delay distortion and a two-stage saturating distortion by comparing their
// output with values worked out by hand. For the delay effect, impulses locate the taps and sines
// show the monitor's low-pass. For the saturator, the curve is tested alone first, then the units
// that a kernel creates in Prepare, one per channel. Settings of a unit glide, so tests that need
// exact samples from the start reset the unit after setting it. The last test runs paired channels
// against separate ones and demands identical samples.
constexpr float kRate = 44100.0f;

// Correlates the signal with a cosine and a sine, so the phase does not matter. Over whole periods
// a sine of amplitude A gives a sum of A * N / 2, and the factor 2 / N turns that back into A.
double Harmonic(const Signal& s, double hz, double rate) {
    double re = 0, im = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double a = 2.0 * M_PI * hz * double(i) / rate;
        re += s[i] * std::cos(a);
        im += s[i] * std::sin(a);
    }
    return 2.0 * std::sqrt(re * re + im * im) / double(s.size());
}

// The fixed 300 is the low-pass corner in Hz. max_frames sizes the work buffer, not the longest
// block a caller may pass.
std::unique_ptr<PhaseDistortionKernel> MakePhase(int32_t channels, float mix, float max_mod, float intensity,
                                                 float monitor = 0, float reverse = 0,
                                                 int32_t max_frames = 512) {
    auto k = std::make_unique<PhaseDistortionKernel>(max_frames);
    EXPECT_EQ(k->PhaseDistortionKernelConfigure(channels, channels, kRate), 0);
    k->PhaseDistortionKernelSetParams(mix, max_mod, intensity, 300, 50, monitor, reverse, kRate);
    return k;
}

TEST(PhaseDistortion, MixZeroDelaysByOnePlusTheCentre) {
    auto k = MakePhase(1, 0, 10, 50);
    EXPECT_EQ(k->PhaseDistortionKernelResult(), 8192);
    EXPECT_EQ(TruncToInt(k->centreDelay), 409);
    // The impulse at 100 comes out at 100 + 1 + 409 = 510: one sample for the line itself plus the
    // whole part of the centre delay.
    const Signal out = RunMono(*k, Impulse(2000, 0.5f, 100));
    EXPECT_EQ(PeakIndex(out), 510);
    EXPECT_NEAR(out[510], 0.5f, 1e-6f);
}

TEST(PhaseDistortion, NoModulationIsTheSumOfTwoTapsOneSampleLate) {
    // With no modulation depth both taps sit one sample back, so their gains simply add: 1 for the
    // dry tap and 0.4 for a mix of 40.
    auto k = MakePhase(1, 40, 0, 80);
    const Signal in = Noise(3000, 3, 0.5f);
    const Signal out = RunMono(*k, in);
    // Starts at 1 because the first output has no earlier input to compare with. The 1e-10 is a
    // tiny offset added to what enters the line.
    for (size_t i = 1; i < in.size(); ++i)
        ASSERT_NEAR(out[i], 1.4f * (in[i - 1] + 1e-10f), 1e-6f) << i;
}

TEST(PhaseDistortion, IntensityZeroIsAFixedComb) {
    // Intensity 0 keeps the wet tap still at its fractional delay. Linear interpolation at 409.6
    // puts 0.4 of the impulse on sample 510 and 0.6 on 511, so 510 holds 0.5 + 0.2 = 0.7 and 511
    // holds 0.3.
    auto k = MakePhase(1, 100, 10, 0);
    const Signal out = RunMono(*k, Impulse(2000, 0.5f, 100));
    // The dry tap at 1 + 409, the wet one at 1 + 409.6 (shared by 510 and 511).
    EXPECT_NEAR(out[510], 0.5f + 0.4f * 0.5f, 1e-3f);
    EXPECT_NEAR(out[511], 0.6f * 0.5f, 1e-3f);
    float elsewhere = 0;
    for (size_t i = 0; i < out.size(); ++i)
        if (i != 510 && i != 511) elsewhere = std::fmax(elsewhere, std::fabs(out[i]));
    // Energy anywhere else would mean that the tap had moved or that the line fed back into
    // itself.
    EXPECT_LT(elsewhere, 1e-6f);
}

TEST(PhaseDistortion, MonitorPlaysTheLowPassInvertedOnChannelOneWithPhaseReverse) {
    auto k = MakePhase(2, 50, 10, 50, 1, 1);
    const Signal in = Sine(4000, 100, kRate, 0.5f);
    const auto out = RunKernel(*k, {in, in});
    EXPECT_GT(Peak(out[0], 2000), 0.3f); // 100 Hz under a 300 Hz low-pass, unlimited
    // Phase reverse flips channel one only, so equal inputs must come out as mirror images.
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(out[1][i], -out[0][i], 1e-6f);
    // 5 kHz lies about four octaves above the corner. Hearing almost nothing of it shows that the
    // monitor replaces the normal output instead of being added to it.
    const Signal high = RunMono(*MakePhase(1, 50, 10, 50, 1), Sine(4000, 5000, kRate, 0.5f));
    EXPECT_LT(Peak(high, 2000), 0.05f);
}

TEST(PhaseDistortion, ClampsAndMendedLimits) {
    PhaseDistortionKernel k(512);
    // A corner of 10 is below the limit and is reported, while 20 on the next call is accepted.
    // Both calls come before Configure, so setting must not depend on the delay line being there.
    EXPECT_EQ(k.PhaseDistortionKernelSetParams(50, 10, 50, 10, 50, 0, 0, kRate), kKernelClamped);
    EXPECT_EQ(k.PhaseDistortionKernelSetParams(50, 10, 50, 20, 50, 0, 7, kRate), 0); // reverse is not clamped
    // A Configure rate of 0 still gives a line (the lowest rate's) and a usable mask.
    ASSERT_EQ(k.PhaseDistortionKernelConfigure(1, 1, 0), 0);
    EXPECT_EQ(k.PhaseDistortionKernelResult(), 2048);
    EXPECT_TRUE(AllFinite(RunMono(k, Noise(5000, 2))));
    // Blocks longer than the work buffer give what shorter ones give.
    const Signal in = Noise(5000, 4, 0.8f);
    // A block of 2500 is worked through in 39 pieces of 64 and one of 4 by the small kernel, and
    // in one go by the large one. Delay position, modulation and filter memory must carry over
    // from piece to piece for the samples to match.
    auto small = MakePhase(1, 60, 30, 80, 0, 0, 64), large = MakePhase(1, 60, 30, 80, 0, 0, 4096);
    EXPECT_TRUE(SameSamples(RunMono(*small, in, Blocks{{2500}}), RunMono(*large, in, Blocks{{2500}})));
}

// ---- Second distortion ----

TEST(DistortionTwo, CurveIsContinuousWithItsSlopeAtZero) {
    EXPECT_EQ(DistortionTwoCurve(0), 0.0f);
    // The two points lie on either side of zero, so a step between the branches there would show
    // up as a huge slope.
    EXPECT_NEAR((DistortionTwoCurve(1e-4f) - DistortionTwoCurve(-1e-4f)) / 2e-4f, 3.9375f, 1e-3f);
    // The inputs where two pieces of the curve meet, with the value both must reach. Moving 1e-5
    // to either side changes a curve of slope 4 by only 4e-5, well inside the tolerance of 2e-4.
    struct {
        float at, value;
    } joints[] = {{-1.7548f, -1.16544f}, {-0.08862f, -0.39726f}, {0.320018f, 0.630035f}};
    for (auto j : joints) {
        EXPECT_NEAR(DistortionTwoCurve(j.at - 1e-5f), j.value, 2e-4f) << j.at;
        EXPECT_NEAR(DistortionTwoCurve(j.at + 1e-5f), j.value, 2e-4f) << j.at;
    }
    // Beyond the outer joints the curve is flat, and its two limits differ in size, so it does not
    // treat positive and negative halves alike.
    EXPECT_EQ(DistortionTwoCurve(5), 0.630035f);
    EXPECT_EQ(DistortionTwoCurve(-5), -1.165451f);
}

// The owner must outlive the kernel, which is given its address. Owner and channel counts are set
// before Prepare, and the units exist only after it, so their settings come last.
std::unique_ptr<DistortionTwoKernel> MakeTwo(FakeOwner& owner, int32_t channels, int32_t model, float drive,
                                             float tone = 0, float rate = kRate) {
    auto k = std::make_unique<DistortionTwoKernel>(512);
    k->ProcessorSetOwner(&owner);
    owner.SetChannelCounts(channels, channels);
    k->DistortionTwoKernelPrepare(512, rate);
    for (auto& u : k->units) {
        u->DistortionTwoSetInputGain(0);
        u->DistortionTwoSetDrive(drive);
        u->DistortionTwoSetTone(tone);
        // Selected after the drive, so the model has to apply its own law to a drive that is
        // already set.
        u->DistortionTwoSelectModel(model);
    }
    return k;
}

TEST(DistortionTwo, ModelsDriveLaws) {
    FakeOwner owner;
    auto k = MakeTwo(owner, 1, 1, 1);
    // The field holds the mapped drive, not the setting: a full drive of 1 becomes 0.30 in model 1
    // and 0.14 in model 2.
    EXPECT_NEAR(k->units[0]->drive, 0.30f, 1e-6f);
    EXPECT_NEAR(k->units[0]->stage2Gain, 0.95f, 1e-6f);
    auto n = MakeTwo(owner, 1, 2, 1);
    EXPECT_NEAR(n->units[0]->drive, 0.14f, 1e-6f);
    EXPECT_NEAR(n->units[0]->stage2Gain, 0.95f, 1e-6f);
    // An unknown model number is ignored, so the drive still follows model 2.
    n->units[0]->DistortionTwoSelectModel(7); // keeps "Nasty"
    EXPECT_NEAR(n->units[0]->drive, 0.14f, 1e-6f);
}

TEST(DistortionTwo, GrowlPassesASmallSineAtUnityWithEvenHarmonics) {
    FakeOwner owner;
    auto k = MakeTwo(owner, 1, 0, 0);
    // At an amplitude of 0.01 the signal stays close to the middle of the curve, where it is
    // nearly a straight line, so a gain of 1 can be expected.
    const Signal in = Sine(44100, 441, kRate, 0.01f);
    const Signal out = RunMono(*k, in);
    // The first half second is dropped so that settling of gains and filters does not count.
    const Signal settled(out.begin() + 22050, out.end());
    EXPECT_NEAR(Harmonic(settled, 441, kRate) / 0.01, 1.0, 0.1);
    EXPECT_GT(Harmonic(settled, 882, kRate), 1e-4 * 0.01);
}

TEST(DistortionTwo, ToneKeepsTheCleanPartFlat) {
    FakeOwner owner;
    for (float hz : {200.0f, 5000.0f}) {
        // The level is so low that the saturation is almost linear. What the tone lifts before it
        // is then cut by the same amount after it, and the two settings differ by less than 0.3
        // dB.
        const Signal in = Sine(22050, hz, kRate, 0.002f);
        auto flat = MakeTwo(owner, 1, 0, 0, 0), bright = MakeTwo(owner, 1, 0, 0, 10);
        const float a = Rms(RunMono(*flat, in), 11025), b = Rms(RunMono(*bright, in), 11025);
        EXPECT_NEAR(Db(b / a), 0.0f, 0.3f) << hz;
    }
}

TEST(DistortionTwo, EqualEndsGiveOnlyTheDryShare) {
    FakeOwner owner;
    auto k = MakeTwo(owner, 1, 0, 0.5f);
    DistortionTwoUnit& u = *k->units[0];
    // With a gain of 0 both ends of the input range reach the same point of the curve, which
    // leaves no span to normalise by; the output gain becomes 0 instead of a division by zero.
    u.DistortionTwoSetStage1Gain(0);
    EXPECT_EQ(u.outputGain, 0.0f);
    u.DistortionTwoSetMix(0.25f);
    // Makes the new mix take effect at once. Without it the mix would still be gliding and the
    // first samples would not be 0.75 of the input.
    u.DistortionTwoUnitReset();
    const Signal in = Noise(2000, 8, 0.6f);
    const Signal out = RunMono(*k, in);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(out[i], 0.75f * in[i], 1e-6f);
}

TEST(DistortionTwo, MixZeroLeavesInPlaceBuffersUntouched) {
    FakeOwner owner;
    auto k = MakeTwo(owner, 2, 1, 0.7f);
    for (auto& u : k->units) {
        u->DistortionTwoSetMix(0);
        u->DistortionTwoUnitReset();
    }
    const Signal l = Noise(1500, 1, 0.7f), r = Noise(1500, 2, 0.7f);
    // In place, a settled mix of 0 must leave the buffers alone, so the samples have to match bit
    // for bit; the run into separate buffers below is allowed a small error.
    const auto inPlace = RunKernel(*k, {l, r}, Blocks{{300}}, {}, true);
    EXPECT_TRUE(SameSamples(inPlace[0], l) && SameSamples(inPlace[1], r));
    const auto copied = RunKernel(*k, {l, r});
    for (size_t i = 0; i < l.size(); ++i)
        ASSERT_NEAR(copied[0][i], l[i], 1e-5f);
}

TEST(DistortionTwo, NothingBeforePrepareAndSmoothingForTheRate) {
    DistortionTwoKernel bare(512);
    float in[4] = {1, 2, 3, 4}, out[4] = {};
    ChannelBufferRecord r[5], o[2];
    r[0].samples = in;
    r[0].frames = 4;
    o[0].samples = out;
    // Without Prepare there are no units to run, so the call succeeds and writes nothing, and the
    // output keeps its initial zeros.
    EXPECT_EQ(KernelProcessBlockAt(bare, r, o, 1), 0);
    EXPECT_EQ(out[0], 0.0f);
    FakeOwner owner;
    auto k = MakeTwo(owner, 1, 0, 0.5f, 0, 96000);
    // The smoothing factor depends on the sample rate, so it must be derived from the 96000 given
    // to Prepare; one for another rate would change how long the glides last.
    EXPECT_FLOAT_EQ(k->units[0]->smoothing, GlideCoefficient(20, 96000));
    EXPECT_EQ(k->outputChannels, 1);
}

// The two channels' units side by side against each unit on its own, bit for bit: every model, the
// tone flat and not, a mix and a drive and tone changed between blocks (the gains and the emphasis
// glide), unequal settings of the two units, and blocks of several sizes; the pair in three
// registers (AVX2) and in its SSE2 form.
TEST(DistortionTwo, PairedChannelsGiveTheUnitsOwnSamples) {
    const Signal l = Noise(9000, 31, 0.8f), r = Sweep(9000, 60, 12000, kRate, 0.6f);
    for (int32_t model : {0, 1, 2})
        for (float tone : {0.0f, 6.0f, -9.0f}) {
            for (bool packed : {true, false}) {
                FakeOwner owner;
                auto a = MakeTwo(owner, 2, model, 0.6f, tone), b = MakeTwo(owner, 2, model, 0.6f, tone);
                a->packedPairs = packed;
                // This kernel runs its two units one after the other and serves as the reference
                // for both paired forms.
                b->pairs = false;
                for (auto* k : {a.get(), b.get()}) {
                    // Unequal units show up a paired path that applies one unit's setting to both
                    // channels.
                    k->units[0]->DistortionTwoSetMix(0.7f);
                    k->units[1]->DistortionTwoSetBias2(0.3f);
                }
                const Blocks blocks{{300, 1, 64, 512}};
                auto x = RunKernel(*a, {l, r}, blocks), y = RunKernel(*b, {l, r}, blocks);
                for (auto* k : {a.get(), b.get()})
                    for (auto& u : k->units) {
                        u->DistortionTwoSetDrive(0.9f);
                        // Changed without a reset, so the second run starts in the middle of a
                        // glide. A tone of 0 becomes 3 here, which also takes the flat case into
                        // the emphasis filters.
                        u->DistortionTwoSetTone(tone + 3);
                    }
                // The inputs change places, so each unit meets the other signal with the memory
                // left by the first run.
                auto x2 = RunKernel(*a, {r, l}, blocks), y2 = RunKernel(*b, {r, l}, blocks);
                for (size_t c = 0; c < 2; ++c) {
                    EXPECT_TRUE(SameSamples(x[c], y[c])) << model << " " << tone << " " << packed << " " << c;
                    EXPECT_TRUE(SameSamples(x2[c], y2[c]))
                        << model << " " << tone << " " << packed << " " << c;
                }
            }
        }
}

} // namespace
