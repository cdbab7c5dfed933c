// The small reverb: result words, section placement, the dry bypass with its one reset, decay
// against reflectivity, the stereo LFO offset and Configure's failure path.
#include "kernel_harness.h"
#include "plugins/effectdsp/small_reverb.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

constexpr float kRate = 44100.0f;

// The starting room. Tests change only the fields they are about, so an expected position or level
// can be worked out from these defaults.
struct Room {
    float mix = 100, preDelay = 0, reflectivity = 50, size = 100, highCut = 10000, lowCut = 20, density = 50;
};

int32_t Set(SmallReverbKernel& k, const Room& r, float rate = kRate) {
    return k.SmallReverbKernelSetParams(r.mix, r.preDelay, r.reflectivity, r.size, r.highCut, r.lowCut,
                                        r.density, rate);
}

TEST(SmallReverb, ResultWordsAndPlacement) {
    SmallReverbKernel k;
    ASSERT_EQ(k.SmallReverbKernelConfigure(2, 2, kRate), 0);
    EXPECT_EQ(k.lineLength, 131072);
    Room r;
    r.reflectivity = 95;
    EXPECT_EQ(Set(k, r), 0);
    EXPECT_EQ(k.SmallReverbKernelResult(), 0x7fffffff);
    r.reflectivity = 90;
    Set(k, r);
    // 882000 is 20 * 44100, twenty seconds in samples. At a reflectivity of 95 the word is the
    // largest int32 instead of a finite length.
    EXPECT_EQ(k.SmallReverbKernelResult(), 882000);

    // A size of 2 is answered with 1005 instead of 0. The size then goes back to 100 and Set runs
    // again, because the positions read below belong to that size.
    r.size = 2;
    EXPECT_EQ(Set(k, r), 1005);
    r.size = 100;
    Set(k, r);
    // The room runs from the start of section 3 to the end of section 0, 11025 samples or a
    // quarter second. The four lengths 4410 + 2973 + 2647 + 867 make 10897, so 128 samples of the
    // room lie outside the sections.
    const int32_t* a = k.sectionIn[0];
    const int32_t* b = k.sectionOut[0];
    EXPECT_EQ(a[3], k.preDelay);
    EXPECT_EQ(b[3] - a[3], 4410);
    EXPECT_EQ(b[2] - a[2], 2973);
    EXPECT_EQ(b[1] - a[1], 2647);
    EXPECT_EQ(b[0] - a[0], 867);
    EXPECT_EQ(b[0] - k.preDelay, 11025);
    EXPECT_GT(k.sectionOut[1][0], b[0]); // channel 1's room is a percent larger
}

TEST(SmallReverb, ImpulseArrivesAfterPreDelayAndRoom) {
    SmallReverbKernel k;
    k.SmallReverbKernelConfigure(1, 1, kRate);
    Room r;
    r.preDelay = 50;
    r.reflectivity = 0;
    r.density = 0; // the sections pass the line through
    Set(k, r);
    k.SmallReverbKernelReset();
    // With a mix of 100 and nothing reflected, the loudest sample is the first arrival. 50 ms of
    // pre-delay is 2205 samples, and with 11025 for the room that is 13230, well inside the 20000
    // rendered.
    const Signal out = RunMono(k, Impulse(20000));
    EXPECT_NEAR(PeakIndex(out), 2205 + 11025, 2);
}

TEST(SmallReverb, MixZeroPassesTheInputAndClearsTheLinesOnce) {
    SmallReverbKernel k;
    k.SmallReverbKernelConfigure(2, 2, kRate);
    Room r;
    r.mix = 40;
    Set(k, r);
    const Signal n = Noise(20000, 7, 0.5f);
    // Fills the lines with sound first, so that the zeros found later mean they were cleared.
    RunKernel(k, {n, n});
    r.mix = 0;
    Set(k, r);
    RunKernel(k, {n, n}); // the smoothed mix decays
    EXPECT_EQ(k.resetDone, 1);
    for (int32_t i = 0; i < k.lineLength; ++i)
        ASSERT_EQ(k.lines[0][i], 0.0f) << i;
    const auto out = RunKernel(k, {n, n});
    EXPECT_TRUE(SameSamples(out[0], n));
    EXPECT_TRUE(SameSamples(out[1], n));

    // Turned up again, it starts from silence: nothing of the old room comes back.
    r.mix = 100;
    r.reflectivity = 0;
    Set(k, r);
    // 11000 silent samples cover nearly all of the 11025-sample room, so a leftover in the lines
    // would come out here.
    const auto again = RunKernel(k, {Constant(11000, 0.0f), Constant(11000, 0.0f)});
    EXPECT_LT(Peak(again[0]), 1e-6f);
}

TEST(SmallReverb, DecayGrowsWithReflectivity) {
    // Starting from zero, the first setting only has to leave some sound. Each later one must beat
    // the one before by half.
    float previous = 0.0f;
    for (float reflectivity : {20.0f, 50.0f, 75.0f, 90.0f}) {
        SmallReverbKernel k;
        k.SmallReverbKernelConfigure(1, 1, kRate);
        Room r;
        r.reflectivity = reflectivity;
        Set(k, r);
        k.SmallReverbKernelReset();
        const Signal out = RunMono(k, BurstThenSilence(4 * 44100, 4410, 3, 0.5f));
        // The burst ends after 4410 samples, so the third second holds decay alone. A new kernel
        // for each setting keeps one tail out of the next.
        const float tail = Rms(out, 2 * 44100, 3 * 44100);
        EXPECT_GT(tail, previous * 1.5f) << reflectivity;
        previous = tail;
    }
}

TEST(SmallReverb, KeepDryAddsTheReverbToTheFullDrySignal) {
    auto run = [](bool keep) {
        SmallReverbKernel k;
        k.SmallReverbKernelConfigure(1, 1, kRate);
        Room r;
        r.mix = 50;
        r.reflectivity = 0;
        Set(k, r);
        k.SmallReverbKernelKeepDry(keep);
        // The checks read sample 0 and need the mix at its final 50 there, so the reset stands
        // between the parameters and the impulse.
        k.SmallReverbKernelReset();
        return RunMono(k, Impulse(20000));
    };
    const Signal kept = run(true), mixed = run(false);
    EXPECT_NEAR(kept[0], 1.0f, 1e-6f);
    EXPECT_NEAR(mixed[0], 0.5f, 1e-6f);
    // Searching from sample 100 skips the dry impulse at sample 0, which differs between the two
    // runs.
    EXPECT_NEAR(Peak(kept, 100), Peak(mixed, 100), 1e-6f); // the same half of the reverb
}

TEST(SmallReverb, StereoModulationPhase) {
    FakeOwner owner;
    SmallReverbKernel k;
    EXPECT_EQ(k.SmallReverbKernelSetModulation(0, 5.0f), 0); // no owner: ignored
    EXPECT_EQ(k.lfoIncrement, 0.0f);
    k.ProcessorSetOwner(&owner);
    k.SmallReverbKernelConfigure(2, 2, kRate);
    Set(k, Room{});
    k.SmallReverbKernelSetModulation(0, 3.0f);
    k.SmallReverbKernelSetModulation(1, 0.5f);
    k.SmallReverbKernelSetModulation(2, 90.0f);
    // 3 Hz at two phase units a cycle is 6 units a second, spread over 44100 samples.
    EXPECT_NEAR(k.lfoIncrement, 6.0f / 44100, 1e-9f);
    EXPECT_EQ(k.modulationDepth, 100.0f);
    const Signal n = Noise(30000, 4, 0.3f);
    // Blocks of 777 do not divide 30000, so the offset has to hold across uneven block ends as
    // well.
    const auto out = RunKernel(k, {n, n}, Blocks{{777}});
    float d = k.channels[1].lfoPhase - k.channels[0].lfoPhase;
    // The phase wraps after 2 units. If only channel 1 has wrapped, the difference is negative and
    // one cycle is added: -1.5 becomes 0.5.
    if (d < 0) d += 2.0f;
    EXPECT_NEAR(d, 0.5f, 1e-3f); // a quarter cycle ahead, 2 units a cycle
    EXPECT_TRUE(AllFinite(out[0]) && AllFinite(out[1]));
}

TEST(SmallReverb, ConfigureFailureLeavesNothingBehind) {
    SmallReverbKernel k;
    for (float rate : {NAN, -5.0f, 1e12f}) {
        EXPECT_LT(k.SmallReverbKernelConfigure(2, 2, rate), 0) << rate;
        EXPECT_EQ(k.channels, nullptr);
        EXPECT_EQ(k.lineBlocks[0].memory, nullptr);
        EXPECT_EQ(k.stateBlock.memory, nullptr);
        EXPECT_EQ(k.inputChannels, 0);
        Signal n = Noise(64, 1);
        EXPECT_TRUE(SameSamples(RunMono(k, n), Signal(64, 12345.0f))); // nothing written
    }
    EXPECT_EQ(k.SmallReverbKernelConfigure(3, 3, kRate), -1001);
    ASSERT_EQ(k.SmallReverbKernelConfigure(1, 1, kRate), 0);
    // This must follow a successful Configure: the check below needs existing channels that the
    // refusal could have destroyed.
    EXPECT_EQ(k.SmallReverbKernelConfigure(2, 1, kRate), -1002);
    EXPECT_NE(k.channels, nullptr); // a refused layout changes nothing
}

TEST(SmallReverb, RatesBeyondTheLinesAndCutsStayBounded) {
    // Lines for 11 kHz, set for 200 kHz with the largest room: every position is held in the line.
    SmallReverbKernel k;
    k.SmallReverbKernelConfigure(1, 1, 11000);
    Room r;
    r.size = 200;
    r.preDelay = 200;
    r.reflectivity = 100;
    r.highCut = 10000; // above half of 11 kHz
    Set(k, r, 200000);
    // Channel 1 is the one to check, as its room is the larger of the two.
    for (int32_t j = 0; j < 4; ++j)
        EXPECT_LT(k.sectionOut[1][j], k.lineLength);
    Set(k, r, 11000);
    EXPECT_GT(k.highCutCoefficient, 0.0f);
    EXPECT_LT(k.highCutCoefficient, 1.0f);
    // Ten seconds at 11 kHz with a reflectivity of 100 give a feedback gain above one time to grow
    // past the bound.
    const Signal out = RunMono(k, BurstThenSilence(110000, 5000, 2, 0.9f));
    EXPECT_TRUE(AllFinite(out));
    EXPECT_LT(Peak(out), 10.0f);
}

} // namespace
