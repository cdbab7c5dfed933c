// The formant filter bank: layouts, the two level sets and their crossfade, band counts, stereo
// mode and the tempo requests of long blocks.
#include "kernel_harness.h"
#include "plugins/effectdsp/vocoder_filterbank.h"
#include "testsupport/alloc_counter.h"
#include "vocoder_test_owner.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <tuple>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

// Drives the formant filter bank kernel by parameter number and checks its outputs, its level rows
// and its tempo requests. A rig joins an owner with a kernel, pushes a full set of parameters and
// then feeds stereo signals block by block. Filter state and the running position carry over from
// one run to the next, so comparisons between settings use fresh rigs given the same input. The
// tests then compare two rigs' outputs or read the kernel's fields directly.
constexpr float kFbRate = 44100.0f;

// A row starts with the parameter number, its lowest and its highest value. The last number fits
// the span counted in steps: 5 to 20 gives 15 steps of 1, while 0.5 to 16 gives 155 steps of 0.1.
std::vector<VocoderTestOwner::Range> FilterbankRanges() {
    return {{22, 5, 20, 15},    {23, 0, 5, 50},        {24, 0, 1, 1},
            {25, 75, 750, 675}, {26, 800, 8000, 7200}, {28, 0.5f, 16, 155}};
}

// Members are built in declaration order, so the owner has to stand above the kernel that takes
// its address. On destruction the kernel goes first, while its owner still exists.
struct FilterbankRig {
    FilterbankRig()
        : owner(FilterbankRanges(), kFbRate), kernel(std::make_unique<VocoderFilterbankKernel>(&owner, 512)) {
        kernel->ProcessorSetOwner(&owner);
        EXPECT_EQ(kernel->VocoderFilterbankKernelConfigure(2, 2, kFbRate), 0);
        // What the front-end pushes, parameter by parameter.
        Param(22, 12);
        Param(23, 0);
        Param(24, 0);
        Param(25, 100);
        Param(26, 6000);
        Param(28, 2);
        for (int32_t i = 0; i < 20; ++i) {
            // Set A falls from 100 to 24 and set B rises from 20 to 96. They agree only at index
            // 10, where both are 60, so playing the wrong set shows in the other bands.
            Param(1 + i, 100.0f - 4.0f * float(i));
            Param(33 + i, 20.0f + 4.0f * float(i));
        }
        Param(21, 0);
        Param(53, 0);
        Param(27, 0);
        Param(29, 1);
        Param(30, 1);
        Param(32, 0);
        Param(54, 0);
        Param(58, 1);
        Param(60, 0);
        Param(61, 0);
    }
    // Sibling parameters are set in the owner first, as the front-end's parameters hold them.
    void Param(int32_t number, float value) {
        // Numbers for which the owner holds no parameter go to the kernel alone.
        if (owner.GetParameter(number)) owner.Set(number, value);
        kernel->VocoderFilterbankKernelSetParam(number, value);
    }
    // Block sizes repeat the list and the last block is cut to what is left: 1600 samples with
    // {512} give 512, 512, 512 and 64. The list needs at least one entry, its sizes must be above
    // zero for the loop to advance, and right must be as long as left.
    std::vector<Signal> Run(const Signal& left, const Signal& right, const std::vector<int32_t>& sizes) {
        const int32_t n = int32_t(left.size());
        std::vector<Signal> out(2, Signal(size_t(n), 0.0f));
        for (int32_t at = 0, b = 0; at < n; ++b) {
            const int32_t size = std::min(sizes[size_t(b) % sizes.size()], n - at);
            ChannelBufferRecord in[4], o[2];
            in[0].samples = const_cast<float*>(left.data()) + at;
            in[1].samples = const_cast<float*>(right.data()) + at;
            o[0].samples = out[0].data() + at;
            o[1].samples = out[1].data() + at;
            in[0].frames = in[1].frames = o[0].frames = o[1].frames = size;
            KernelProcessBlockAt(*kernel, in, o, position);
            // Unlike `at`, the position is kept between runs, so a second run continues the
            // kernel's timeline instead of jumping back.
            position += size;
            at += size;
        }
        return out;
    }
    VocoderTestOwner owner;
    std::unique_ptr<VocoderFilterbankKernel> kernel;
    int32_t position = 0;
};

// The phase comes from the sample index in double precision rather than from a running sum, so
// rounding does not build up over a long signal.
Signal FbSaw(int32_t n, float hz) {
    Signal s(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        s[size_t(i)] = float(std::fmod(double(i) * hz / kFbRate, 1.0) - 0.5);
    return s;
}

} // namespace

TEST(VocoderFilterbank, MonoLayoutsAreRefusedAndBuildNothing) {
    VocoderTestOwner owner(FilterbankRanges());
    // One input with one output gives the input's code, -1001, so the input count decides before
    // the output count does.
    for (auto [in, out, code] : {std::tuple{1, 2, -1001}, std::tuple{1, 1, -1001}, std::tuple{2, 1, -1002}}) {
        VocoderFilterbankKernel k(&owner, 512);
        EXPECT_EQ(k.VocoderFilterbankKernelConfigure(in, out, kFbRate), code);
        EXPECT_EQ(k.bankLeft, nullptr);
        // A refused kernel must still accept a parameter push and return 0, although it has no
        // bank to apply it to.
        EXPECT_EQ(k.VocoderFilterbankKernelSetParam(61, 0.0f), 0);
    }
    VocoderFilterbankKernel k(&owner, 512);
    EXPECT_EQ(k.VocoderFilterbankKernelConfigure(2, 2, 48000.0f), 0);
    // Half a second at the configured rate: 48000 / 2 = 24000.
    EXPECT_EQ(k.VocoderTailLength(), 24000);
}

TEST(VocoderFilterbank, TheCrossfadeAtItsEndsPlaysOneLevelSetExactly) {
    const int32_t n = 8192;
    const Signal x = Noise(n, 4, 0.5f);
    // Set B played at 100 % equals the same levels as set A at 0 %.
    FilterbankRig b;
    b.Param(54, 100);
    FilterbankRig a;
    for (int32_t i = 0; i < 20; ++i)
        a.Param(1 + i, 20.0f + 4.0f * float(i));
    a.Param(54, 0);
    const auto ob = b.Run(x, x, {512});
    const auto oa = a.Run(x, x, {512});
    // Equality is exact from the first sample, so the unused set may not leak in and no trace of
    // the earlier pushes may remain.
    EXPECT_TRUE(SameSamples(ob[0], oa[0]));
    EXPECT_TRUE(SameSamples(ob[1], oa[1]));
    // Parameter 22 left twelve bands in play; their rows run from 0.2 for index 0 to 0.64 for
    // index 11.
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(b.kernel->LevelRow(false, i)[0], (20.0f + 4.0f * float(i)) * 0.01f) << i;
    // Between the ends, the mix of both.
    FilterbankRig mid;
    mid.Param(54, 50);
    mid.Run(x, x, {512});
    // Index 0 holds 100 % in set A and 20 % in set B, so halfway gives 0.6.
    EXPECT_NEAR(mid.kernel->LevelRow(false, 0)[0], 0.5f * (1.0f + 0.2f), 1e-6f);
}

TEST(VocoderFilterbank, ALevelAboveTheBandCountTakesEffectOnceTheCountIncludesIt) {
    FilterbankRig rig;
    const Signal x = Noise(2048, 8, 0.5f);
    rig.Param(22, 10);
    // Parameter 15 is index 14, outside the ten bands. It has to be pushed before the boost, so
    // that its level is worked out at 0 dB.
    rig.Param(15, 80);   // band 15, not yet played
    rig.Param(21, 6.0f); // the boost then reaches only the bands played
    rig.Run(x, x, {512});
    EXPECT_EQ(rig.kernel->bandCount, 10);
    rig.Param(22, 16);
    rig.Run(x, x, {512});
    EXPECT_EQ(rig.kernel->bandCount, 16);
    EXPECT_NEAR(rig.kernel->LevelRow(false, 14)[0], 0.8f, 1e-6f); // with the boost of its own time
    rig.Param(15, 80);                                            // set again: now with +6 dB
    // The target is read because no block has run since the push to move the level there: 0.8
    // times about 1.995 is roughly 1.596.
    EXPECT_NEAR(rig.kernel->smootherA[14]->target, 0.8 * std::pow(10.0, 0.3), 1e-5);
}

TEST(VocoderFilterbank, StereoModeFiltersTheRightInputThroughItsOwnBank) {
    const int32_t n = 8192;
    const Signal left = FbSaw(n, 220.0f), silent(static_cast<size_t>(n), 0.0f);
    FilterbankRig stereo;
    stereo.Param(24, 1);
    ASSERT_EQ(stereo.kernel->stereo, 1);
    const auto s = stereo.Run(left, silent, {512});
    // The left bank (at 0.0) takes the average of both inputs, the right bank (at 1.0) the silence.
    EXPECT_GT(Rms(s[0], n / 2), 1e-3f);
    // Measuring from n / 2 leaves the settling of filters and levels out. The factor 1e-3 asks for
    // at least 60 dB between the sides.
    EXPECT_LT(Rms(s[1], n / 2), Rms(s[0], n / 2) * 1e-3f);
    FilterbankRig mono;
    const auto m = mono.Run(left, silent, {512});
    EXPECT_NEAR(Rms(m[0], n / 2), Rms(m[1], n / 2), 1e-6f);
    // Half the input fully left against the whole input half to each side: the same level.
    EXPECT_NEAR(Rms(m[0], n / 2), Rms(s[0], n / 2), 0.05f * Rms(m[0], n / 2));
}

TEST(VocoderFilterbank, ALongBlockAsksTheTempoAtEachChunksOwnPosition) {
    FilterbankRig rig;
    RecordingHost host;
    host.time.tempo_milli_bpm = 120000;
    rig.owner.host = &host;
    rig.Param(30, -7); // LFO 1 on a note value
    rig.Param(32, 1);
    // A start other than 0 tells positions on the host's timeline from offsets within the block.
    rig.position = 1000;
    const Signal x = Noise(1600, 2, 0.5f);
    rig.Run(x, x, {1600});
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {1000, 512}, {1512, 512}, {2024, 512}, {2536, 64}};
    EXPECT_EQ(host.asked, expected);
    // The recording host was declared after the rig and is destroyed before it, so the owner must
    // not keep pointing at it.
    rig.owner.host = &rig.owner.fakeHost;
}

TEST(VocoderFilterbank, ProcessingNeverAllocatesAndSilenceStaysFinite) {
    FilterbankRig rig;
    rig.Param(30, -7);
    rig.Param(24, 1);
    const Signal burst = BurstThenSilence(8192, 2048, 6, 0.9f);
    rig.Run(burst, burst, {512});
    // These buffers are made before counting starts, and `Run` is avoided below because it
    // allocates its output vectors.
    Signal l(512, 0.0f), r(512, 0.0f), ol(512), orr(512);
    ChannelBufferRecord in[4], out[2];
    in[0].samples = l.data();
    in[1].samples = r.data();
    out[0].samples = ol.data();
    out[1].samples = orr.data();
    in[0].frames = in[1].frames = out[0].frames = out[1].frames = 512;
    mizar::test::StartCountingAllocations();
    for (int32_t b = 0; b < 100; ++b)
        KernelProcessBlockAt(*rig.kernel, in, out, rig.position + 512 * b);
    EXPECT_EQ(mizar::test::StopCountingAllocations(), 0);
    EXPECT_TRUE(AllFinite(ol) && AllFinite(orr));
    // Each block overwrites the buffer, so this looks at the last of 100 silent blocks, more than
    // a second after the burst, when decaying filter states have become very small.
    for (float x : ol)
        ASSERT_NE(std::fpclassify(x), FP_SUBNORMAL);
}
